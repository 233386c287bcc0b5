// SPDX-License-Identifier: MIT
// A file that another process tries to cut short while a program reads it.
// On Windows the platform refuses to cut a file below a view of it, so the
// program's view stays whole and the report runs to its end; on Linux the
// same attempt succeeds and the report ends early (test_truncation.cpp).
#include <gtest/gtest.h>

#include <string>

#include "cut_run.h"
#include "image_builder.h"
#include "run_program.h"

namespace {

// An image whose report with -r is far more than a pipe and the program's
// output buffer hold: a relocation table of 256 KiB, 4 MB of report.
std::string many_relocations() {
  constexpr std::uint32_t table_size = 256u << 10;
  ImageBuilder image;
  image.section(".reloc", 0x1000, table_size, 0x400, 0x42000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, table_size);
  for (std::uint32_t block = 0; block < table_size; block += 0x1000) {
    image.rva_put(0x1000 + block, le32({0x10000 + block, 0x1000}));
    image.rva_put(0x1000 + block + 8, le16({0x3000, 0x3004, 0x3008}));
  }
  return image.write("held.dll");
}

// One module importing 100,000 functions by name, for dllneeds: 2.7 MB.
std::string many_imports() {
  constexpr std::uint32_t count = 100000;
  ImageBuilder image;
  image.section(".idata", 0x1000, 0x100 + 4 * (count + 1), 0x400, 0xC0000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0x1100, 0, 0, 0x1040, 0x1100}));
  image.rva_text(0x1040, "MANY.dll");
  image.rva_put(0x1050, le16({7}));
  image.rva_text(0x1052, "SomeFunction");
  for (std::uint32_t i = 0; i < count; ++i) image.rva32(0x1100 + 4 * i, 0x1050);
  return image.write("held.dll");
}

TEST(Truncation, AFileCannotBeCutWhileItIsMapped) {
  struct Case {
    const char* program;
    const char* option;
    std::string (*image)();
  };
  const Case cases[] = {
      {MODSURVEY_PATH, "-r", many_relocations},
      {DLLNEEDS_PATH, "-q", many_imports},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string path = c.image();
    const CutRun run = run_and_cut(c.program, std::string(c.option) + " \"" + path + "\"", path);
    EXPECT_FALSE(run.cut);
    EXPECT_TRUE(run.refused_as_mapped);
    EXPECT_EQ(run.status, 0u);
    // The whole report, as a run that nobody disturbs gives it.
    const RunResult undisturbed = run_program(c.program, {c.option, path});
    EXPECT_EQ(undisturbed.status, 0);
    EXPECT_GT(run.out.size(), 1000000u);
    EXPECT_TRUE(run.out == undisturbed.out) << run.out.size() << " bytes, undisturbed " << undisturbed.out.size();
  }
}

// The platform lets another process write over a mapped file: the report
// then ends with the line that says so, and the file counts as failed.
TEST(Truncation, AFileWrittenOverWhileItIsMappedFails) {
  const std::string path = many_relocations();
  const CutRun run = run_and_cut(MODSURVEY_PATH, "-r \"" + path + "\"", path, "written over");
  EXPECT_EQ(run.status, 255u);
  const std::string end = "\n!! file changed while it was read !!\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
}

}  // namespace
