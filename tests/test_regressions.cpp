// SPDX-License-Identifier: MIT
// Hostile inputs kept from fuzzing and from the bounded-work cases
// (fuzz/bounded_work.py builds the larger forms): each one runs the real
// program on a small file in tests/data/regress/ and checks that the program
// ends by itself (no signal), its exit status, and the line that its failure
// path prints.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "output.h"
#include "run_program.h"

namespace {

enum class Program { modsurvey, dllneeds };

struct RegressionCase {
  const char* name;                // for the failure message
  Program program;
  std::vector<std::string> options;  // before the file name
  const char* file;                // in tests/data/regress/
  int status;
  std::string failure_line;        // a whole line of the output
  int failure_count;               // how often that line appears
};

std::string regress_file(const char* name) { return std::string(TESTDATA_DIR) + "/regress/" + name; }

int count_lines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

const std::string inaccessible = "!! data inaccessible!!";

const RegressionCase cases[] = {
    // A wide top-level directory whose every entry leads back to itself: one
    // loop line per entry, and the report goes on.
    {"resource loops", Program::modsurvey, {}, "resource-loops.dll", 0,
     "        cursor, !! resource directory loop!!", 1},
    // Forty levels whose two entries share the level below (2^40 paths): the
    // file's budget cuts the report, and the file fails.
    {"shared resource subdirectories", Program::modsurvey, {}, "resource-shared-subdirectories.dll", 255,
     report_cut_text, 1},
    // Forty sections that all hold one such tree: one budget for all of them.
    {"sections that share a resource tree", Program::modsurvey, {"-r"}, "sections-share-resource-tree.dll", 255,
     report_cut_text, 1},
    // An import module name that runs to the end of the file, reported by
    // both sections that hold the import directory.
    {"unterminated module name", Program::modsurvey, {}, "unterminated-module-name.dll", 0,
     "      " + inaccessible, 2},
    {"unterminated module name, dllneeds", Program::dllneeds, {"-d"}, "unterminated-module-name.dll", 255,
     "!! import directory ended unexpectedly !!", 1},
    // Found by fuzz_modsurvey_report: import lines by ordinal and by a hint
    // whose name is empty, then a module whose address table leaves the view;
    // the export directory fails too. A version of the hand-made import lines
    // once wrote past its line buffer here.
    {"import lines at the end of the view", Program::modsurvey, {}, "import-lines-at-view-end.dll", 0,
     "      " + inaccessible, 2},
};

void PrintTo(const RegressionCase& c, std::ostream* out) { *out << c.name; }

class Regression : public ::testing::TestWithParam<RegressionCase> {};

TEST_P(Regression, EndsWithItsStatusAndFailureLine) {
  const RegressionCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.push_back(regress_file(c.file));
  const RunResult r = c.program == Program::modsurvey ? run_modsurvey(args) : run_dllneeds(args);
  // A run ended by a signal reports 128 + its number, which is neither 0 nor
  // 255 for any signal that a fault raises.
  EXPECT_EQ(r.status, c.status) << c.name;
  EXPECT_EQ(count_lines(r.out, c.failure_line), c.failure_count) << c.name;
  EXPECT_EQ(r.err, "") << c.name;
  if (c.program == Program::modsurvey && c.status == 0) {
    // The report goes on after the failure to the version information.
    EXPECT_NE(r.out.find("\nVersion Info:\n"), std::string::npos) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, Regression, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
