// SPDX-License-Identifier: MIT
#include "file_list.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Text mode would turn "\r\n" into "\n" and take a Ctrl-Z byte as the end of the list.
int open_list(const char* name) { return ::_open(name, _O_RDONLY | _O_BINARY); }
long read_some(int fd, char* buffer, std::size_t length) {
  return ::_read(fd, buffer, static_cast<unsigned>(length));
}
void close_list(int fd) { ::_close(fd); }
#else
int open_list(const char* name) { return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY); }
long read_some(int fd, char* buffer, std::size_t length) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, length);
    // A signal that arrives before any data is no failure: without the retry, next() would end the
    // list there.
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}
void close_list(int fd) { ::close(fd); }
#endif

}  // namespace

FileList::~FileList() {
  if (owned_ && fd_ >= 0) close_list(fd_);
}

bool FileList::open(const char* name, bool nul_separated) {
  separator_ = nul_separated ? '\0' : '\n';
  if (std::strcmp(name, "-") == 0) {
    fd_ = 0;
    owned_ = false;
    return true;
  }
  fd_ = open_list(name);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  owned_ = true;
  return true;
}

// Reads what the list holds now (a pipe hands over what has been written so
// far, without waiting for the buffer to fill).
bool FileList::fill() {
  // Once set, at_end_ keeps later calls from reading again, so a terminal or pipe is not waited on
  // after its end.
  if (at_end_ || fd_ < 0) return false;
  if (before_read) before_read();
  const long n = read_some(fd_, buffer_, sizeof buffer_);
  if (n <= 0) {
    if (n < 0) error_ = errno;
    at_end_ = true;
    return false;
  }
  at_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

bool FileList::next(std::string& name) {
  name.clear();
  for (;;) {
    // After a failed read the name may be incomplete, so it is not handed out even when it holds
    // text.
    if (at_ == end_ && !fill()) {
      // The last name needs no separator after it.
      if (error_ == 0 && !name.empty()) return true;
      return false;
    }
    const char* start = buffer_ + at_;
    const void* found = std::memchr(start, separator_, end_ - at_);
    // A name may span reads: with "ab" left in the buffer and "c\n" read next, the passes append 2
    // bytes, then 1, giving "abc".
    const std::size_t length =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : end_ - at_;
    if (name.size() < name_limit) name.append(start, std::min(length, name_limit - name.size()));
    // Moves past the whole piece, including bytes dropped beyond name_limit, so that the rest of a
    // long name is not taken for the next one.
    at_ += length;
    if (!found) continue;
    ++at_;  // the separator
    if (!name.empty()) return true;
  }
}
