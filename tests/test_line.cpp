// SPDX-License-Identifier: MIT
// The line builder against the C library's printf: each line written through
// Line is compared with snprintf of the format it stands for, on standard
// output redirected to a file.
#include "line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "output.h"
#include "run_program.h"

namespace {

// Runs `write` with standard output sent to a scratch file, and returns what
// it wrote.
template <typename Write>
std::string captured(Write write) {
  const std::string path = scratch_directory() + "/out.txt";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  FILE* file = std::fopen(path.c_str(), "wb");  // binary: the bytes as written, on every platform
  ::dup2(::fileno(file), STDOUT_FILENO);
  write();
  out_flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(file);
  return read_file(path);
}

std::string printed(const char* format, auto... values) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(n));
}

TEST(Line, PiecesWriteWhatTheirFormatsWrite) {
  const std::string name = "GetProcAddress";
  const std::string long_name(70, 'x');
  EXPECT_EQ(captured([&] {
              Line().blanks(6).dec(499, 6).put(' ').padded_file_text(name.data(), name.size(), 20).end();
              Line().blanks(6).dec(16, 6).put(' ').padded("<ordinal>", 20).hex_alternate(0x7FF812345678ull, 12).end();
              Line().padded_file_text(long_name.data(), long_name.size(), 20).hex_alternate(0, 12).end();
              Line().put("\n        ").dec(4294967295u).put(" relocations starting at 0x").hex_zero(0x12, 4).end();
              Line().sdec(-2147483647 - 1, 12).put('|').hex(0xABC, 8).put('|').sdec(5).end();
            }),
            printed("      %6u %-20s\n", 499u, name.c_str()) +
                printed("      %6u %-20s%#12llx\n", 16u, "<ordinal>", 0x7FF812345678ull) +
                printed("%-20s%#12x\n", long_name.c_str(), 0u) +
                printed("\n        %u relocations starting at 0x%04x\n", 4294967295u, 0x12u) +
                printed("%12d|%8x|%d\n", -2147483647 - 1, 0xABCu, 5));
}

// A line longer than the room a Line reserves at a time, and lines that end
// early: what was put together is output, and a failure text ends the line.
TEST(Line, LongLinesAndLinesEndedByAFailure) {
  EXPECT_EQ(captured([] {
              Line line;
              for (int i = 0; i < 300; ++i) line.dec(static_cast<std::uint32_t>(i), 5);
              line.end();
            }),
            [] {
              std::string expected;
              for (int i = 0; i < 300; ++i) expected += printed("%5d", i);
              return expected + "\n";
            }());
  EXPECT_EQ(captured([] {
              {
                Line line;
                line.blanks(6).dec(7, 6).put(' ');
                line.done();
                out_failure("      !! data inaccessible!!");
              }
              Line().put("next").end();
            }),
            "           7 \n      !! data inaccessible!!\nnext\n");
}

}  // namespace
