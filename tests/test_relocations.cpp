// SPDX-License-Identifier: MIT
// The base relocation report, end to end through modsurvey on crafted images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_builder.h"
#include "report_part.h"
#include "run_program.h"

namespace {

// The table lies at the start of ".reloc", RVA 0x3000, file offset 0x400.
constexpr std::uint32_t table_file = 0x400;

struct RelocImage : ImageBuilder {
  std::size_t next = table_file;  // where the next block goes
  RelocImage() {
    section(".reloc", 0x3000, 0x200, table_file, 0x42000040);
    directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x3000, 0x100);
  }
  // A block header and its entries, as stored; SizeOfBlock is given, not
  // computed, so that damaged sizes can be written.
  RelocImage& block(std::uint32_t page, std::uint32_t size_of_block, const std::vector<std::uint16_t>& entries = {},
                    std::size_t advance_by = 0) {
    put32(next, page).put32(next + 4, size_of_block);
    for (std::size_t i = 0; i < entries.size(); ++i) put16(next + 8 + 2 * i, entries[i]);
    next += advance_by ? advance_by : 8 + 2 * entries.size();
    return *this;
  }
};

std::string relocations_of(const ImageBuilder& image, bool listed, RunResult* run = nullptr) {
  const std::string path = image.write();
  const RunResult r = listed ? run_modsurvey({"-r", path}) : run_modsurvey({path});
  if (run) *run = r;
  return report_part(r.out, "Base Relocation Table\n");
}

TEST(Relocations, SkippedWithoutTheOptionWhateverTheTableHolds) {
  RelocImage readable;
  readable.block(0x1000, 10, {0x3010});
  RelocImage unreadable;
  unreadable.resize(table_file);  // the table lies beyond the end of the file
  for (const RelocImage* image : {&readable, &unreadable}) {
    RunResult r;
    EXPECT_EQ(relocations_of(*image, false, &r), "    (relocations skipped)\n");
    EXPECT_EQ(r.status, 0);
  }
}

// "?\?\?" is "???" written so that no trigraph is seen.
TEST(Relocations, ListsEveryBlockAndEntry) {
  RelocImage image;
  image.block(0x1000, 12, {0x3010, 0x0000})
      .block(0x12, 8)                                // no entries; printed with four digits
      .block(0x123456, 13, {0xA123, 0x7FFF}, 12);    // odd size: the next block is 12 bytes on
  std::vector<std::uint16_t> every_type;
  for (std::uint16_t type = 0; type < 16; ++type) every_type.push_back(static_cast<std::uint16_t>(type << 12 | type));
  image.block(0xFFFFF000u, 8 + 2 * 16, every_type).block(0, 0xDEADBEEFu);  // page 0 ends the table
  RunResult r;
  EXPECT_EQ(relocations_of(image, true, &r),
            "\n        2 relocations starting at 0x1000\n"
            "            offset 0x010 (fix hilo)\n"
            "            offset 0x000 (nop)\n"
            "\n        0 relocations starting at 0x0012\n"
            "\n        2 relocations starting at 0x123456\n"
            "            offset 0x123 (?\?\?)\n"
            "            offset 0xfff (fix rel32)\n"
            "\n        16 relocations starting at 0xfffff000\n"
            "            offset 0x000 (nop)\n"
            "            offset 0x001 (fix high)\n"
            "            offset 0x002 (fix low)\n"
            "            offset 0x003 (fix hilo)\n"
            "            offset 0x004 (fix highadj)\n"
            "            offset 0x005 (jmpaddr)\n"
            "            offset 0x006 (section)\n"
            "            offset 0x007 (fix rel32)\n"
            "            offset 0x008 (?\?\?)\n"
            "            offset 0x009 (?\?\?)\n"
            "            offset 0x00a (?\?\?)\n"
            "            offset 0x00b (?\?\?)\n"
            "            offset 0x00c (?\?\?)\n"
            "            offset 0x00d (?\?\?)\n"
            "            offset 0x00e (?\?\?)\n"
            "            offset 0x00f (?\?\?)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Relocations, FirstPageZeroPrintsNothing) {
  RelocImage image;
  image.block(0, 12, {0x3010, 0x3020});
  EXPECT_EQ(relocations_of(image, true), "");
}

// A block is checked whole, header and entries, before its line is printed;
// the first that cannot be read ends the report after the blocks before it.
TEST(Relocations, UnreadableBlocksEndTheReport) {
  const std::string first_block =
      "\n        1 relocations starting at 0x1000\n"
      "            offset 0x004 (fix hilo)\n";
  const std::string inaccessible = "      !! data inaccessible!!\n";
  struct Case {
    const char* what;
    void (*build)(RelocImage&);
    std::string expected;
  };
  const Case cases[] = {
      {"no terminating block: the walk runs into the end of the view",
       [](RelocImage& image) {
         image.block(0x1000, 10, {0x3004});
         image.resize(image.next + 7);
         image.put8(image.next, 0x20);  // a page RVA cut by the end of the file
       },
       first_block + inaccessible},
      {"terminating block cut by the end of the file: its page 0 is not enough",
       [](RelocImage& image) {
         image.block(0x1000, 10, {0x3004});
         image.resize(image.next + 4);  // page RVA 0, SizeOfBlock missing
       },
       first_block + inaccessible},
      {"SizeOfBlock below 8",
       [](RelocImage& image) { image.block(0x1000, 10, {0x3004}).block(0x2000, 7).block(0, 0); },
       first_block + inaccessible},
      {"SizeOfBlock 0", [](RelocImage& image) { image.block(0x1000, 0).block(0, 0); }, inaccessible},
      {"entries cut by the end of the file",
       [](RelocImage& image) {
         image.block(0x1000, 10, {0x3004}).block(0x2000, 14, {0x3001, 0x3002});
         image.resize(image.next);  // the third entry is missing
       },
       first_block + inaccessible},
      {"SizeOfBlock far beyond the file",
       [](RelocImage& image) { image.block(0x1000, 10, {0x3004}).block(0x2000, 0xFFFFFFFFu).block(0, 0); },
       first_block + inaccessible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelocImage image;
    c.build(image);
    RunResult r;
    EXPECT_EQ(relocations_of(image, true, &r), c.expected);
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
