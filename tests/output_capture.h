// SPDX-License-Identifier: MIT
// What a piece of code sends through the output layer, taken from standard
// output by pointing the descriptor at a file for the while. POSIX only: the
// tests that use it are left out of the Windows build.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "output.h"
#include "run_program.h"

inline std::string capture(const std::function<void()>& write) {
  std::fflush(stdout);
  out_flush();
  static const std::string path = scratch_directory() + "/captured";
  const int saved = ::dup(STDOUT_FILENO);
  const int into = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(into, STDOUT_FILENO);
  ::close(into);
  write();
  out_flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return read_file(path);
}
