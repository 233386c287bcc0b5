// SPDX-License-Identifier: MIT
// For the Windows truncation test: a run of a program during which the file
// that it reads is cut. Apart from test_truncation_windows.cpp, which includes
// the project's format structures: <windows.h> declares structures of the
// same names outside their namespace.
#pragma once

#include <string>

struct CutRun {
  std::string out;
  unsigned long status = 0;
  bool cut = true;                 // the file was cut
  bool refused_as_mapped = false;  // the cut failed with ERROR_USER_MAPPED_FILE
};

// Starts the program with its output to a pipe; once it has filled the pipe,
// and so is still reading the image, tries to cut the file to its first 64
// KiB, then collects the rest of the output. With `written` the bytes are
// also written over the file at offset 0x300 (among its first 4 KiB), which
// the platform allows while the file is mapped.
CutRun run_and_cut(const std::string& program, const std::string& args, const std::string& path,
                   const std::string& written = "");
