// SPDX-License-Identifier: MIT
// What both programs say about themselves and about files they cannot read:
// the --version text and the reason for a failed file on standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "output.h"
#include "progress.h"

// The project's version, set by the build from the CMake project.
#ifndef PE32_VERSION
#define PE32_VERSION "unknown"
#endif

namespace program_text {

inline constexpr const char* package_name = "pe32-survey";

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
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    bool whole = length > 1 && i + length <= name.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = byte(i + k) >= 0x80 && byte(i + k) <= 0xBF;
    if (whole) {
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
