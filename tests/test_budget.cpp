// SPDX-License-Identifier: MIT
// The budget of a file's report: the shapes whose text grows with the product
// of two counts (tests/amplification_shapes.h) are cut once their report has
// written 64 bytes per byte of the file plus 16 MiB, the cut says so on a line
// of its own, and the file fails. Doubling a shape's count may not more than
// double its output once the budget is reached.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "amplification_shapes.h"
#include "json_check.h"
#include "output.h"
#include "run_program.h"

namespace {

struct Measured {
  std::size_t out = 0;
  std::size_t file = 0;
};

// Runs `program` on the shape built with `count` and checks how its report ends.
Measured run_cut(const shapes::Shape& shape, bool modsurvey, std::uint32_t count) {
  const ImageBuilder image = shape.build(count);
  const std::string path = image.write(std::string(shape.name) + ".dll");
  std::vector<std::string> args;
  if (modsurvey && *shape.modsurvey_option) args.push_back(shape.modsurvey_option);
  args.push_back(path);
  const RunResult run = modsurvey ? run_modsurvey(args) : run_dllneeds(args);
  const std::string end = std::string(report_cut_text) + "\n" + (modsurvey ? "" : "no happy - aborting\n");
  EXPECT_EQ(run.status, 255) << shape.name << " x " << count;
  EXPECT_EQ(run.err, "") << shape.name;
  EXPECT_GE(run.out.size(), end.size() + 1) << shape.name;
  if (run.out.size() > end.size()) {
    // The cut line stands on a line of its own.
    EXPECT_EQ(run.out.substr(run.out.size() - end.size() - 1), "\n" + end) << shape.name << " x " << count;
  }
  const Measured m{run.out.size(), image.bytes.size()};
  // The file's name line, the cut line and the lines after it are outside the budget.
  EXPECT_LE(m.out, report_budget(m.file) + path.size() + 200) << shape.name << " x " << count;
  return m;
}

}  // namespace

namespace shapes {
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }
}  // namespace shapes

namespace {

class Budget : public ::testing::TestWithParam<shapes::Shape> {};

TEST_P(Budget, DoublingTheCountAtMostDoublesTheOutput) {
  const shapes::Shape& shape = GetParam();
  for (const bool modsurvey : {true, false}) {
    if (!(shape.programs & (modsurvey ? shapes::modsurvey : shapes::dllneeds))) continue;
    SCOPED_TRACE(modsurvey ? "modsurvey" : "dllneeds");
    const Measured once = run_cut(shape, modsurvey, shape.count);
    const Measured twice = run_cut(shape, modsurvey, 2 * shape.count);
    EXPECT_LE(twice.out, 2 * once.out) << shape.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Budget, ::testing::ValuesIn(shapes::all()), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += *p == '-' ? '_' : *p;
  return name;
});

#ifdef PE32_JSON_CHECKS
// dllneeds' JSON listing runs under the same budget: a cut listing is still
// one valid object that says it was cut, and the file fails.
TEST(BudgetJson, ACutListingIsOneValidObject) {
  for (const shapes::Shape& shape : shapes::all()) {
    if (!(shape.programs & shapes::dllneeds)) continue;
    SCOPED_TRACE(shape.name);
    const std::string path = shape.build(shape.count).write(std::string(shape.name) + ".dll");
    const RunResult run = run_dllneeds({"--json", path});
    EXPECT_EQ(run.status, 1);  // the file failed; under --json the run goes on
    const JsonCheck check = canonical_json(run.out);
    ASSERT_TRUE(check.ok) << check.text.substr(0, 2000);
    EXPECT_NE(check.text.find("\"cut\":true,"), std::string::npos) << check.text.substr(0, 2000);
    EXPECT_NE(check.text.find("\"error\":\"" + std::string(report_cut_text) + "\""), std::string::npos);
  }
}
#endif

}  // namespace
