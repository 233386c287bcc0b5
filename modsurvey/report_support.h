// SPDX-License-Identifier: MIT
// What the reports of the directories share: the image being reported, the
// failure text, the tables of names, and the text of the file as "%.*s"
// prints it.
#pragma once

#include <cstdint>

#include "flag_table.h"
#include "header_walk.h"
#include "image_view.h"
#include "json_writer.h"
#include "nt_layout.h"
#include "output.h"
#include "report_failure.h"

// A text of the file as "%.*s" prints it: up to `limit` bytes, ending early
// at a zero byte, and never past the end of the view.
inline void print_bounded_text(const std::uint8_t* p, std::size_t limit) {
  const std::size_t n = bounded_text_length(p, limit);
  if (n != 0) out_file_text(reinterpret_cast<const char*>(p), n);
}
