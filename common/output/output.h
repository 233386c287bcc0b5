// SPDX-License-Identifier: MIT
// Standard output of the reports.
//
// All report text goes through these calls, which format with the C library's
// printf family into one large buffer and write it out in big blocks. The layer
// also remembers whether the last byte written ended a line, so that a report
// that fails in the middle of a line can end it before its failure text.
//
// Every write error ends the program: "<program>: write error: <reason>" goes
// to standard error and the exit status is 255, so that no report is ever
// taken for complete when it was not. An output that is not ready (a
// non-blocking pipe that drains slowly) is waited for; nothing is dropped.
//
// The report of one file runs under a budget (budget.h, out_with_budget):
// the bytes this layer buffers are what it spends of it, counted where the
// buffer is filled in bulk, not per character. When the budget is spent, the
// report is unwound to the file loop (ReportCut), its open line is ended, and
// report_cut_text follows on a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "budget.h"

void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void out_write(const char* text, std::size_t length);
void out_text(const char* text);  // the text alone
void out_line(const char* text);  // the text and a newline
void out_char(char c);
// Text taken from the inspected file, or a file name. When standard output is
// a terminal, every control character in the output is shown as '?' (see
// output.cpp); this call also shows a newline inside the text as '?'.
void out_file_text(const char* text, std::size_t length);

// Writing in place, for the lines of long tables: out_reserve returns room for
// at least n bytes (n at most out_reserve_limit) at the end of the buffered
// text, and out_commit takes what was written there, up to `end`, as output
// (several commits may follow one reservation, each taking what follows the
// last). Nothing else may be written between the two calls. A commit past the
// budget keeps what the budget allows and cuts the report; after a cut, no
// commit of room reserved before it takes anything.
inline constexpr std::size_t out_reserve_limit = 1 << 14;
inline char* out_reserve(std::size_t n);
inline void out_commit(const char* end);
// As out_commit, but all or nothing: when the budget cannot pay for all that
// was written, none of it is taken and the report is cut before it (for a
// writer whose output must not end inside a token).
inline void out_commit_whole(const char* end);

// True when standard output is a terminal (see out_file_text): asked once.
inline bool out_on_terminal();

// True when something has been written since the last newline.
bool out_line_open();
// Writes a newline when a line is open.
void out_end_line();

// A failure text: ends an open line, then writes the text on a line of its own.
void out_failure(const char* text);

// Writes out what is buffered. Also runs at exit.
void out_flush();

// --- The buffer, inline for the calls of every line ------------------------
//
// The common case of each call above (the bytes fit before `room_end`) is
// inline; what needs a flush, a cut or the budget's accounts is out of line,
// in output.cpp, which owns these variables otherwise.
namespace out_detail {
// Large enough that a report of hundreds of megabytes takes a few thousand
// writes, small enough to stay in the cache.
inline constexpr std::size_t buffer_size = 1 << 18;
static_assert(out_reserve_limit <= buffer_size);
inline char buffer[buffer_size];
inline std::size_t used = 0;
inline char last_byte = '\n';
// Writing stops at `room_end`: the buffer's end or the point where the
// budget's allowance runs out, whichever comes first (output.cpp).
// Invariant: used <= room_end <= buffer_size.
inline std::size_t room_end = buffer_size;
// Whether room handed out by out_reserve may still be committed (a cut takes
// it back).
inline bool reservation_open = false;
enum class Terminal : unsigned char { unknown, yes, no };
inline Terminal terminal = Terminal::unknown;

void flush_for(std::size_t n);
void write_slow(const char* text, std::size_t length);
void commit_slow(const char* end);
void commit_whole_slow(const char* end);
bool find_terminal();
}  // namespace out_detail

inline bool out_on_terminal() {
  using out_detail::terminal;
  if (terminal == out_detail::Terminal::unknown) return out_detail::find_terminal();
  return terminal == out_detail::Terminal::yes;
}

inline void out_write(const char* text, std::size_t length) {
  using namespace out_detail;
  if (length == 0) return;
  if (length > room_end - used) return write_slow(text, length);
  std::memcpy(buffer + used, text, length);
  used += length;
  last_byte = text[length - 1];
}

inline char* out_reserve(std::size_t n) {
  using namespace out_detail;
  if (n > buffer_size - used) flush_for(n);
  reservation_open = true;
  return buffer + used;
}

inline void out_commit(const char* end) {
  using namespace out_detail;
  const std::size_t n = static_cast<std::size_t>(end - (buffer + used));
  // 1 <= n <= room_end - used: within the budget (n = 0 wraps and goes on
  // out of line).
  if (n - 1 < room_end - used) {
    used += n;
    last_byte = end[-1];
    return;
  }
  commit_slow(end);
}

inline void out_commit_whole(const char* end) {
  using namespace out_detail;
  const std::size_t n = static_cast<std::size_t>(end - (buffer + used));
  if (n - 1 < room_end - used) {
    used += n;
    last_byte = end[-1];
    return;
  }
  commit_whole_slow(end);
}

// --- The budget of one file's report (budget.h) ---------------------------

// Runs report() under the budget of a file of `file_size` bytes. Returns true
// when it ran to its end, false when the budget ran out: the report was
// unwound, its open line ended and report_cut_text written.
template <class Report>
bool out_with_budget(std::uint64_t file_size, Report&& report) {
  return run_with_budget(file_size, report, [] { out_failure(report_cut_text); });
}
