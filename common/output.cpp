// SPDX-License-Identifier: MIT
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Large enough that a report of hundreds of megabytes takes a few thousand
// writes, small enough to stay in the cache.
constexpr std::size_t buffer_size = 1 << 18;
static_assert(out_reserve_limit <= buffer_size);
char buffer[buffer_size];
std::size_t used = 0;
char last_byte = '\n';
bool output_failed = false;  // a write failed: later text is dropped
bool flush_registered = false;

// On a terminal, control characters are not written as they are: a name in
// a hostile file could otherwise move the cursor, change colours or retitle
// the window. Each C0 control other than the newline, DEL, and each C1
// control in its UTF-8 form (0xC2 0x80 to 0xC2 0x9F) is shown as '?'. To a
// file or a pipe the bytes go out unchanged.
enum class Terminal { unknown, yes, no };
Terminal terminal = Terminal::unknown;
bool pending_c2 = false;  // a 0xC2 ended the last block written to the terminal

bool on_terminal() {
  if (terminal == Terminal::unknown) terminal = ::isatty(STDOUT_FILENO) ? Terminal::yes : Terminal::no;
  return terminal == Terminal::yes;
}

void write_raw(const char* data, std::size_t length);

void write_to_terminal(const char* data, std::size_t length) {
  char shown[4096];
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n == sizeof shown) {
      write_raw(shown, n);
      n = 0;
    }
    shown[n++] = c;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (pending_c2) {
      pending_c2 = false;
      if (c >= 0x80 && c <= 0x9F) {
        put('?');
        continue;
      }
      put(static_cast<char>(0xC2));
    }
    if (c == 0xC2) {
      pending_c2 = true;
    } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
      put('?');
    } else {
      put(static_cast<char>(c));
    }
  }
  write_raw(shown, n);
}

void write_all(const char* data, std::size_t length) {
  if (on_terminal()) {
    write_to_terminal(data, length);
  } else {
    write_raw(data, length);
  }
}

void write_raw(const char* data, std::size_t length) {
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

void flush_at_exit() {
  out_flush();
  if (pending_c2) {
    // A lone 0xC2 at the very end of the output is no C1 control.
    pending_c2 = false;
    write_raw("\xC2", 1);
  }
}

void ensure_flush_at_exit() {
  if (!flush_registered) {
    flush_registered = true;
    std::atexit(flush_at_exit);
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

char* out_reserve(std::size_t n) {
  ensure_flush_at_exit();
  if (n > buffer_size - used) out_flush();
  return buffer + used;
}

void out_commit(const char* end) {
  const std::size_t n = static_cast<std::size_t>(end - (buffer + used));
  if (n == 0) return;
  used += n;
  last_byte = end[-1];
}

void out_file_text(const char* text, std::size_t length) {
  if (!on_terminal()) {
    out_write(text, length);
    return;
  }
  // On a terminal a newline inside the file's text is a control character too.
  for (std::size_t i = 0; i < length; ++i) out_char(text[i] == '\n' ? '?' : text[i]);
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

void out_failure(const char* text) {
  out_end_line();
  out_line(text);
}
