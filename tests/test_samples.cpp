// SPDX-License-Identifier: MIT
// The whole report of each bundled sample image, compared with the text kept
// beside the tests. The samples are real images from two linkers; their
// reports were checked against llvm-readobj and objdump.
#include <gtest/gtest.h>

#include "platform_names.h"
#include "run_program.h"

namespace {

TEST(Samples, WholeReportOfEachSample) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"-r", "sample.dll"}, "sample.dll.modsurvey-r.txt"},
      {{"sample-mingw.dll"}, "sample-mingw.dll.modsurvey.txt"},
      {{"-r", "sample64.dll"}, "sample64.dll.modsurvey-r.txt"},
      {{"-r", "sample-arm64.dll"}, "sample-arm64.dll.modsurvey-r.txt"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_modsurvey(c.args, SAMPLES_DIR);
    EXPECT_EQ(r.out, platform_text(read_file(std::string(TESTDATA_DIR) + "/" + c.expected))) << c.expected;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The import listing of the 64-bit samples, with the walk to it.
TEST(Samples, ImportListingOfThe64BitSamples) {
  for (const char* sample : {"sample64.dll", "sample-arm64.dll"}) {
    const RunResult r = run_dllneeds({"-d", sample}, SAMPLES_DIR);
    EXPECT_EQ(r.out, read_file(std::string(TESTDATA_DIR) + "/" + sample + ".dllneeds-d.txt")) << sample;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Samples, SeveralFilesInOneRun) {
  const RunResult r = run_modsurvey({"sample-mingw.dll", "-r", "sample.dll"}, SAMPLES_DIR);
  EXPECT_EQ(r.out, platform_text(read_file(std::string(TESTDATA_DIR) + "/sample-mingw.dll.modsurvey.txt") +
                                   read_file(std::string(TESTDATA_DIR) + "/sample.dll.modsurvey-r.txt")));
  EXPECT_EQ(r.status, 0);
}

}  // namespace
