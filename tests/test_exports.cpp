// SPDX-License-Identifier: MIT
// The export directory report, end to end through modsurvey on crafted images.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "output.h"
#include "report_part.h"
#include "run_program.h"

namespace {

// The export directory lies at the start of ".edata", RVA 0x3000, whose raw
// data is file offsets 0x400 to 0x800, the end of the file. Addresses below
// 0x3000 are code; addresses in [0x3000, 0x3400) are forwarders.
constexpr std::uint32_t edata_rva = 0x3000;

struct ExportImage : ImageBuilder {
  ExportImage() {
    section(".edata", edata_rva, 0x400, 0x400, 0x40000040);
    directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, edata_rva, 0x28);
    rva_text(0x3028, "sample.dll");
  }
  // The directory fields from Name on (TimeDateStamp and the version stay 0
  // unless set).
  ExportImage& fields(std::uint32_t base, std::uint32_t functions, std::uint32_t names,
                      std::uint32_t functions_rva, std::uint32_t names_rva, std::uint32_t ordinals_rva,
                      std::uint32_t name_rva = 0x3028) {
    rva_put(edata_rva + 12, le32({name_rva, base, functions, names, functions_rva, names_rva, ordinals_rva}));
    return *this;
  }
};

// The header lines of "sample.dll" with time stamp and version 0, and the column header.
std::string header(const std::string& counts) {
  return "      module name: \"sample.dll\"\n"
                "      created (GMT): Thu Jan  1 00:00:00 1970\n"
                "      version: 0.0\n" +
                counts +
                "      Ord. Hint Name                              RVA\n"
                "      ---- ---- ----                              ---\n";
}

void expect_exports(const ImageBuilder& image, const std::string& expected) {
  const RunResult run = run_modsurvey({image.write()});
  EXPECT_EQ(report_part(run.out, "Export Directory\n"), expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Exports, ListsSlotsWithTheirNamesAddressesAndForwarders) {
  ExportImage image;
  image.fields(1, 8, 9, 0x3040, 0x3080, 0x30C0);
  image.rva16(edata_rva + 8, 3).rva16(edata_rva + 10, 10).rva32(edata_rva + 4, 951782400);
  image.rva_put(0x3040, le32({0x1010, 0x1020, 0x1030, 0, 0x3300, 0x3400, 0x1070, 0}));
  // Name n refers to slot ordinals[n]; slot 6 has three names out of order
  // with the others, and name 5 refers to a slot that does not exist.
  image.rva_put(0x30C0, le16({0, 1, 1, 6, 4, 100, 6, 5, 6}));
  const char* names[] = {"Alpha",  "Beta",    "Gamma",  "Three1", "Forwarded",
                         "Nowhere", "Three2", "A_name_that_is_longer_than_thirty", "Three3"};
  for (std::uint32_t n = 0; n < 9; ++n) {
    image.rva32(0x3080 + 4 * n, 0x3100 + 0x28 * n);
    image.rva_text(0x3100 + 0x28 * n, names[n]);
  }
  // Inside the section but outside the directory's extent: still a forwarder.
  image.rva_text(0x3300, "NTDLL.RtlAlpha");

  // The first three slots are the layout example of the report's description.
  expect_exports(image,
                 "      module name: \"sample.dll\"\n"
                        "      created (GMT): Tue Feb 29 00:00:00 2000\n"
                        "      version: 3.10\n"
                        "      8 exported functions, list at 3040\n"
                        "      9 exported names, list at 3080\n"
                        "      Ordinal base: 1\n"
                        "      Ord. Hint Name                              RVA\n"
                        "      ---- ---- ----                              ---\n"
                        "         1    0 Alpha                            1010\n"
                        "         2    1 Beta                          \n"
                        "              2 Gamma                         \n"
                        "               1020\n"
                        "         3      (nameless)                       1030\n"
                        "         5    4 Forwarded                      NTDLL.RtlAlpha\n"
                        "         6    7 A_name_that_is_longer_than_thirty   3400\n"
                        "         7    3 Three1                        \n"
                        "              6 Three2                        \n"
                        "              8 Three3                        \n"
                        "               1070\n"
                        "      -- there are 2 unused slots --\n");
}

// The JSON of the names: a name that needs no escape goes as one run of the
// printer's own, every other one through the writer; both write the same
// members. One slot holds names of each kind, in the order of their index.
TEST(Exports, JsonNamesOfEveryKind) {
  const std::string names[] = {
      "",                                   // empty
      "abc",                                // shorter than a word
      "exactly_thirty_two_characters_xx",  // the longest run
      "thirty_three_characters_long_xxxx",  // past the run: the writer
      "quote\"in",                          // escaped
      "ctl\x01",                            // a control character
      "bad\xFF" "byte",                     // not UTF-8: U+FFFD and "name_hex"
      "caf\xC3\xA9",                         // UTF-8, as it is
  };
  const std::string expected =
      "\"names\":[{\"index\":0,\"name\":\"\"},{\"index\":1,\"name\":\"abc\"},"
      "{\"index\":2,\"name\":\"exactly_thirty_two_characters_xx\"},"
      "{\"index\":3,\"name\":\"thirty_three_characters_long_xxxx\"},"
      "{\"index\":4,\"name\":\"quote\\\"in\"},{\"index\":5,\"name\":\"ctl\\u0001\"},"
      "{\"index\":6,\"name\":\"bad\xEF\xBF\xBD" "byte\",\"name_hex\":\"626164ff62797465\"},"
      "{\"index\":7,\"name\":\"caf\xC3\xA9\"}]";
  ExportImage image;
  image.fields(1, 1, 8, 0x3040, 0x3080, 0x30C0);
  image.rva_put(0x3040, le32({0x1010}));
  image.rva_put(0x30C0, le16({0, 0, 0, 0, 0, 0, 0, 0}));
  for (std::uint32_t n = 0; n < 8; ++n) {
    image.rva32(0x3080 + 4 * n, 0x3100 + 0x28 * n);
    image.rva_text(0x3100 + 0x28 * n, names[n].c_str());
  }
  const RunResult run = run_modsurvey({"--json", image.write()});
  EXPECT_EQ(run.status, 0);
  const std::size_t at = run.out.find("\"names\":[");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(at, expected.size()), expected);
  EXPECT_EQ(run.out.compare(at + expected.size(), 16, ",\"address\":4112}"), 0) << run.out.substr(at);
}

TEST(Exports, NameTableVariantsAndEmptyTables) {
  struct Case {
    const char* what;
    std::uint32_t functions, functions_rva, names, names_rva;
    std::string expected;
  };
  const Case cases[] = {
      {"no functions at all", 0, 0x3040, 2, 0x3080,
       header("      0 exported functions, list at 3040\n"
              "      2 exported names, list at 3080\n"
              "      Ordinal base: 7\n")},
      {"every slot empty", 3, 0x3060, 2, 0x3080,
       header("      3 exported functions, list at 3060\n"
              "      2 exported names, list at 3080\n"
              "      Ordinal base: 7\n") +
           "      -- there are 3 unused slots --\n"},
      // A name table without names: the column stays, every slot is nameless.
      {"NumberOfNames 0", 2, 0x3040, 0, 0x3080,
       header("      2 exported functions, list at 3040\n"
              "      (no name table provided)\n"
              "      Ordinal base: 7\n") +
           "         7      (nameless)                       1010\n"
                  "         8      (nameless)                     NTDLL.Fwd\n"},
      // No name table: the ordinal is followed directly by the address, and the
      // name count is never used.
      {"AddressOfNames 0", 2, 0x3040, 2, 0,
       header("      2 exported functions, list at 3040\n"
              "      (no name table provided)\n"
              "      Ordinal base: 7\n") +
           "         7   1010\n"
                  "         8 NTDLL.Fwd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportImage image;
    image.fields(7, c.functions, c.names, c.functions_rva, c.names_rva, 0x30C0);
    image.rva_put(0x3040, le32({0x1010, 0x3300}));
    image.rva_text(0x3300, "NTDLL.Fwd");
    image.rva_put(0x3080, le32({0x3100, 0x3110}));
    image.rva_text(0x3100, "First").rva_text(0x3110, "Second");
    image.rva_put(0x30C0, le16({1, 1}));
    expect_exports(image, c.expected);
  }
}

TEST(Exports, DirectoryThatFailsTheProbe) {
  // 16 bytes of the directory lie inside the file.
  ExportImage image;
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x33F0, 0x28);
  expect_exports(image, "      !! data inaccessible!!\n");
}

// Each read that leaves the view ends the report where the scan of the name
// pointer table would have met it, after what was printed before.
TEST(Exports, ReadsThatLeaveTheViewEndTheReport) {
  const std::string counts = "      3 exported functions, list at 3040\n"
                             "      2 exported names, list at 3080\n"
                             "      Ordinal base: 1\n";
  const std::string failure = "      !! data inaccessible!!\n";
  struct Case {
    const char* what;
    void (*damage)(ExportImage&);
    std::string expected;
  };
  const Case cases[] = {
      {"module name runs off the view",
       [](ExportImage& image) {
         image.rva_put(0x33FC, {'a', 'b', 'c', 'd'});
         image.rva32(edata_rva + 12, 0x33FC);
       },
       failure},
      {"address table runs off the view after two slots",
       [](ExportImage& image) {
         image.rva_put(0x33F8, le32({0x1010, 0x1020}));
         image.rva32(edata_rva + 28, 0x33F8);
         image.rva_put(0x30C0, le16({1, 0}));
       },
       header("      3 exported functions, list at 33f8\n"
              "      2 exported names, list at 3080\n"
              "      Ordinal base: 1\n") +
           "         1    1 Second                           1010\n"
                  "         2    0 First                            1020\n" +
           failure},
      {"ordinal table runs off the view",
       // Only name 0 has its ordinal entry inside the view: the first used
       // slot's scan names it, then meets the end.
       [](ExportImage& image) {
         image.rva16(0x33FE, 1);
         image.rva32(edata_rva + 36, 0x33FE);
         image.rva32(0x3040, 0);  // slot 0 empty: the first used slot is slot 1
       },
       header(counts) + "         2    0 First                         \n" + failure},
      {"second name pointer lies outside the view",
       // The table's first entry is the last four bytes of the file.
       [](ExportImage& image) {
         image.rva_put(0x30C0, le16({2, 2}));
         image.rva32(edata_rva + 32, 0x33FC);
         image.rva32(0x33FC, 0x3100);
       },
       header("      3 exported functions, list at 3040\n"
              "      2 exported names, list at 33fc\n"
              "      Ordinal base: 1\n") +
           "         1      (nameless)                       1010\n"
                  "         2      (nameless)                       1020\n"
                  "         3    0 First                         \n"
                  "           \n" +
           failure},
      {"name text runs off the view",
       [](ExportImage& image) {
         image.rva_put(0x33FC, {'a', 'b', 'c', 'd'});
         image.rva32(0x3084, 0x33FC);
       },
       header(counts) +
           "         1      (nameless)                       1010\n"
                  "         2    0 First                         \n"
                  "           \n" +
           failure},
      {"forwarder text runs off the view",
       [](ExportImage& image) {
         image.rva_put(0x33FC, {'a', 'b', 'c', 'd'});
         image.rva32(0x3044, 0x33FC);
       },
       header(counts) +
           "         1      (nameless)                       1010\n"
                  "         2    0 First                         \n"
                  "              1 Second                        \n"
                  "             \n" +
           failure},
      {"name pointers of names that no slot has are never read",
       [](ExportImage& image) {
         image.fields(1, 3, 4, 0x3040, 0x33F8, 0x30C0);
         image.rva_put(0x33F8, le32({0x3100, 0x3110}));
         image.rva_put(0x30C0, le16({1, 1, 3, 0xFFFF}));
       },
       header("      3 exported functions, list at 3040\n"
              "      4 exported names, list at 33f8\n"
              "      Ordinal base: 1\n") +
           "         1      (nameless)                       1010\n"
                  "         2    0 First                         \n"
                  "              1 Second                        \n"
                  "               1020\n"
                  "         3      (nameless)                       1030\n"},
      {"a name count far beyond the view",
       // The ordinal table runs to the end of the file after two entries: the
       // first used slot's scan names name 0 and then meets the end.
       [](ExportImage& image) {
         image.fields(1, 3, 0xFFFFFFFFu, 0x3040, 0x3080, 0x33FC);
         image.rva_put(0x33FC, le16({0, 1}));
       },
       header("      3 exported functions, list at 3040\n"
              "      4294967295 exported names, list at 3080\n"
              "      Ordinal base: 1\n") +
           "         1    0 First                         \n" + failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportImage image;
    image.fields(1, 3, 2, 0x3040, 0x3080, 0x30C0);
    image.rva_put(0x3040, le32({0x1010, 0x1020, 0x1030}));
    image.rva_put(0x3080, le32({0x3100, 0x3110}));
    image.rva_text(0x3100, "First").rva_text(0x3110, "Second");
    image.rva_put(0x30C0, le16({1, 1}));
    c.damage(image);
    expect_exports(image, c.expected);
  }
}

TEST(Exports, NamesBeyondWhatTheIndexHoldsAtOnce) {
  // Five million names refer to the unused slot between two used ones: the
  // index of the names takes a window of slots at a time, and the two used
  // slots still show their own names, which stand on either side of the crowd.
  constexpr std::uint32_t crowd = 5000000;
  ImageBuilder image;
  image.section(".edata", 0x3000, 0x80 + 4 * (crowd + 2), 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x3000, 40);
  image.rva_put(0x3000, le32({0, 0, 0, 0x3028, 1, 3, crowd + 2, 0x3040, 0x3080, 0x3200}));
  image.rva_text(0x3028, "crowd.dll");
  image.rva_put(0x3040, le32({0x1010, 0, 0x1030}));
  // Name 0 refers to slot 0, the crowd to slot 1, the last name to slot 2.
  image.rva32(0x3080, 0x30C0).rva32(0x3080 + 4 * (crowd + 1), 0x30D0);
  image.rva_text(0x30C0, "First").rva_text(0x30D0, "Last");
  for (std::uint32_t n = 1; n <= crowd; ++n) image.rva16(0x3200 + 2 * n, 1);
  image.rva16(0x3200 + 2 * (crowd + 1), 2);
  // The name pointers of the crowd (which the ordinal table overlaps) are
  // never read: the slot they name is never listed.
  const RunResult run = run_modsurvey({image.write()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(report_part(run.out, "Ordinal base: 1\n"),
            "      Ord. Hint Name                              RVA\n"
                   "      ---- ---- ----                              ---\n"
                   "         1    0 First                            1010\n"
                   "         3 5000001 Last                             1030\n"
                   "      -- there are 1 unused slots --\n");
}

// Under a limit of the address space the name index cannot be had: the slots
// are listed with all their names all the same, from the lowest limit at
// which the file can be mapped at all up to where the index fits. (The
// sanitizers reserve far more address space than any such limit.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Exports, SixtyThousandNamesUnderAMemoryLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "the memory limit is set through a POSIX shell";
#endif
  constexpr std::uint32_t count = 60000;
  constexpr std::uint32_t functions = 0x3040, pointers = functions + 4 * count, ordinals = pointers + 4 * count;
  constexpr std::uint32_t texts = ordinals + 2 * count;
  ImageBuilder image;
  image.section(".edata", 0x3000, texts - 0x3000 + 12 * count, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x3000, 40);
  image.rva_put(0x3000, le32({0, 0, 0, 0x3028, 1, count, count, functions, pointers, ordinals}));
  image.rva_text(0x3028, "many.dll");
  // Name n names slot count - 1 - n, so the index reorders the whole table.
  for (std::uint32_t n = 0; n < count; ++n) {
    image.rva32(functions + 4 * n, 0x1000 + n);
    image.rva32(pointers + 4 * n, texts + 12 * n);
    image.rva16(ordinals + 2 * n, static_cast<std::uint16_t>(count - 1 - n));
    image.rva_text(texts + 12 * n, "name" + std::to_string(n));
  }
  const std::string file = image.write();
  const RunResult whole = run_modsurvey({file});
  ASSERT_EQ(whole.status, 0);
  ASSERT_NE(whole.out.find("\n         1 59999 name59999 "), std::string::npos);
  const auto limited = [&](std::uint64_t kib) {
    return run_program("/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$1\"",
                                   MODSURVEY_PATH, file});
  };
  // The lowest limit (in KiB) at which the report gets to the exports.
  std::uint64_t low = 1024, high = 1 << 20;
  ASSERT_NE(limited(high).out.find("Export Directory"), std::string::npos);
  while (high - low > 4) {
    const std::uint64_t mid = (low + high) / 2;
    (limited(mid).out.find("Export Directory") != std::string::npos ? high : low) = mid;
  }
  // The index takes some 700 KiB for this table.
  for (std::uint64_t kib = high; kib < high + 1024; kib += 64) {
    SCOPED_TRACE(kib);
    const RunResult run = limited(kib);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == whole.out);
  }
}
#endif

TEST(Exports, ThousandsOfSectionsOverOneDirectoryAreCutByTheFileBudget) {
  // 2,000 overlapping sections all hold one export directory whose 1,048,576
  // slots are empty: each report prints a handful of lines, but reads the
  // whole table again. Every slot counts as work of the file's budget; once
  // it is spent, the report is cut and the file fails.
  constexpr int sections = 2000;
  constexpr std::uint32_t slots = 1u << 20;
  constexpr std::uint32_t raw = 0x20000;
  ImageBuilder image;
  for (int i = 0; i < sections; ++i) image.section(".e", 0x1000, 0x40 + 4 * slots, raw, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0, 0, 0, 0, 1, slots, 0, 0x1040, 0, 0}));
  const RunResult run = run_modsurvey({image.write()});
  EXPECT_EQ(run.status, 255);
  int complete = 0;
  for (std::size_t at = 0; (at = run.out.find('\n', at)) != std::string::npos; ++at) {
    const std::size_t next = run.out.find('\n', at + 1);
    complete += run.out.compare(at + 1, next - at - 1, "      -- there are 1048576 unused slots --") == 0;
  }
  // The budget of a file of 4 MiB is about 290 million steps: some hundreds
  // of the reports, not all of them.
  EXPECT_GE(complete, 100);
  EXPECT_LT(complete, sections);
  EXPECT_EQ(run.out.find("inaccessible"), std::string::npos);
  const std::string end = std::string("\n") + report_cut_text + "\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
}

}  // namespace
