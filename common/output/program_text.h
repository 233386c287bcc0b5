// SPDX-License-Identifier: MIT
// What both programs say about themselves and about files they cannot read:
// the --version text and the reason for a failed file on standard error.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "json_writer.h"
#include "output.h"
#include "text_codec.h"
#include "progress.h"

// The project's version, set by the build from the CMake project.
#ifndef PE32_VERSION
#define PE32_VERSION "unknown"
#endif

namespace program_text {

inline constexpr const char* package_name = "pe32-survey";

// The version of the shape of both programs' JSON objects, raised whenever a
// member changes its meaning or its type, or goes.
inline constexpr std::uint32_t json_schema_version = 2;

// "schema_version" and "program_version": the members with which every JSON
// object of both programs begins, after "file".
inline void json_versions(JsonWriter& json) {
  json.member("schema_version", json_schema_version).member_text("program_version", PE32_VERSION);
}

// "--version": the program, the package and its version, the licence.
inline void print_version(const char* program) {
  out_printf("%s (%s) %s\n", program, package_name, PE32_VERSION);
  out_text(
      "Copyright (c) 2026 The pe32-survey developers\n"
      "License: MIT <https://opensource.org/license/mit>\n"
      "There is NO WARRANTY, to the extent permitted by law.\n");
}

// A file name as shown on a terminal: control characters (C0, DEL, C1 as a
// UTF-8 pair or as a raw byte) become '?', so that a name cannot move the
// cursor or fake a line.
inline std::string terminal_safe(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = byte(i);
    // A well-formed UTF-8 sequence goes out whole, unless it is a C1 control.
    const std::size_t length =
        bytes::utf8_sequence_length(reinterpret_cast<const unsigned char*>(name.data()) + i, name.size() - i);
    if (length != 0) {
      if (c == 0xC2 && byte(i + 1) <= 0x9F) {
        shown += '?';
      } else {
        shown.append(name, i, length);
      }
      i += length - 1;
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      shown += '?';
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// "PROGRAM: NAME: REASON" on standard error for a file that could not be
// opened or mapped. What standard output holds is written out first, so that
// on a shared terminal the reason follows the file's lines.
inline void report_file_error(const char* program, const std::string& name, const char* reason) {
  out_flush();
  erase_progress_line();
  const std::string shown = ::isatty(STDERR_FILENO) ? terminal_safe(name) : name;
  std::fprintf(stderr, "%s: %s: %s\n", program, shown.c_str(), reason);
}

}  // namespace program_text
