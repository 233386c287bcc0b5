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

#include "budget.h"

void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_write(const char* text, std::size_t length);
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
char* out_reserve(std::size_t n);
void out_commit(const char* end);
// As out_commit, but all or nothing: when the budget cannot pay for all that
// was written, none of it is taken and the report is cut before it (for a
// writer whose output must not end inside a token).
void out_commit_whole(const char* end);

// True when something has been written since the last newline.
bool out_line_open();
// Writes a newline when a line is open.
void out_end_line();

// A failure text: ends an open line, then writes the text on a line of its own.
void out_failure(const char* text);

// Writes out what is buffered. Also runs at exit.
void out_flush();

// --- The budget of one file's report (budget.h) ---------------------------

// Runs report() under the budget of a file of `file_size` bytes. Returns true
// when it ran to its end, false when the budget ran out: the report was
// unwound, its open line ended and report_cut_text written.
template <class Report>
bool out_with_budget(std::uint64_t file_size, Report&& report) {
  return run_with_budget(file_size, report, [] { out_failure(report_cut_text); });
}
