// SPDX-License-Identifier: MIT
// Standard output of the reports.
//
// All report text goes through these calls, which format with the C library's
// printf family into one large buffer and write it out in big blocks. The layer
// also remembers whether the last byte written ended a line, so that a report
// that fails in the middle of a line can end it before its failure text.
#pragma once

#include <cstddef>

void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_write(const char* text, std::size_t length);
void out_text(const char* text);  // the text alone
void out_line(const char* text);  // the text and a newline
void out_char(char c);
// Text taken from the inspected file. When standard output is a terminal,
// every control character in the output is shown as '?' (see output.cpp);
// this call also shows a newline inside the text as '?'.
void out_file_text(const char* text, std::size_t length);

// Writing in place, for the lines of long tables: out_reserve returns room for
// at least n bytes (n at most out_reserve_limit) at the end of the buffered
// text, and out_commit takes what was written there, up to `end`, as output.
// Nothing else may be written between the two calls.
inline constexpr std::size_t out_reserve_limit = 1 << 14;
char* out_reserve(std::size_t n);
void out_commit(const char* end);

// True when something has been written since the last newline.
bool out_line_open();
// Writes a newline when a line is open.
void out_end_line();

// A failure text: ends an open line, then writes the text on a line of its own.
void out_failure(const char* text);

// Writes out what is buffered. Also runs at exit.
void out_flush();
