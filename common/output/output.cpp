// SPDX-License-Identifier: MIT
#include "output.h"
#include "platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using out_detail::buffer;
using out_detail::buffer_size;
using out_detail::last_byte;
using out_detail::reservation_open;
using out_detail::room_end;
using out_detail::used;

// The budget (budget.h). `allowance` is what the budget has left counted from the start
// of the buffer: the buffered bytes are paid when they are written out, work
// is paid at once. Writing stops at `room_end`, the buffer's end or the point where
// the allowance runs out, whichever comes first; so the fast paths compare
// with `room_end` as they would with the buffer's end, and only the slow paths
// (a full buffer, a committed line past `room_end`) ask which of the two it was.
// Invariant: used <= room_end <= buffer_size, and used <= allowance under a budget.
using budget_detail::allowance;

// `reservation_open` (output.h): a cut takes back the room handed out by
// out_reserve. A writer in place that is unwound with pieces not yet
// committed (a Line whose destructor commits them) then commits nothing,
// instead of bytes past the cut from a place in the buffer that is no longer
// its end.

void refresh_end() {
  room_end = budget_detail::on && allowance < buffer_size ? static_cast<std::size_t>(allowance) : buffer_size;
}

// The budget is spent: what fits is buffered, the rest is dropped, and the
// report is unwound. Output goes on without a budget (the cut line). Until
// the next reservation or flush `room_end` stays where the cut left it, so that
// every write takes a slow path once, where the stale room is told apart.
[[noreturn]] void cut() { budget_detail::cut(); }

// This buffer is what spends the budget.
const budget_detail::Spender output_spender{
    [] { return used; },
    refresh_end,
    [] {
      reservation_open = false;
      room_end = used;
    },
};
const bool spender_attached = (budget_detail::attach_spender(&output_spender), true);

// --- Writing to the descriptor -------------------------------------------

[[noreturn]] void write_failed(int error) {
  // The report cannot be delivered: say so where it can still be seen and
  // end with the status of a failed file. Nothing is flushed again.
  char line[512];
  const int n = std::snprintf(line, sizeof line, "%s: write error: %s\n", platform::program_name(),
                              std::strerror(error));
  if (n > 0) {
    const std::size_t length = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    const ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
  }
  ::_exit(255);
}

// Waits until standard output takes more (it was opened non-blocking by
// whoever handed it to us, and is full).
void wait_until_writable() {
  if (const int error = platform::wait_until_writable(STDOUT_FILENO)) write_failed(error);
}

void write_raw(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_until_writable();
    } else {
      write_failed(n < 0 ? errno : EIO);
    }
  }
}

// On a terminal, control characters are not written as they are: a name in
// a hostile file could otherwise move the cursor, change colours or retitle
// the window. Each C0 control other than the newline, DEL, each C1 control in
// its UTF-8 form (0xC2 0x80 to 0xC2 0x9F, shown as one '?') and each byte
// 0x80 to 0x9F that does not continue a well-formed UTF-8 sequence (a raw
// 8-bit C1 control) is shown as '?'. To a file or a pipe the bytes go out
// unchanged.
using out_detail::Terminal;
using out_detail::terminal;

// The decoder's state, kept across blocks: a 0xC2 held back until the byte
// after it shows whether the pair is a C1 control, and how many continuation
// bytes the sequence being written still takes, with the range of the next.
bool pending_c2 = false;
int continuation = 0;
unsigned char next_low = 0x80, next_high = 0xBF;

bool on_terminal() { return out_on_terminal(); }

void write_to_terminal(const char* data, std::size_t length) {
  char shown[4096];
  std::size_t n = 0;
  auto show = [&](unsigned char c) {
    if (n == sizeof shown) {
      write_raw(shown, n);
      n = 0;
    }
    shown[n++] = static_cast<char>(c);
  };
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (pending_c2) {
      pending_c2 = false;
      if (c >= 0x80 && c <= 0x9F) {
        show('?');
        continue;
      }
      show(0xC2);
      if (c >= 0xA0 && c <= 0xBF) {
        show(c);
        continue;
      }
    }
    if (continuation > 0) {
      const bool continues = c >= next_low && c <= next_high;
      next_low = 0x80;
      next_high = 0xBF;
      if (continues) {
        --continuation;
        show(c);
        continue;
      }
      continuation = 0;
    }
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      show('?');
      continue;
    }
    if (c == 0xC2) {
      pending_c2 = true;
      continue;
    }
    show(c);
    // The lead bytes of well-formed sequences (overlong forms, surrogates and
    // code points past U+10FFFF excluded by the range of the second byte).
    if (c >= 0xC3 && c <= 0xDF) {
      continuation = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      continuation = 2;
      if (c == 0xE0) next_low = 0xA0;
      if (c == 0xED) next_high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      continuation = 3;
      if (c == 0xF0) next_low = 0x90;
      if (c == 0xF4) next_high = 0x8F;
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

// Writes out the buffer and pays for it.
void flush_buffer() {
  write_all(buffer, used);
  if (budget_detail::on) allowance -= used;
  used = 0;
  refresh_end();
}

void flush_at_exit() {
  out_budget_end();
  flush_buffer();
  if (pending_c2) {
    // A lone 0xC2 at the very end of the output is no C1 control.
    pending_c2 = false;
    write_raw("\xC2", 1);
  }
}

// What is buffered is written out when the program ends.
[[maybe_unused]] const bool flush_registered = std::atexit(flush_at_exit) == 0;

// The slow path of every write: the text does not fit before `room_end`. It is
// copied through the buffer piece by piece (never written from where it
// lies: a text in the mapped file is read here, where a file that shrinks is
// seen for what it is), flushing when the buffer is full and cutting the
// report when the budget is.
}  // namespace

bool out_detail::find_terminal() {
  terminal = ::isatty(STDOUT_FILENO) ? Terminal::yes : Terminal::no;
  return terminal == Terminal::yes;
}

void out_detail::write_slow(const char* text, std::size_t length) {
  while (length > 0) {
    if (used == room_end) {
      if (budget_detail::on && used >= allowance) cut();
      flush_buffer();
      continue;
    }
    const std::size_t n = length < room_end - used ? length : room_end - used;
    std::memcpy(buffer + used, text, n);
    used += n;
    last_byte = text[n - 1];
    text += n;
    length -= n;
  }
}

void out_flush() { flush_buffer(); }

void out_detail::flush_for(std::size_t) { flush_buffer(); }

namespace {

// Takes the n bytes written in place at the end of the buffer (n > 0) as
// output, as far as the budget allows.
void take_written(std::size_t n) {
  if (n > room_end - used) {
    refresh_end();  // `room_end` may still stand where a cut left it
    if (n > room_end - used) {
      // out_reserve made room in the buffer, so it is the budget that ends
      // here: what it still allows is kept.
      const std::size_t kept = room_end - used;
      used = room_end;
      if (kept != 0) last_byte = buffer[used - 1];
      cut();
    }
  }
  used += n;
  last_byte = buffer[used - 1];
}

}  // namespace

void out_detail::commit_slow(const char* committed_end) {
  const std::size_t n = static_cast<std::size_t>(committed_end - (buffer + used));
  if (n != 0 && reservation_open) take_written(n);
}

void out_detail::commit_whole_slow(const char* committed_end) {
  const std::size_t n = static_cast<std::size_t>(committed_end - (buffer + used));
  if (n == 0 || !reservation_open) return;
  refresh_end();  // `room_end` may still stand where a cut left it
  if (n > room_end - used) cut();
  used += n;
  last_byte = committed_end[-1];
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
  if (used == room_end) return out_detail::write_slow(&c, 1);
  buffer[used++] = c;
  last_byte = c;
}

void out_printf(const char* format, ...) {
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
    va_end(again);
    take_written(length);
  } else if (length < buffer_size) {
    // Did not fit behind what is buffered: write that out and format again.
    flush_buffer();
    std::vsnprintf(buffer, buffer_size, format, again);
    va_end(again);
    take_written(length);
  } else {
    std::unique_ptr<char[]> big(new char[length + 1]);
    std::vsnprintf(big.get(), length + 1, format, again);
    va_end(again);
    out_write(big.get(), length);
  }
}

bool out_line_open() { return last_byte != '\n'; }

void out_end_line() {
  if (out_line_open()) out_char('\n');
}

void out_failure(const char* text) {
  out_end_line();
  out_line(text);
}
