// SPDX-License-Identifier: MIT
// The resource tree walk and the version information walks in the process:
// the records they hand out, pinned apart from any text, on trees whose
// paths, names and damage change what is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image_builder.h"
#include "image_view.h"
#include "memory_mark.h"
#include "resource_walk.h"
#include "version_block_builder.h"
#include "version_walk.h"

namespace {

// Plain lowercase hex with no prefix or padding, so 16 becomes "10" and 0x409 becomes "409" in the
// expected logs. Eight digits and the terminator fit the buffer with room to spare.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The quotes keep a name apart from an id: an entry named 10 would log as "10" in quotes, while id
// 16 logs as bare 10.
std::string label_text(const ResourceLabel& label) {
  return label.named ? "\"" + std::string(label.name) + "\"" : hex(label.id());
}

// The records as one line each; a leaf's line with its path.
struct ResourceRecorder final : ResourceVisitor {
  std::string log;
  void directory(const ResourceDirectoryRecord& d) override {
    log += "directory " + std::to_string(d.depth) + " entries " +
           std::to_string(d.NumberOfNamedEntries + d.NumberOfIdEntries) + "\n";
  }
  void directory_unreadable() override { log += "directory unreadable\n"; }
  void entry(const ResourceEntryRecord& e) override {
    // The depth gives the indentation, so an entry of directory 0 gets one space. The line is
    // logged before whatever its subdirectory brings, which is why "loop" and "directory
    // unreadable" follow the entry that led to them.
    log += std::string(e.depth, ' ') + label_text(e.label);
    if (!e.subdirectory) {
      log += " leaf " + hex(e.data.OffsetToData) + " path";
      // The path holds only the entries above the leaf; the leaf's own label is already at the
      // start of the line. A leaf right under the top level therefore ends in a bare "path".
      for (std::size_t i = 0; i < e.path->size(); ++i) log += " " + label_text((*e.path)[i]);
    }
    log += "\n";
  }
  void entry_unreadable(std::uint32_t depth, int) override { log += std::string(depth, ' ') + "unreadable\n"; }
  void loop() override { log += "loop\n"; }
  void out_of_memory() override { log += "out of memory\n"; }
};

constexpr std::uint32_t sub = 0x80000000u;    // bit 31 of OffsetToData
constexpr std::uint32_t named = 0x80000000u;  // bit 31 of Name

// A resource tree at file offset 0x400 (offsets below from there).
struct Tree {
  ImageBuilder image;
  Tree() { image.section(".rsrc", 0x1000, 0x400, 0x400, 0x40000040); }
  // Writes a 16-byte directory header, of which only the two counts at 12 and 14 are set, then 8
  // bytes for each entry. Named entries must come first in the list, and `names` must not exceed
  // its length or the id count wraps around.
  Tree& dir(std::uint32_t at, std::vector<std::pair<std::uint32_t, std::uint32_t>> entries, std::uint16_t names = 0) {
    image.put16(0x400 + at + 12, names).put16(0x400 + at + 14, static_cast<std::uint16_t>(entries.size() - names));
    for (std::size_t i = 0; i < entries.size(); ++i)
      image.put(0x400 + at + 16 + 8 * i, le32({entries[i].first, entries[i].second}));
    return *this;
  }
  // A data entry is four 32-bit values: RVA, size, code page and reserved. The walk only records
  // the RVA, so each leaf gets its own to be recognised by in the log.
  Tree& leaf(std::uint32_t at, std::uint32_t rva) {
    image.put(0x400 + at, le32({rva, 4, 0, 0}));
    return *this;
  }
  // A resource name starts with its length in 16-bit units, not bytes, and the text follows
  // directly.
  Tree& name(std::uint32_t at, const std::u16string& text) {
    image.put16(0x400 + at, static_cast<std::uint16_t>(text.size())).put_utf16(0x400 + at + 2, text);
    return *this;
  }
  std::string walk() {
    // The view points into the image's own bytes, so it is registered only once the tree is
    // complete and dropped before returning. Its size is what makes a record beyond the end
    // unreadable.
    register_view(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()));
    ResourceRecorder recorder;
    const std::uint8_t* base = image.bytes.data() + 0x400;
    walk_resources(8, base, base, true, recorder);
    register_view(nullptr, 0);
    return recorder.log;
  }
};

TEST(ResourceWalk, LeavesCarryThePathOfTheirEntries) {
  // Type 16 > name "Ab" + lone surrogate + "c" (and a zero unit that ends
  // it) > 0x409; type 3 > id 1 > {0, a loop back to the type's directory},
  // id 2 > a leaf one level up; then a leaf right under the top level.
  Tree tree;
  // Entry 7 at 0xB0 leads back to 0x60 while that directory is still being walked, so it ends in
  // "loop". Id 2 then logs path "3" alone: the label of id 1 has left the path with its directory.
  // The literal of the name is split so that the hex escape does not take in the "c", and the lone
  // surrogate is logged as "?".
  tree.dir(0x000, {{16, sub | 0x40}, {3, sub | 0x60}, {24, 0x200}})
      .dir(0x040, {{named | 0x180, sub | 0x90}}, 1)
      .dir(0x060, {{1, sub | 0xB0}, {2, 0x210}})
      .dir(0x090, {{0x409, 0x220}})
      .dir(0x0B0, {{0, 0x230}, {7, sub | 0x60}})
      .name(0x180, u"Ab\xD800" u"c\0z")
      .leaf(0x200, 0x7000).leaf(0x210, 0x7010).leaf(0x220, 0x7020).leaf(0x230, 0x7030);
  EXPECT_EQ(tree.walk(),
            "directory 0 entries 3\n"
            " 10\n"
            "directory 1 entries 1\n"
            "  \"Ab?c\"\n"
            "directory 2 entries 1\n"
            "   409 leaf 7020 path 10 \"Ab?c\"\n"
            " 3\n"
            "directory 1 entries 2\n"
            "  1\n"
            "directory 2 entries 2\n"
            "   0 leaf 7030 path 3 1\n"
            "   7\n"
            "loop\n"
            "  2 leaf 7010 path 3\n"
            " 18 leaf 7000 path\n");
}

TEST(ResourceWalk, UnreadableEntriesAndDirectories) {
  Tree tree;
  // The tree's room ends at 0x400, so 0x3F8 leaves 8 bytes where a directory header or a data
  // entry needs 16. The first entry's leaf is good, but its name lies far outside, and bit 31
  // marks it as named although the header counts no names. Entry 6 proves that the walk goes on
  // after each failure.
  tree.dir(0x000, {{named | 0x7FFFFFF0u, 0x200}, {4, sub | 0x3F8}, {5, 0x3F8}, {6, sub | 0x80}})
      .dir(0x080, {{1, 0x200}})
      .leaf(0x200, 0x7000);
  EXPECT_EQ(tree.walk(),
            "directory 0 entries 4\n"
            " unreadable\n"
            " 4\n"
            "directory unreadable\n"
            " unreadable\n"
            " 6\n"
            "directory 1 entries 1\n"
            "  1 leaf 7000 path 6\n");
  Tree outside;
  // Half of the top directory's header remains, so not even its counts are reported.
  outside.image.resize(0x400 + 8);
  EXPECT_EQ(outside.walk(), "directory unreadable\n");
}

// The listing's records as one line each.
struct ListingRecorder final : VersionListingVisitor {
  std::string log;
  void resource(const VersionResourceRecord& r) override {
    log += "resource " + hex(r.Name) + " " + hex(r.language) + "\n";
  }
  // One field stands for the whole record: 10002 is version 1.2, major number in the high word and
  // minor in the low one.
  void fixed(const VersionFixedRecord& f) override { log += "  fixed " + hex(f.dwFileVersionMS) + "\n"; }
  void table(std::string_view key) override { log += "  table " + std::string(key) + "\n"; }
  void value(std::string_view key, std::string_view value) override {
    log += "    " + std::string(key) + "=" + std::string(value) + "\n";
  }
  void table_end() override { log += "  end\n"; }
  void translation(std::uint32_t t) override { log += "  translation " + hex(t) + "\n"; }
  void error(const char* text) override { log += "  error " + std::string(text) + "\n"; }
  void resource_end() override {}
};

// The two callbacks with empty bodies leave no trace, so the expected log does not pin when they
// are called.
struct ShownRecorder final : VersionVisitor {
  std::string log;
  void none() override { log += "none\n"; }
  void no_memory() override { log += "no memory\n"; }
  void fixed(const VersionFixedRecord& f) override { log += "fixed " + hex(f.dwFileVersionMS) + "\n"; }
  void translations_begin() override {}
  void translation(std::uint32_t t) override { log += "translation " + hex(t) + "\n"; }
  void string(const VersionStringRecord& r) override { log += "  " + std::string(r.key) + "=" + std::string(r.text) + "\n"; }
  void translation_end() override {}
  void end() override { log += "end\n"; }
};

TEST(VersionWalk, EveryResourceWithEveryKeyAndValue) {
  // Type 16 > {id 1 > {0x407: a whole tree, 0x409: a malformed root},
  // id 2 > 0x409: data outside the file}.
  const std::vector<std::uint8_t> whole =
      version_root(FixedFileInfo{}.bytes(),
                   {var_file_info(le32({0x04B00407, 0x04E40409})),
                    string_file_info({string_table(u"040704b0", {version_string(u"CompanyName", u"Firma"),
                                                                  version_string(u"Assembly Version", u"1.0"),
                                                                  version_string(u"Comments", u""),
                                                                  version_string(u"Emoji", u"\xD83D\xDE00!")}),
                                      string_table(u"040904e4", {version_string(u"companyname", u"Company")})})})
          .bytes();
  ImageBuilder image;
  image.section(".rsrc", 0x1000, 0x600, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, 0x600);
  // The fourth value holds both counts: 1 << 16 means no named entries and one id entry. The
  // directories are packed, so the next starts at 16 + 8 = 0x18, and the one after at 0x18 + 32 =
  // 0x38.
  image.rva_put(0x1000, le32({0, 0, 0, 1 << 16, 16, 0x80000018}));
  image.rva_put(0x1018, le32({0, 0, 0, 2 << 16, 1, 0x80000038, 2, 0x80000058}));
  image.rva_put(0x1038, le32({0, 0, 0, 2 << 16, 0x407, 0x70, 0x409, 0x80}));
  image.rva_put(0x1058, le32({0, 0, 0, 1 << 16, 0x409, 0x90}));
  // Directory offsets count from the start of the tree, but the data entries hold RVAs, hence
  // 0x1100 here.
  image.rva_put(0x1070, le32({0x1100, static_cast<std::uint32_t>(whole.size()), 0, 0}));
  // Four bytes are too few for even the three 16-bit fields that open a version block.
  image.rva_put(0x1080, le32({0x1500, 4, 0, 0}));
  image.rva_put(0x1090, le32({0x9000, 4, 0, 0}));
  image.rva_put(0x1100, whole);
  const std::uint8_t* file = image.bytes.data();
  ListingRecorder listing;
  walk_version_resources(file, image.bytes.size(), listing);
  // Translations come after the tables although the block stores them first. In the number the
  // language is the low word, so 0x04B00407 belongs to table "040704b0".
  EXPECT_EQ(listing.log,
            "resource 1 407\n"
            "  fixed 10002\n"
            "  table 040704b0\n"
            "    CompanyName=Firma\n"
            "    Assembly Version=1.0\n"
            "    Comments=\n"
            "    Emoji=\xF0\x9F\x98\x80!\n"
            "  end\n"
            "  table 040904e4\n"
            "    companyname=Company\n"
            "  end\n"
            "  translation 4b00407\n"
            "  translation 4e40409\n"
            "resource 1 409\n"
            "  error " + std::string(version_malformed_text) + "\n"
            "resource 2 409\n"
            "  error " + std::string(version_outside_text) + "\n");
  // What the report shows comes from the first resource alone: the usual
  // keys that are there and not empty.
  ShownRecorder shown;
  walk_version_info(file, image.bytes.size(), shown);
  // Comments is listed before CompanyName, unlike in the block, and appears with an empty text.
  // The key stored as "companyname" is found whatever its case and gets the usual spelling, while
  // Assembly Version and Emoji are left out.
  EXPECT_EQ(shown.log,
            "fixed 10002\n"
            "translation 4b00407\n"
            "  Comments=\n"
            "  CompanyName=Firma\n"
            "translation 4e40409\n"
            "  CompanyName=Company\n"
            "end\n");
  EXPECT_FALSE(take_memory_ran_out());
}

}  // namespace
