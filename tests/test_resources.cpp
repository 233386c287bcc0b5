// SPDX-License-Identifier: MIT
// The resource tree report, end to end through modsurvey on crafted images.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"
#include "output.h"
#include "platform_names.h"
#include "report_part.h"
#include "run_program.h"

namespace {

// The resource directory lies at the start of ".rsrc", RVA 0x4000, whose raw
// data begins at file offset 0x400 and ends the file. All offsets below are
// counted from the resource base, as the tree counts them.
constexpr std::uint32_t rsrc_rva = 0x4000;
constexpr std::uint32_t rsrc_file = 0x400;
constexpr std::uint32_t subdirectory = 0x80000000u;  // bit 31 of OffsetToData
constexpr std::uint32_t named = 0x80000000u;         // bit 31 of Name

const std::string created_1970 = "created (GMT): Thu Jan  1 00:00:00 1970\n";
const std::string header_0_0 = "version: 0.0, " + created_1970;

struct ResourceImage : ImageBuilder {
  explicit ResourceImage(std::uint32_t raw_size = 0x400) {
    section(".rsrc", rsrc_rva, raw_size, rsrc_file, 0x40000040);
    directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, rsrc_rva, 1024);
  }
  // A directory with its entries {Name, OffsetToData}; all entries are
  // counted as id entries unless `named_count` says otherwise.
  ResourceImage& dir(std::uint32_t offset, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                     std::uint16_t named_count = 0) {
    put16(rsrc_file + offset + 12, named_count);
    put16(rsrc_file + offset + 14, static_cast<std::uint16_t>(entries.size() - named_count));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      put(rsrc_file + offset + 16 + 8 * i, le32({entries[i].first, entries[i].second}));
    }
    return *this;
  }
  ResourceImage& data(std::uint32_t offset, std::uint32_t rva, std::uint32_t size, std::uint32_t code_page = 0) {
    return static_cast<ResourceImage&>(put(rsrc_file + offset, le32({rva, size, code_page, 0})));
  }
  // An IMAGE_RESOURCE_DIR_STRING_U: Length, then the code units.
  ResourceImage& name(std::uint32_t offset, const std::u16string& text) {
    put16(rsrc_file + offset, static_cast<std::uint16_t>(text.size()));
    return static_cast<ResourceImage&>(put_utf16(rsrc_file + offset + 2, text));
  }
};

// Leading dots of each line stand for blanks, as in a layout drawing.
std::string undot(const std::string& text) {
  std::string out = text;
  bool line_start = true;
  for (char& c : out) {
    if (line_start && c == '.') {
      c = ' ';
      continue;
    }
    line_start = c == '\n';
  }
  return out;
}

// The resource report of a directory at the start of the section, from the
// line after the locator's announcement (its indentation included).
void expect_resources(const ImageBuilder& image, const std::string& expected) {
  const RunResult run = run_modsurvey({image.write()});
  EXPECT_EQ(report_part(run.out, "    at offset 0 (1024 bytes): Resource Directory\n"), platform_text(expected));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Resources, PrintsTheTreeDepthFirst) {
  // Two icons (1 in English, 2 neutral) and one resource of type 24.
  ResourceImage image;
  image.dir(0x00, {{3, subdirectory | 0x20}, {24, subdirectory | 0x70}})
      .dir(0x20, {{1, subdirectory | 0x40}, {2, subdirectory | 0x58}})
      .dir(0x40, {{0x409, 0xA0}})
      .dir(0x58, {{0, 0xB0}})
      .dir(0x70, {{1, subdirectory | 0x88}})
      .dir(0x88, {{0x409, 0xC0}})
      .data(0xA0, 0x3A0, 744)
      .data(0xB0, 0x688, 296)
      .data(0xC0, 0x7B0, 381);
  expect_resources(image,
                   undot("........version: 0.0, created (GMT): Thu Jan  1 00:00:00 1970\n"
                         "........icon, version: 0.0, created (GMT): Thu Jan  1 00:00:00 1970\n"
                         "............id: 0x1, version: 0.0, created (GMT): Thu Jan  1 00:00:00 1970\n"
                         "................id: 0x409, English (United States), 744 bytes from 0x3a0, codepage 0x0000\n"
                         "............id: 0x2, version: 0.0, created (GMT): Thu Jan  1 00:00:00 1970\n"
                         "................id: 0, neutral (neutral), 296 bytes from 0x688, codepage 0x0000\n"
                         "........unknown resource type 0x18, version: 0.0, created (GMT): Thu Jan  1 00:00:00 1970\n"
                         "............id: 0x1, version: 0.0, created (GMT): Thu Jan  1 00:00:00 1970\n"
                         "................id: 0x409, English (United States), 381 bytes from 0x7b0, codepage 0x0000\n"));
}

TEST(Resources, DirectoryInTheHeadersIsNotIndented) {
  ImageBuilder image;
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x300, 16);
  image.put(0x300, le32({0, 951782400, 0x00020001, 0}));
  const RunResult run = run_modsurvey({image.write()});
  EXPECT_EQ(report_part(run.out, "at offset 0x300 (16 bytes): Resource Directory\n"),
            "version: 1.2, created (GMT): Tue Feb 29 00:00:00 2000\n");
}

TEST(Resources, LabelsOfTopLevelAndLowerEntries) {
  // Every top-level entry leads to the same empty directory at 0x240; only
  // the named one leads to a directory with entries of its own.
  ResourceImage image;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> top;
  for (std::uint32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 13, 0, 15, 17, 24, 256, 0xFFFF}) {
    top.push_back({type, subdirectory | 0x240});
  }
  top.push_back({0x12340003, subdirectory | 0x240});  // only the low 16 bits are the type
  top.push_back({named | 0x280, subdirectory | 0x200});  // a name, not a type
  image.dir(0x000, top, 1)  // the split of the count does not decide which entries are named
      .dir(0x200, {{0, subdirectory | 0x240}, {0x7BCD1234u, subdirectory | 0x240}})
      .dir(0x240, {})
      .name(0x280, u"MAINICON");
  const std::string h = header_0_0;
  expect_resources(image, undot("........" + h +
                                "........cursor, " + h +
                                "........bitmap, " + h +
                                "........icon, " + h +
                                "........menu, " + h +
                                "........dialog, " + h +
                                "........string, " + h +
                                "........fontdir, " + h +
                                "........font, " + h +
                                "........accelerators, " + h +
                                "........RCdata, " + h +
                                "........message table, " + h +
                                "........group cursor, " + h +
                                "........group icon, " + h +
                                "........version info, " + h +
                                "........unknown resource type  0xd, " + h +
                                "........unknown resource type    0, " + h +
                                "........unknown resource type  0xf, " + h +
                                "........unknown resource type 0x11, " + h +
                                "........unknown resource type 0x18, " + h +
                                "........unknown resource type 0x100, " + h +
                                "........unknown resource type 0xffff, " + h +
                                "........icon, " + h +
                                "........name: \"MAINICON\", " + h +
                                "............id: 0, " + h +
                                "............id: 0x1234, " + h));
}

TEST(Resources, LeafLanguagesSizesAndCodePages) {
  ResourceImage image;
  struct Leaf {
    std::uint32_t name;
    std::uint32_t size, rva, code_page;
  };
  const Leaf leaves[] = {
      {0x0000, 16, 0x5000, 0},
      {0x0400, 16, 0x5000, 0},
      {0x0800, 16, 0x5000, 0},
      {0x0C00, 16, 0x5000, 0},
      {0x1000, 16, 0x5000, 0},  // primary language 0, sublanguage 4
      {0x0407, 16, 0x5000, 1252},
      {0x0009, 16, 0x5000, 0},     // a language without a country
      {0x0500, 16, 0x5000, 0},     // no language at all
      {0x7FFF0409u, 0x80000000u, 0, 0x12345},  // only the low 16 bits are the language
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (std::size_t i = 0; i < std::size(leaves); ++i) {
    entries.push_back({leaves[i].name, 0x200 + 16 * static_cast<std::uint32_t>(i)});
    image.data(0x200 + 16 * static_cast<std::uint32_t>(i), leaves[i].rva, leaves[i].size, leaves[i].code_page);
  }
  image.dir(0x00, {{6, subdirectory | 0x20}, {9, 0x300}})
      .dir(0x20, {{7, subdirectory | 0x40}})
      .dir(0x40, entries)
      .data(0x300, 0x6000, 1);
  expect_resources(image,
                   undot("........" + header_0_0 + "........string, " + header_0_0 + "............id: 0x7, " +
                         header_0_0 +
                         "................id: 0, neutral (neutral), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0x400, neutral (user default), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0x800, neutral (system default), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0xc00, neutral (unknown default), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0x1000, neutral (unknown default), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0x407, German (Germany), 16 bytes from 0x5000, codepage 0x04e4\n"
                         "................id: 0x9, English (?\?\?), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0x500, ?\?\? (?\?\?), 16 bytes from 0x5000, codepage 0x0000\n"
                         "................id: 0x409, English (United States), -2147483648 bytes from 0, "
                         "codepage 0x12345\n"
                         // A leaf at the top level: its type is its language.
                         "........accelerators, English (?\?\?), 1 bytes from 0x6000, codepage 0x0000\n"));
}

TEST(Resources, NamesAreWrittenAsUtf8WithinLengthBytes) {
  struct Case {
    std::u16string units;
    std::uint16_t length;  // as stored
    const char* printed;
  };
  const Case cases[] = {
      {u"", 0, ""},
      {u"ABC", 2, "AB"},
      {std::u16string(u"AB\0CD", 5), 5, "AB"},                               // a unit of 0 ends the name
      {u"caf\u00E9", 4, "caf"},                             // the last character needs 2 bytes, 1 is left
      {u"\u00E9a", 3, "\u00E9a"},                         // é in 2 bytes, then a
      {u"a\u20AC\u20AC", 3, "a"},                           // € needs 3 bytes: no room after a
      {u"\u20ACxy", 3, "\xE2\x82\xAC"},                     // € fills the limit
      {u"x\xD83D\xDE00y", 4, "x??y"},                        // each surrogate is '?'
  };
  ResourceImage image;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  std::string expected = "........" + header_0_0;
  std::uint32_t at = 0x100;
  for (const Case& c : cases) {
    entries.push_back({named | at, subdirectory | 0x80});
    image.put16(rsrc_file + at, c.length);
    image.put_utf16(rsrc_file + at + 2, c.units);
    at += 0x20;
    expected += "........name: \"" + std::string(c.printed) + "\", " + header_0_0;
  }
  image.dir(0x00, entries).dir(0x80, {});
  expect_resources(image, undot(expected));
}

TEST(Resources, UnreadablePartsAreReplacedByTheFailureText) {
  // The file ends 0x400 bytes after the base.
  ResourceImage image;
  image.dir(0x000, {{3, subdirectory | 0x3F8},            // a directory of which 8 bytes are in the view
                    {4, subdirectory | 0x3E8},            // a directory whose entries run off the view
                    {named | 0x7FFFFFF0u, 0x300},         // a name beyond the view
                    {named | 0x3D0, subdirectory | 0x80},  // a name whose units run off the view: not walked
                    {5, 0x3F8},                           // a data entry of which 8 bytes are in the view
                    {6, subdirectory | 0x80}})            // the walk goes on
      .dir(0x080, {{0x409, 0x300}})
      .data(0x300, 0x7000, 2)
      .name(0x3D0, u"X");
  image.put16(rsrc_file + 0x3D0, 100);
  // Three entries announced at 0x3E8, of which only the first lies in the view.
  image.put16(rsrc_file + 0x3E8 + 14, 3).put(rsrc_file + 0x3F8, le32({9, 0x300}));
  expect_resources(image,
                   undot("........" + header_0_0 +
                         "........icon, !! data inaccessible!!\n"
                         "........menu, " + header_0_0 +
                         "............id: 0x9, English (?\?\?), 2 bytes from 0x7000, codepage 0x0000\n"
                         "............!! data inaccessible!!\n"
                         "........!! data inaccessible!!\n"
                         "........!! data inaccessible!!\n"
                         "........!! data inaccessible!!\n"
                         "........string, " + header_0_0 +
                         "............id: 0x409, English (United States), 2 bytes from 0x7000, codepage 0x0000\n"));
}

TEST(Resources, TopLevelDirectoryThatFailsTheProbe) {
  ResourceImage image;
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, rsrc_rva + 0x3F8, 1024);
  const RunResult run = run_modsurvey({image.write()});
  EXPECT_EQ(report_part(run.out, "    at offset 0x3f8 (1024 bytes): Resource Directory\n"),
            "        !! data inaccessible!!\n");
}

TEST(Resources, LoopsAreCutAndTheWalkGoesOn) {
  ResourceImage image;
  image.dir(0x00, {{3, subdirectory | 0x30}, {4, subdirectory | 0x00}, {5, subdirectory | 0x70}})
      .dir(0x30, {{1, subdirectory | 0x50}, {2, subdirectory | 0x30}})
      .dir(0x50, {{7, subdirectory | 0x00}, {8, subdirectory | 0x70}})
      .dir(0x70, {{0x409, 0x90}})
      .data(0x90, 0x9000, 4);
  expect_resources(image,
                   undot("........" + header_0_0 +
                         "........icon, " + header_0_0 +
                         "............id: 0x1, " + header_0_0 +
                         "................id: 0x7, !! resource directory loop!!\n"
                         // Shared, but not on the path: walked again.
                         "................id: 0x8, " + header_0_0 +
                         "....................id: 0x409, English (United States), 4 bytes from 0x9000, codepage 0x0000\n"
                         "............id: 0x2, !! resource directory loop!!\n"
                         "........menu, !! resource directory loop!!\n"
                         "........dialog, " + header_0_0 +
                         "............id: 0x409, English (United States), 4 bytes from 0x9000, codepage 0x0000\n"));
}

TEST(Resources, SharedSubdirectoriesCannotBlowUpTheWalk) {
  // 48 levels, each directory with two entries that both lead to the next:
  // 2^48 paths through a file of about 2 KB. The file's budget cuts the report.
  ResourceImage image(0x800);
  constexpr std::uint32_t levels = 48;
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint32_t next = subdirectory | (32 * (level + 1));
    image.dir(32 * level, {{1, next}, {2, next}});
  }
  image.dir(32 * levels, {});
  const std::string path = image.write();
  const RunResult run = run_modsurvey({path});
  const std::string report =
      report_part(run.out, "    at offset 0 (1024 bytes): Resource Directory\n", "\nno such end");
  EXPECT_EQ(run.status, 255);
  EXPECT_LE(run.out.size(), report_budget(read_file(path).size()) + 200);
  EXPECT_EQ(report.substr(0, 200), undot("........" + header_0_0 + "........cursor, " + header_0_0 +
                                         "............id: 0x1, " + header_0_0 + "................id: 0x1, " +
                                         header_0_0)
                                       .substr(0, 200));
  // The cut line ends the report on a line of its own, and the version
  // information is not reached.
  const std::string end = std::string("\n") + report_cut_text + "\n";
  ASSERT_GE(report.size(), end.size());
  EXPECT_EQ(report.substr(report.size() - end.size()), end);
  EXPECT_EQ(run.out.find("Version Info:"), std::string::npos);
}

TEST(Resources, DeepTreeOfASmallFileIsWalkedToTheBottom) {
  // 200 nested directories, then a leaf: every level is printed, four blanks
  // deeper than the one above it.
  ResourceImage image(0x2000);
  constexpr std::uint32_t levels = 200;
  for (std::uint32_t level = 0; level < levels; ++level) {
    image.dir(24 * level, {{1, subdirectory | (24 * (level + 1))}});
  }
  image.dir(24 * levels, {{0x409, 24 * levels + 24}});
  image.data(24 * levels + 24, 0x5000, 16, 0);
  const RunResult run = run_modsurvey({image.write()});
  const std::string report = report_part(run.out, "    at offset 0 (1024 bytes): Resource Directory\n");
  EXPECT_EQ(report.find("inaccessible"), std::string::npos);
  const std::string leaf = std::string(8 + 4 * levels, ' ') +
                           "id: 0x409, English (United States), 16 bytes from 0x5000, codepage 0x0000\n";
  ASSERT_GE(report.size(), leaf.size());
  EXPECT_EQ(report.substr(report.size() - leaf.size()), platform_text(leaf));
}

TEST(Resources, DeepChainsAreWalkedToTheBottom) {
  // A chain of 2,500 nested directories, then a leaf, in a file of 64 KiB:
  // no depth cap, and no stack that the depth could exhaust (the environment
  // cases run such a chain with a small stack). Its 13 MB of indentation stay
  // inside the file's budget.
  ResourceImage image(0x10000);
  constexpr std::uint32_t levels = 2500;
  for (std::uint32_t level = 0; level < levels; ++level) {
    image.dir(24 * level, {{1, subdirectory | (24 * (level + 1))}});
  }
  image.dir(24 * levels, {{0x409, 24 * levels + 24}});
  image.data(24 * levels + 24, 0x5000, 16, 0);
  const RunResult run = run_modsurvey({image.write()});
  const std::string report = report_part(run.out, "    at offset 0 (1024 bytes): Resource Directory\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(report.find("!!"), std::string::npos);
  const std::string leaf = std::string(8 + 4 * levels, ' ') +
                           "id: 0x409, English (United States), 16 bytes from 0x5000, codepage 0x0000\n";
  ASSERT_GE(report.size(), leaf.size());
  EXPECT_EQ(report.substr(report.size() - leaf.size()), leaf);
}

// The "resources" member of the JSON report, as written.
std::string json_resources(const std::string& json) {
  const std::size_t start = json.find("\"resources\":{\"directory\"");
  if (start == std::string::npos) return "";
  // Up to the brace that closes the object, outside strings.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = start + 12; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return json.substr(start, i + 1 - start);
    }
  }
  return "";
}

TEST(Resources, JsonOfLeavesInEveryPlaceOfTheTree) {
  // Leaves at the top level, under a type, under a name and deeper than
  // the format's three levels; a leaf of a directory after the leaves of
  // its subdirectory; names with characters to escape, a name too long to
  // be written with the leaf at once, and languages known, unknown and
  // neutral, some of them again.
  ResourceImage image(0x1000);
  image.dir(0x000, {{named | 0x800, subdirectory | 0x100}, {3, 0x700}, {0x77, subdirectory | 0x200}}, 1);
  image.dir(0x100, {{1, subdirectory | 0x140}, {2, 0x710}});
  image.dir(0x140, {{named | 0x820, 0x790}, {0x409, 0x720}, {0x809, 0x730}, {0, 0x740}, {0x400, 0x750},
                    {0x7FF, 0x760}, {0x409, 0x720}},
            1);
  image.dir(0x200, {{named | 0x900, subdirectory | 0x240}, {6, subdirectory | 0x280}}, 1);
  image.dir(0x240, {{0x407, 0x770}});
  image.dir(0x280, {{named | 0x840, subdirectory | 0x2C0}}, 1);
  image.dir(0x2C0, {{0x409, subdirectory | 0x300}});
  image.dir(0x300, {{0x40C, 0x780}});
  for (std::uint32_t i = 0; i < 10; ++i) image.data(0x700 + 16 * i, 0x5000 + 0x10 * i, 16 + i, 1252);
  image.name(0x800, u"Q\"\\\n\u00E9").name(0x820, u"lang").name(0x840, u"x\xD800");
  image.name(0x900, std::u16string(600, u'\u4E2D'));  // 1800 bytes of UTF-8
  std::string long_name;
  for (int i = 0; i < 600; ++i) long_name += "\xE4\xB8\xAD";
  const std::string header =
      R"("directory":{"Characteristics":0,"TimeDateStamp":0,"time_date_stamp_utc":"1970-01-01T00:00:00Z","MajorVersion":0,"MinorVersion":0,)";
  const std::string quoted = R"("NameString":"Q\"\\\n)" "\xC3\xA9\"";  // é as it is
  const std::string expected =
      R"("resources":{)" + header + R"("NumberOfNamedEntries":1,"NumberOfIdEntries":2},"entries":[)"
      R"({"depth":1,"Name":2147485696,"OffsetToData":2147483904,)" + quoted + "," + header +
      R"("NumberOfNamedEntries":0,"NumberOfIdEntries":2}},)"
      R"({"depth":2,"Name":1,"OffsetToData":2147483968,"id":1,)" + header +
      R"("NumberOfNamedEntries":1,"NumberOfIdEntries":6}},)"
      R"({"depth":3,"Name":2147485728,"OffsetToData":1936,"NameString":"lang","data":{"OffsetToData":20624,"Size":25,"CodePage":1252,"Reserved":0,"language":"Urdu","country":"India"},"path":[{)" + quoted + R"(},{"id":1},{"NameString":"lang"}]},)"
      R"({"depth":3,"Name":1033,"OffsetToData":1824,"id":1033,"data":{"OffsetToData":20512,"Size":18,"CodePage":1252,"Reserved":0,"language":"English","country":"United States"},"path":[{)" + quoted + R"(},{"id":1},{"id":1033}]},)"
      R"({"depth":3,"Name":2057,"OffsetToData":1840,"id":2057,"data":{"OffsetToData":20528,"Size":19,"CodePage":1252,"Reserved":0,"language":"English","country":"United Kingdom"},"path":[{)" + quoted + R"(},{"id":1},{"id":2057}]},)"
      R"({"depth":3,"Name":0,"OffsetToData":1856,"id":0,"data":{"OffsetToData":20544,"Size":20,"CodePage":1252,"Reserved":0,"language":"neutral","country":"neutral"},"path":[{)" + quoted + R"(},{"id":1},{"id":0}]},)"
      R"({"depth":3,"Name":1024,"OffsetToData":1872,"id":1024,"data":{"OffsetToData":20560,"Size":21,"CodePage":1252,"Reserved":0,"language":"neutral","country":"user default"},"path":[{)" + quoted + R"(},{"id":1},{"id":1024}]},)"
      R"({"depth":3,"Name":2047,"OffsetToData":1888,"id":2047,"data":{"OffsetToData":20576,"Size":22,"CodePage":1252,"Reserved":0,"language":"???","country":"???"},"path":[{)" + quoted + R"(},{"id":1},{"id":2047}]},)"
      R"({"depth":3,"Name":1033,"OffsetToData":1824,"id":1033,"data":{"OffsetToData":20512,"Size":18,"CodePage":1252,"Reserved":0,"language":"English","country":"United States"},"path":[{)" + quoted + R"(},{"id":1},{"id":1033}]},)"
      R"({"depth":2,"Name":2,"OffsetToData":1808,"id":2,"data":{"OffsetToData":20496,"Size":17,"CodePage":1252,"Reserved":0,)" + platform_leaf_members(2, R"("language":"Bulgarian","country":"???")") + R"(},"path":[{)" + quoted + R"(},{"id":2}]},)"
      R"({"depth":1,"Name":3,"OffsetToData":1792,"id":3,"type_name":"icon","data":{"OffsetToData":20480,"Size":16,"CodePage":1252,"Reserved":0,)" + platform_leaf_members(3, R"("language":"Catalan","country":"???")") + R"(},"path":[{"id":3,"type_name":"icon"}]},)"
      R"({"depth":1,"Name":119,"OffsetToData":2147484160,"id":119,"type_name":null,)" + header +
      R"("NumberOfNamedEntries":1,"NumberOfIdEntries":1}},)"
      R"({"depth":2,"Name":2147485952,"OffsetToData":2147484224,"NameString":")" + long_name + R"(",)" + header +
      R"("NumberOfNamedEntries":0,"NumberOfIdEntries":1}},)"
      R"({"depth":3,"Name":1031,"OffsetToData":1904,"id":1031,"data":{"OffsetToData":20592,"Size":23,"CodePage":1252,"Reserved":0,"language":"German","country":"Germany"},"path":[{"id":119,"type_name":null},{"NameString":")" + long_name + R"("},{"id":1031}]},)"
      R"({"depth":2,"Name":6,"OffsetToData":2147484288,"id":6,)" + header +
      R"("NumberOfNamedEntries":1,"NumberOfIdEntries":0}},)"
      R"({"depth":3,"Name":2147485760,"OffsetToData":2147484352,"NameString":"x?",)" + header +
      R"("NumberOfNamedEntries":0,"NumberOfIdEntries":1}},)"
      R"({"depth":4,"Name":1033,"OffsetToData":2147484416,"id":1033,)" + header +
      R"("NumberOfNamedEntries":0,"NumberOfIdEntries":1}},)"
      R"({"depth":5,"Name":1036,"OffsetToData":1920,"id":1036,"data":{"OffsetToData":20608,"Size":24,"CodePage":1252,"Reserved":0,"language":"French","country":"France"}}]})";
  const RunResult run = run_modsurvey({"--json", image.write()});
  EXPECT_EQ(json_resources(run.out), expected);
  EXPECT_EQ(run.status, 0);
}

}  // namespace
