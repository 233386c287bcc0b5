// SPDX-License-Identifier: MIT
// The import directory report, end to end through modsurvey on crafted images.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "report_part.h"
#include "run_program.h"

namespace {

// The import directory lies at the start of ".idata", RVA 0x1000, whose raw
// data is file offsets 0x400 to 0x800 (ImportImage).
constexpr std::uint32_t idata_rva = ImportImage::idata_rva;
constexpr std::uint32_t idata_file = 0x400;

struct Report {
  std::string imports;
  RunResult run;
};

// `end` ends the import report's text: by default the version part that
// follows the last section.
Report run_on(const ImageBuilder& image, const std::string& end) {
  Report r;
  r.run = run_modsurvey({image.write()});
  r.imports = report_part(r.run.out, "Import Directory\n", end);
  return r;
}

void expect_imports(const ImageBuilder& image, const std::string& expected,
                    const std::string& end = "\nVersion Info:") {
  const Report r = run_on(image, end);
  EXPECT_EQ(r.imports, expected);
  EXPECT_EQ(r.run.err, "");
  EXPECT_EQ(r.run.status, 0);
}

TEST(Imports, ListsUnboundNewStyleAndOldStyleModules) {
  ImportImage image;
  // KERNEL32's address table lies far outside the view: it is never read,
  // since an unbound module shows no addresses.
  image.descriptor(0, 0x1100, 0, 0, 0x1300, 0x7FF00000u)
      .descriptor(1, 0x1180, 0xFFFFFFFFu, 0, 0x1310, 0x11A0)
      .descriptor(2, 0x11C0, 0x40000000, 2, 0x1320, 0x11E0);
  image.rva_text(0x1300, "KERNEL32.dll").rva_text(0x1310, "NEWSTYLE.dll").rva_text(0x1320, "OLDSTYLE.dll");

  // Unbound: by name, by ordinal (bits 16 to 30 ignored), a name cut at 50.
  image.rva_put(0x1100, le32({0x1200, 0x80000010u, 0x80FF0007u, 0x1220, 0}));
  image.hint_name(0x1200, 0x1F3, "GetProcAddress");
  image.hint_name(0x1220, 0, std::string(45, 'a') + "BCDEFGHIJK");

  // New style: every entry shows its bound address, including index 0 and
  // an address of 0.
  image.rva_put(0x1180, le32({0x1260, 0x80000002u, 0}));
  image.hint_name(0x1260, 5, "Alpha");
  image.rva_put(0x11A0, le32({0x7C801000u, 0}));

  // Old style with ForwarderChain 2: entry 2 holds 4, entry 4 ends the chain.
  image.rva_put(0x11C0, le32({0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u, 0x80000005u, 0x80000006u, 0}));
  image.rva_put(0x11E0, le32({0x10001000u, 0, 4, 0x10004000u, 0xFFFFFFFFu, 0x10006000u}));

  expect_imports(image,
                 "\n      from \"KERNEL32.dll\":\n"
                 "      not bound\n"
                 "      name table at 0x1100, address table at 0x7ff00000\n"
                 "        hint name\n"
                 "        ---- ----\n"
                 "         499 GetProcAddress      \n"
                 "          16 <ordinal>           \n"
                 "           7 <ordinal>           \n"
                 "           0 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaBCDEF\n"
                 "\n      from \"NEWSTYLE.dll\":\n"
                 "      bound, new style\n"
                 "      name table at 0x1180, address table at 0x11a0\n"
                 "        hint name\n"
                 "        ---- ----\n"
                 "           5 Alpha                 0x7c801000\n"
                 "           2 <ordinal>                      0\n"
                 "\n      from \"OLDSTYLE.dll\":\n"
                 "      bound (old style) to Sat Jan 10 13:37:04 2004\n"
                 "      name table at 0x11c0, address table at 0x11e0\n"
                 "        hint name\n"
                 "        ---- ----\n"
                 "           1 <ordinal>             0x10001000\n"
                 "           2 <ordinal>                      0\n"
                 "           3 <ordinal>               --> forward\n"
                 "           4 <ordinal>             0x10004000\n"
                 "           5 <ordinal>               --> forward\n"
                 "           6 <ordinal>             0x10006000\n");
}

TEST(Imports, MissingNameTableListsTheAddressTableWithoutAddresses) {
  ImportImage image;
  image.descriptor(0, 0, 0x40000000, 0, 0x1300, 0x1140);
  image.rva_text(0x1300, "borland.dll");
  image.rva_put(0x1140, le32({0x1200, 0x80000003u, 0}));
  image.hint_name(0x1200, 1, "Init");
  expect_imports(image,
                 "\n      from \"borland.dll\":\n"
                 "      bound (old style) to Sat Jan 10 13:37:04 2004\n"
                 "      name table at 0, address table at 0x1140\n"
                 "      (hint table missing, probably Borland bug)\n"
                 "        hint name\n"
                 "        ---- ----\n"
                 "           1 Init                \n"
                 "           3 <ordinal>           \n");
}

TEST(Imports, ForwarderChainPointingBackEndsTheChain) {
  ImportImage image;
  image.descriptor(0, 0x1100, 1, 1, 0x1300, 0x1140);
  image.rva_text(0x1300, "a.dll");
  image.rva_put(0x1100, le32({0x80000001u, 0x80000002u, 0x80000003u, 0}));
  image.rva_put(0x1140, le32({0x11, 0, 0x33}));  // entry 1 sends the chain back to 0
  expect_imports(image,
                 "\n      from \"a.dll\":\n"
                 "      bound (old style) to Thu Jan  1 00:00:01 1970\n"
                 "      name table at 0x1100, address table at 0x1140\n"
                 "        hint name\n"
                 "        ---- ----\n"
                 "           1 <ordinal>                   0x11\n"
                 "           2 <ordinal>               --> forward\n"
                 "           3 <ordinal>                   0x33\n");
}

TEST(Imports, ZeroNameEndsTheWalkWhateverTheOtherFieldsHold) {
  ImportImage image;
  image.descriptor(0, 0x1100, 0xFFFFFFFFu, 7, 0, 0x1140);
  image.rva_put(0x1100, le32({0x80000001u, 0}));
  expect_imports(image, "");
}

// Addresses are translated through the region that holds the directory, even
// when they belong to another section.
TEST(Imports, AddressesOutsideTheRegionGoThroughItsTranslation) {
  ImportImage image;
  image.section(".rdata", 0x2000, 0x200, 0x800, 0x40000040);
  image.rva_text(0x2000, "right-place.dll");
  image.put_text(idata_file + (0x2000 - idata_rva), "idata-view.dll");  // file offset 0x1400
  image.descriptor(0, 0x1100, 0, 0, 0x2000, 0x1100);
  // Below the region: RVA 0xC00 lands 0x400 bytes before .idata's raw data,
  // at the file's first byte.
  image.descriptor(1, 0x1100, 0, 0, 0x0C00, 0x1100);
  image.rva_put(0x1100, le32({0x80000009u, 0}));
  const std::string functions =
      "      not bound\n"
      "      name table at 0x1100, address table at 0x1100\n"
      "        hint name\n"
      "        ---- ----\n"
      "           9 <ordinal>           \n";
  expect_imports(image, "\n      from \"idata-view.dll\":\n" + functions + "\n      from \"MZ\":\n" + functions,
                 "\n\".rdata\"");
}

// One new-style module "m.dll" whose name table at 0x1100 holds one named
// import; each failure case below breaks one read of it.
void one_named_import(ImportImage& image) {
  image.descriptor(0, 0x1100, 0xFFFFFFFFu, 0, 0x1300, 0x1140);
  image.rva_text(0x1300, "m.dll");
  image.rva_put(0x1100, le32({0x1200, 0}));
  image.hint_name(0x1200, 3, "Fn");
  image.rva_put(0x1140, le32({0x77001234u, 0}));
}

constexpr const char* module_head =
    "\n      from \"m.dll\":\n"
    "      bound, new style\n"
    "      name table at 0x1100, address table at 0x1140\n"
    "        hint name\n"
    "        ---- ----\n";

// Each read that would leave the view ends the report with the failure text,
// after everything that was already printed.
TEST(Imports, ReadsThatLeaveTheViewEndTheReport) {
  struct Case {
    const char* what;
    void (*build)(ImportImage&);
    std::string expected;
  };
  const std::string inaccessible = "      !! data inaccessible!!\n";
  const Case cases[] = {
      {"first descriptor cut by the end of the file",
       [](ImportImage& image) { image.resize(idata_file + 19); }, inaccessible},
      {"second descriptor cut by the end of the file",
       [](ImportImage& image) {
         // The module name and the empty name table lie in the bytes of the
         // second descriptor, which the end of the file cuts.
         image.descriptor(0, 0x1018, 0, 0, 0x1014, 0x1018);
         image.rva_put(0x1014, {'x', 0, 0, 0, 0, 0, 0, 0});
         image.resize(idata_file + 39);
       },
       "\n      from \"x\":\n"
       "      not bound\n"
       "      name table at 0x1018, address table at 0x1018\n"
       "        hint name\n"
       "        ---- ----\n" +
           inaccessible},
      {"module name without its zero byte",
       [](ImportImage& image) {
         image.descriptor(0, 0x1100, 0, 0, 0x13FC, 0x1100);
         image.rva_put(0x13FC, {'a', 'b', 'c', 'd'});
       },
       inaccessible},
      {"module name before the view",
       [](ImportImage& image) { image.descriptor(0, 0x1100, 0, 0, 0x0BFF, 0x1100); }, inaccessible},
      {"module name far outside the view",
       [](ImportImage& image) { image.descriptor(0, 0x1100, 0, 0, 0x80000000u, 0x1100); }, inaccessible},
      {"name table without its zero entry",
       [](ImportImage& image) {
         one_named_import(image);
         image.descriptor(0, 0x13F8, 0xFFFFFFFFu, 0, 0x1300, 0x1140);
         image.rva_put(0x13F8, le32({0x80000001u, 0x80000002u}));
         image.rva_put(0x1140, le32({0x11, 0x22, 0x33}));
       },
       "\n      from \"m.dll\":\n"
       "      bound, new style\n"
       "      name table at 0x13f8, address table at 0x1140\n"
       "        hint name\n"
       "        ---- ----\n"
       "           1 <ordinal>                   0x11\n"
       "           2 <ordinal>                   0x22\n" +
           inaccessible},
      {"hint/name record outside the view",
       [](ImportImage& image) {
         one_named_import(image);
         image.rva_put(0x1100, le32({0x80000001u, 0x00FF0000u, 0}));
       },
       std::string(module_head) + "           1 <ordinal>             0x77001234\n" + inaccessible},
      {"hint readable, name without its zero byte",
       [](ImportImage& image) {
         one_named_import(image);
         image.rva_put(0x1100, le32({0x13F0, 0}));
         image.rva_put(0x13F0, std::vector<std::uint8_t>(16, 'n'));
       },
       std::string(module_head) + inaccessible},
      {"address table entry outside the view: the name is already printed",
       [](ImportImage& image) {
         one_named_import(image);
         image.descriptor(0, 0x1100, 0xFFFFFFFFu, 0, 0x1300, 0x00F00000u);
       },
       "\n      from \"m.dll\":\n"
       "      bound, new style\n"
       "      name table at 0x1100, address table at 0xf00000\n"
       "        hint name\n"
       "        ---- ----\n"
       "           3 Fn                  \n" +
           inaccessible},
      {"forwarded entry whose chain link is outside the view",
       [](ImportImage& image) {
         one_named_import(image);
         image.descriptor(0, 0x1100, 5, 0, 0x1300, 0x00F00000u);
       },
       "\n      from \"m.dll\":\n"
       "      bound (old style) to Thu Jan  1 00:00:05 1970\n"
       "      name table at 0x1100, address table at 0xf00000\n"
       "        hint name\n"
       "        ---- ----\n"
       "           3 Fn                      --> forward\n" +
           inaccessible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportImage image;
    c.build(image);
    expect_imports(image, c.expected);
  }
}

// A function name is read only as far as it is printed: 50 characters at the
// very end of the view are enough, 49 without a zero byte are not.
TEST(Imports, FunctionNameLimitAtTheEndOfTheView) {
  for (const int length : {50, 49}) {
    SCOPED_TRACE(length);
    ImportImage image;
    image.descriptor(0, 0x1080, 0, 0, 0x1040, 0x1080);
    image.rva_text(0x1040, "m.dll");
    image.rva_put(0x1080, le32({0x1200, 0}));
    image.resize(idata_file + 0x200 + 2 + length);  // the record ends the file
    image.rva16(0x1200, 9);
    image.rva_put(0x1202, std::vector<std::uint8_t>(length, 'z'));
    const std::string head =
        "\n      from \"m.dll\":\n"
        "      not bound\n"
        "      name table at 0x1080, address table at 0x1080\n"
        "        hint name\n"
        "        ---- ----\n";
    expect_imports(image, length == 50 ? head + "           9 " + std::string(50, 'z') + "\n"
                                       : head + "      !! data inaccessible!!\n");
  }
}

}  // namespace
