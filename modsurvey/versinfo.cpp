// SPDX-License-Identifier: MIT
// The version information report: the version walk with the text printer
// (the JSON is in versinfo_json.cpp). It reads the bytes of the view that the
// rest of the report read (never the file by its name again, which another
// file may have taken meanwhile).
#include "output.h"
#include "reports.h"
#include "version_printers.h"
#include "version_reader.h"
#include "version_walk.h"

void report_version_info(const std::uint8_t* file, std::size_t length) {
  VersionTextPrinter text;
  walk_version_info(file, length, text);
}
