// SPDX-License-Identifier: MIT
// What the fuzz targets share: report output sent to /dev/null, a scratch
// directory of their own, and a way to fail loudly when a property breaks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz {

// The reports write to standard output in large blocks; while fuzzing that
// output is only a cost, so it goes to /dev/null. libFuzzer and the
// sanitizers write to standard error, which stays.
inline void silence_stdout() {
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

// The scratch directories of this process, removed when it exits.
inline std::vector<std::string>& scratch_directories() {
  static std::vector<std::string> directories;
  return directories;
}

inline void remove_scratch_directories() {
  for (const std::string& directory : scratch_directories()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
}

// A fresh directory for this process (several fuzzing processes run at once):
// it lives under $TMPDIR, or else in memory (/dev/shm) when there is such a
// place, or else under /tmp, and goes when the process exits normally.
inline std::string scratch_directory(const char* purpose) {
  const char* tmp = std::getenv("TMPDIR");
  const char* place = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(place) + "/pe32-fuzz-" + purpose + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  if (scratch_directories().empty()) std::atexit(remove_scratch_directories);
  scratch_directories().push_back(pattern);
  return pattern;
}

inline bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

// A broken property is a finding: say which, then abort so that libFuzzer
// keeps the input.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
