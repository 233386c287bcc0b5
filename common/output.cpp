#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t buffer_size = 1 << 16;
char buffer[buffer_size];
std::size_t used = 0;
char last_byte = '\n';
bool output_failed = false;  // a write failed: later text is dropped
bool flush_registered = false;

void write_all(const char* data, std::size_t length) {
  while (length > 0 && !output_failed) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      output_failed = true;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void ensure_flush_at_exit() {
  if (!flush_registered) {
    flush_registered = true;
    std::atexit(out_flush);
  }
}

}  // namespace

void out_flush() {
  write_all(buffer, used);
  used = 0;
}

void out_write(const char* text, std::size_t length) {
  if (length == 0) return;
  ensure_flush_at_exit();
  last_byte = text[length - 1];
  if (length > buffer_size - used) {
    out_flush();
    if (length >= buffer_size) {
      write_all(text, length);
      return;
    }
  }
  std::memcpy(buffer + used, text, length);
  used += length;
}

void out_text(const char* text) { out_write(text, std::strlen(text)); }

void out_line(const char* text) {
  out_text(text);
  out_char('\n');
}

void out_char(char c) {
  ensure_flush_at_exit();
  if (used == buffer_size) out_flush();
  buffer[used++] = c;
  last_byte = c;
}

void out_printf(const char* format, ...) {
  ensure_flush_at_exit();
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const std::size_t room = buffer_size - used;
  const int n = std::vsnprintf(buffer + used, room, format, args);
  va_end(args);
  if (n <= 0) {
    va_end(again);
    return;
  }
  const std::size_t length = static_cast<std::size_t>(n);
  if (length < room) {
    used += length;
    last_byte = buffer[used - 1];
  } else if (length < buffer_size) {
    // Did not fit behind what is buffered: write that out and format again.
    out_flush();
    std::vsnprintf(buffer, buffer_size, format, again);
    used = length;
    last_byte = buffer[used - 1];
  } else {
    out_flush();
    std::unique_ptr<char[]> big(new char[length + 1]);
    std::vsnprintf(big.get(), length + 1, format, again);
    write_all(big.get(), length);
    last_byte = big[length - 1];
  }
  va_end(again);
}

bool out_line_open() { return last_byte != '\n'; }

void out_end_line() {
  if (out_line_open()) out_char('\n');
}
