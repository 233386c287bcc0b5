// SPDX-License-Identifier: MIT
// The bound import report, end to end through modsurvey on crafted images.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image_builder.h"
#include "report_part.h"
#include "run_program.h"

namespace {

// As linkers place it: in the headers, here at file offset (and RVA) 0x300.
constexpr std::uint32_t directory_at = 0x300;

struct BoundImage : ImageBuilder {
  BoundImage() { directory(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, directory_at, 0x40); }
  // An 8-byte record at `index` * 8 from the directory's start: a descriptor
  // (`count` forwarder references follow) or a forwarder reference (count 0).
  BoundImage& record(int index, std::uint32_t stamp, std::uint16_t name_offset, std::uint16_t count = 0) {
    put32(directory_at + 8 * index, stamp);
    put16(directory_at + 8 * index + 4, name_offset);
    put16(directory_at + 8 * index + 6, count);
    return *this;
  }
  // A module name at `offset` from the directory's start.
  BoundImage& name(std::uint16_t offset, const std::string& text) {
    put_text(directory_at + offset, text);
    return *this;
  }
};

void expect_bound_imports(const ImageBuilder& image, const std::string& expected) {
  const RunResult r = run_modsurvey({image.write()});
  EXPECT_EQ(report_part(r.out, "Bound Import Directory\n"), expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(BoundImports, ModulesWithAndWithoutForwarders) {
  BoundImage image;
  image.record(0, 0x40000000, 0x40, 0)
      .record(1, 0x3F000000, 0x50, 2)
      .record(2, 0x40000000, 0x60)
      .record(3, 0, 0x70)  // a forwarder's zero stamp does not end the walk
      .record(4, 0x3F000000, 0x40, 0)
      .record(5, 0, 0x50, 3);  // the end: its other fields are not looked at
  image.name(0x40, "KERNEL32.dll").name(0x50, "USER32.dll").name(0x60, "NTDLL.dll").name(0x70, "GDI32.dll");
  expect_bound_imports(image,
                       "   0 forwarder-DLLs from KERNEL32.dll of Sat Jan 10 13:37:04 2004\n"
                       "   2 forwarder-DLLs from USER32.dll of Mon Jun 30 09:16:48 2003\n"
                       "      NTDLL.dll of Sat Jan 10 13:37:04 2004\n"
                       "      GDI32.dll of Thu Jan  1 00:00:00 1970\n"
                       "   0 forwarder-DLLs from KERNEL32.dll of Mon Jun 30 09:16:48 2003\n");
}

TEST(BoundImports, FirstStampZeroPrintsNothing) {
  BoundImage image;
  image.record(0, 0, 0x40, 1).name(0x40, "unused.dll");
  expect_bound_imports(image, "");
}

// Name offsets count from the directory's start, not from the region: the
// same directory inside a section whose RVA and file offset differ.
TEST(BoundImports, NameOffsetsCountFromTheDirectory) {
  ImageBuilder image;
  image.section(".rdata", 0x1000, 0x200, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, 0x1010, 0x20);
  image.put32(0x410, 0x40000000).put16(0x414, 0x30).put16(0x416, 0);  // then a zero stamp at 0x418
  image.put_text(0x440, "right.dll");
  image.put_text(0x430, "wrong.dll");  // the region's base + 0x30
  const RunResult r = run_modsurvey({image.write()});
  EXPECT_EQ(report_part(r.out, "Bound Import Directory\n"),
            "   0 forwarder-DLLs from right.dll of Sat Jan 10 13:37:04 2004\n");
}

TEST(BoundImports, AllForwarderRecordsAreWalkedByCount) {
  BoundImage image;
  // Every record names "F", held in the Reserved field of the first forwarder.
  image.record(0, 0x40000000, 14, 0xFFFF);
  for (int i = 1; i <= 0xFFFF; ++i) image.record(i, static_cast<std::uint32_t>(i), 14, 'F');
  image.record(0x10000, 0, 0);
  const std::string expected = "   65535 forwarder-DLLs from F of Sat Jan 10 13:37:04 2004\n";
  const RunResult r = run_modsurvey({image.write()});
  const std::string part = report_part(r.out, "Bound Import Directory\n");
  ASSERT_EQ(part.compare(0, expected.size(), expected), 0) << part.substr(0, 200);
  EXPECT_EQ(std::count(part.begin(), part.end(), '\n'), 0x10000);
  const std::string last = "      F of Thu Jan  1 18:12:15 1970\n";  // stamp 65535
  ASSERT_GE(part.size(), last.size());
  EXPECT_EQ(part.substr(part.size() - last.size()), last);
}

TEST(BoundImports, ReadsThatLeaveTheViewEndTheReport) {
  const std::string inaccessible = "      !! data inaccessible!!\n";
  const std::string first_line = "   2 forwarder-DLLs from A of Sat Jan 10 13:37:04 2004\n";
  struct Case {
    const char* what;
    void (*build)(BoundImage&);
    std::string expected;
  };
  // Each image ends where the view's end cuts a record or a name.
  const Case cases[] = {
      {"no terminating descriptor",
       [](BoundImage& image) {
         // Each module has one forwarder whose Reserved field holds the
         // name both use: "A" at offset 14, "B" at offset 30.
         image.record(0, 0x40000000, 14, 1).record(1, 0x40000000, 14, 'A');
         image.record(2, 0x40000000, 30, 1).record(3, 0x40000000, 30, 'B');
         image.resize(directory_at + 32);
       },
       "   1 forwarder-DLLs from A of Sat Jan 10 13:37:04 2004\n"
       "      A of Sat Jan 10 13:37:04 2004\n"
       "   1 forwarder-DLLs from B of Sat Jan 10 13:37:04 2004\n"
       "      B of Sat Jan 10 13:37:04 2004\n" +
           inaccessible},
      {"descriptor cut by the end of the file",
       [](BoundImage& image) { image.resize(directory_at + 7); }, inaccessible},
      {"descriptor's name without its zero byte",
       [](BoundImage& image) {
         image.record(0, 0x40000000, 0x08, 0);
         image.resize(directory_at + 8);
         image.put(directory_at + 8, {'a', 'b'});
       },
       inaccessible},
      {"descriptor's name beyond the file",
       [](BoundImage& image) { image.record(0, 0x40000000, 0xFFFF, 0).resize(directory_at + 0x40); }, inaccessible},
      {"forwarder record cut by the end of the file",
       [](BoundImage& image) {
         image.record(0, 0x40000000, 14, 2).record(1, 0x40000000, 14, 'A').record(2, 0x40000000, 14);
         image.resize(directory_at + 20);
       },
       first_line + "      A of Sat Jan 10 13:37:04 2004\n" + inaccessible},
      {"forwarder's name without its zero byte",
       [](BoundImage& image) {
         image.record(0, 0x40000000, 0x20, 2).record(1, 0x40000000, 0x20).record(2, 0x40000000, 0x28);
         image.name(0x20, "A");
         image.resize(directory_at + 0x28);
         image.put(directory_at + 0x28, {'x', 'y', 'z'});
       },
       first_line + "      A of Sat Jan 10 13:37:04 2004\n" + inaccessible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoundImage image;
    c.build(image);
    expect_bound_imports(image, c.expected);
  }
}

}  // namespace
