// SPDX-License-Identifier: MIT
// modsurvey's section table report and the directory locator: where each
// section and each data directory is announced.
#include <gtest/gtest.h>

#include "image_builder.h"
#include "run_program.h"

namespace {

// The report after the "Size of headers" line, up to the "Version Info:" line.
std::string tail_of_report(const std::string& path, const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = options;
  args.push_back(path);
  const std::string out = run_modsurvey(args).out;
  // When the label is missing, both finds return npos and the + 1 wraps to 0, so the tail starts
  // at the beginning of the output and the comparison fails with the whole text shown.
  const std::size_t from = out.find('\n', out.find("Size of headers / offset to sections in file: ")) + 1;
  // The match starts at the newline of the blank line before "Version Info:", so the tail still
  // ends with the newline of its own last line.
  const std::size_t to = out.find("\nVersion Info:\n");
  return out.substr(from, to - from);
}

// Pins the complete text for five sections, so the order of the flag lines counts as well as their
// wording.
TEST(SectionReport, FlagsAlignmentAndEntryPoint) {
  ImageBuilder image;
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::AddressOfEntryPoint, 0x1000);
  // The last argument is the virtual size, 0x1F4 against 0x200 raw bytes. Where it is left out, as
  // for LONGNAME, the report is expected to show the raw size as the virtual size.
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020, 0x1F4);
  // Eight characters fill the header's Name field and leave no room for a terminating zero, so the
  // name has to end by its length.
  image.section("LONGNAME", 0x2000, 0x200, 0x600, 0x00000000);
  // The expected alignment follows from the bits under 0x00700000: here they hold 3, giving
  // 2^(3-1) = 4 bytes, with 0x00800000 also set. In the same way .all gives 7 and 64 bytes, and
  // "a" gives 5 and 16 bytes.
  image.section(".bss", 0x3000, 0, 0, 0x00020080 | 0x00300000 | 0x00800000);
  image.section(".all", 0x4000, 0x10, 0x800, 0xFFFFFFFF);
  image.section("a", 0x5000, 0x10, 0x810, 0x00500000);
  EXPECT_EQ(tail_of_report(image.write()),
            "\n\".text\" (virt. Size/Address: 0x1f4)\n"
            "     512 bytes at offset   0x1000 in RAM,    0x400 in file\n"
            "    contains code\n"
            "    default alignment (16 bytes)\n"
            "    is executable\n"
            "    is readable\n"
            "    at offset 0: execution start\n"
            "\n\"LONGNAME\" (virt. Size/Address: 0x200)\n"
            "     512 bytes at offset   0x2000 in RAM,    0x600 in file\n"
            "    default alignment (16 bytes)\n"
            "\n\".bss\" (virt. Size/Address: 0)\n"
            "       0 bytes at offset   0x3000 in RAM,        0 in file\n"
            "    contains uninitialized data\n"
            "    purgeable\n"
            "    ? 16-bit-section ?\n"
            "    4-byte-alignment\n"
            "\n\".all\" (virt. Size/Address: 0x10)\n"
            "      16 bytes at offset   0x4000 in RAM,    0x800 in file\n"
            "    contains code\n"
            "    contains initialized data\n"
            "    contains uninitialized data\n"
            "    contains comments / information\n"
            "    contents will not become part of image\n"
            "    contents is COMDAT (common block data, packaged functions)\n"
            "    ? far data ?\n"
            "    purgeable\n"
            "    ? 16-bit-section ?\n"
            "    locked in memory\n"
            "    preload\n"
            "    64-byte-alignment\n"
            "    contains extended relocations\n"
            "    can be discarded\n"
            "    is not cachable\n"
            "    is not pageable\n"
            "    is shareable\n"
            "    is executable\n"
            "    is readable\n"
            "    is writeable\n"
            "\n\"a\" (virt. Size/Address: 0x10)\n"
            "      16 bytes at offset   0x5000 in RAM,    0x810 in file\n"
            "    16-byte-alignment\n");
}

// The entry point belongs to a section while it lies in [VirtualAddress, VirtualAddress +
// SizeOfRawData). The cases stand on both sides of each bound.
TEST(SectionReport, EntryPointTestUsesTheRawSize) {
  struct Case {
    std::uint32_t entry;
    const char* line;  // nullptr: no entry-point line
  };
  const Case cases[] = {
      {0x1000, "    at offset 0: execution start\n"},
      {0x11FF, "    at offset 0x1ff: execution start\n"},
      {0x1200, nullptr},  // VirtualAddress + SizeOfRawData
      {0x0FFF, nullptr},
  };
  for (const Case& c : cases) {
    ImageBuilder image;
    image.optional_header(&IMAGE_OPTIONAL_HEADER32::AddressOfEntryPoint, c.entry);
    // The virtual size of 0x10000 is far above the raw size of 0x200, so a test against the
    // virtual size would wrongly give entry 0x1200 a line.
    image.section(".text", 0x1000, 0x200, 0x400, 0, 0x10000);
    const std::string report = tail_of_report(image.write());
    EXPECT_EQ(report.find("execution start") != std::string::npos, c.line != nullptr) << c.entry;
    // The guard keeps a null pointer out of find, which needs a real string.
    if (c.line) {
      EXPECT_NE(report.find(c.line), std::string::npos) << report;
    }
  }
}

TEST(SectionReport, TableThatRunsOffTheFileEndsTheReport) {
  ImageBuilder image;
  image.section(".text", 0x1000, 0x10, 0x300, 0x20);
  image.file_header(&IMAGE_FILE_HEADER::NumberOfSections, 40);  // 40 headers do not fit in the 0x400 bytes of the file
  // The cut must come after the section and the count are set. With the table at 376 the file ends
  // at byte 636, which is 20 bytes into the seventh header.
  image.resize(image.nt + image.sections_at() + 40 * 6 + 20);  // six whole headers and half the seventh
  const std::string report = tail_of_report(image.write());
  const std::string end = "    default alignment (16 bytes)\n      !! data inaccessible!!\n";
  // A report shorter than the expected end makes the unsigned difference wrap, and substr then
  // throws, which fails the test too.
  EXPECT_EQ(report.substr(report.size() - end.size()), end);
  EXPECT_EQ(std::count(report.begin(), report.end(), '"'), 12);  // six section names in quotes
}

TEST(DirectoryLocator, AnnouncesEachDirectoryInTheRegionThatHoldsIt) {
  ImageBuilder image;
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfHeaders, 0x400);
  image.section(".rdata", 0x1000, 0x200, 0x400, 0x40000040);
  // Raw size 0 with virtual size 0x1000: the directory at 0x2000 lies in the section's memory but
  // must not be announced.
  image.section(".empty", 0x2000, 0, 0x600, 0x40000040, 0x1000);
  image.put_text(0x300, "built here");
  // Only a directory's start decides its region: Debug starts at the last raw byte of .rdata and
  // is announced although its 28 bytes run past the end. Size 0 does not suppress a line either.
  // Within a section the lines follow the directory index, not the address, so Debug at 0x11FF
  // comes before the import address table at 0x1010.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, 0x300, 5)   // in the headers
      .directory(pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION, 0x1000, 0)     // at offset 0 of .rdata
      .directory(pe::IMAGE_DIRECTORY_ENTRY_SECURITY, 0x1100, 16)
      .directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG, 0x11FF, 28)
      .directory(pe::IMAGE_DIRECTORY_ENTRY_GLOBALPTR, 0, 12)         // address 0: never announced
      .directory(pe::IMAGE_DIRECTORY_ENTRY_TLS, 0x1200, 24)           // just past .rdata's raw data
      .directory(pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, 0x2000, 64)   // in a section without raw data
      .directory(pe::IMAGE_DIRECTORY_ENTRY_IAT, 0x1010, 8)
      .directory(13, 0x1020, 1)
      .directory(15, 0x1030, 2);
  EXPECT_EQ(tail_of_report(image.write()),
            "\nat offset 0x300 (5 bytes): Description String \"built\"\n"
            "\n\".rdata\" (virt. Size/Address: 0x200)\n"
            "     512 bytes at offset   0x1000 in RAM,    0x400 in file\n"
            "    contains initialized data\n"
            "    default alignment (16 bytes)\n"
            "    is readable\n"
            "\n    at offset 0 (0 bytes): Exception Directory\n"
            "\n    at offset 0x100 (16 bytes): Security Directory\n"
            "\n    at offset 0x1ff (28 bytes): Debug Directory\n"
            "\n    at offset 0x10 (8 bytes): Import Address Table\n"
            "\n    at offset 0x20 (1 bytes): unknown directory\n"
            "\n    at offset 0x30 (2 bytes): unknown directory\n"
            "\n\".empty\" (virt. Size/Address: 0x1000)\n"
            "       0 bytes at offset   0x2000 in RAM,    0x600 in file\n"
            "    contains initialized data\n"
            "    default alignment (16 bytes)\n"
            "    is readable\n");
}

// The directory's size caps how much of the text is shown; a zero byte or the end of the file can
// stop it earlier.
TEST(DirectoryLocator, DescriptionStringLimits) {
  struct Case {
    std::uint32_t size;
    std::uint32_t place;  // file offset of the text
    const char* text;     // nullptr: no text written
    const char* shown;
  };
  const Case cases[] = {
      {0, 0x300, "abc", ""},
      {100, 0x300, "abc", "abc"},
      {0x80000000u, 0x300, "no limit", "no limit"},  // a negative precision sets no limit
      {100, 0x3FC, nullptr, "WXYZ"},                 // the view ends before any zero byte
  };
  for (const Case& c : cases) {
    ImageBuilder image;
    if (c.text) image.put_text(c.place, c.text);
    else image.put(c.place, {'W', 'X', 'Y', 'Z'});
    // Fixes the file's end at 0x400, so the four letters at 0x3FC are its last bytes and no zero
    // follows them.
    image.resize(0x400);
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, c.place, c.size);
    const std::string report = tail_of_report(image.write());
    // The size is printed unsigned, 2147483648 for 0x80000000. The offset text knows just the two
    // places used above, so a case with another place needs its own text here.
    EXPECT_EQ(report, "\nat offset " + std::string(c.place == 0x300 ? "0x300" : "0x3fc") + " (" +
                          std::to_string(c.size) + " bytes): Description String \"" + c.shown + "\"\n");
  }
}

// Address 0x1180 lies in both raw ranges, 0x1000 to 0x11FF and 0x1100 to 0x11FF, so it is expected
// once under each section with that section's own offset.
TEST(DirectoryLocator, OverlappingRegionsAnnounceTwice) {
  ImageBuilder image;
  image.section("one", 0x1000, 0x200, 0x400, 0);
  image.section("two", 0x1100, 0x100, 0x500, 0);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG, 0x1180, 28);
  const std::string report = tail_of_report(image.write());
  // Searching on into the heading of "two" proves that this line stands under "one".
  EXPECT_NE(report.find("default alignment (16 bytes)\n\n    at offset 0x180 (28 bytes): Debug Directory\n\n\"two\""),
            std::string::npos);
  EXPECT_NE(report.find("\n    at offset 0x80 (28 bytes): Debug Directory\n"), std::string::npos);
}

}  // namespace
