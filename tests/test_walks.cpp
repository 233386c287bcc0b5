// SPDX-License-Identifier: MIT
// The walks of the headers, the section table and the directory locator, in
// the process: what each hands out for crafted and damaged images, apart from
// any text. A recording visitor collects the section records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory_walk.h"
#include "header_walk.h"
#include "image_builder.h"
#include "section_walk.h"

namespace {

// The builder's bytes as the current view, for as long as it lives.
struct View {
  explicit View(const ImageBuilder& image) : bytes(image.bytes) {
    register_view(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  ~View() { register_view(nullptr, 0); }
  const std::uint8_t* base() const { return bytes.data(); }
  std::vector<std::uint8_t> bytes;
};

struct Walked {
  ImageHeaderRecord headers;
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
};
Walked walk(const View& view) {
  Walked w;
  w.headers = walk_headers(view.base(), &w.nt, &w.layout);
  return w;
}

// What the section table walk hands out, in order.
struct RecordingSections final : SectionVisitor {
  std::vector<SectionHeaderRecord> records;
  std::vector<Region> regions;
  bool unreadable = false;
  void section(const SectionHeaderRecord& record, const Region& region) override {
    EXPECT_FALSE(unreadable) << "a section after the end of the table";
    records.push_back(record);
    regions.push_back(region);
  }
  void section_table_unreadable() override { unreadable = true; }
};
RecordingSections walk_sections(const View& view, const Walked& w) {
  RecordingSections recorded;
  walk_section_table(view.base(), w.nt + w.layout->section_headers, w.headers.file.NumberOfSections, recorded);
  return recorded;
}

std::string text_of(const FileText& text) { return std::string(text.bytes, text.length); }

// What kind of file the header walk finds, as the start of the file is damaged.
TEST(HeaderWalk, KindOfFile) {
  struct Case {
    const char* what;
    void (*damage)(ImageBuilder&);
    ImageKind kind;
  };
  const Case cases[] = {
      {"a valid image", [](ImageBuilder&) {}, ImageKind::pe},
      {"no MZ", [](ImageBuilder& i) { i.put16(0, 0x4D5A); }, ImageKind::not_mz},
      {"e_lfanew past the end", [](ImageBuilder& i) { i.put32(offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x7FFFFFF0); },
       ImageKind::no_pe_header},
      {"the PE32 headers cut by the file's end", [](ImageBuilder& i) { i.resize(i.nt + sizeof(IMAGE_NT_HEADERS32) - 1); },
       ImageKind::no_pe_header},
      // Magic says PE32+, whose headers are longer than the PE32 probe.
      {"PE32+ headers cut after the PE32 size",
       [](ImageBuilder& i) {
         i.optional_header(&IMAGE_OPTIONAL_HEADER32::Magic, pe::pe32plus_magic);
         i.resize(i.nt + sizeof(IMAGE_NT_HEADERS32));
       },
       ImageKind::no_pe_header},
      {"an NE signature", [](ImageBuilder& i) { i.nt32(0, 0x454E); }, ImageKind::other_signature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder image;
    c.damage(image);
    const View view(image);
    const Walked w = walk(view);
    EXPECT_EQ(w.headers.kind, c.kind);
    EXPECT_EQ(w.layout != nullptr, c.kind == ImageKind::pe);
    if (c.kind == ImageKind::other_signature) {
      EXPECT_EQ(w.headers.Signature, 0x454Eu);
    }
  }
}

// Both layouts read into one record: PE32+ has no BaseOfData, and its
// 64-bit fields keep all their bits.
TEST(HeaderWalk, BothLayoutsOfTheOptionalHeader) {
  ImageBuilder pe32;
  pe32.optional_header(&IMAGE_OPTIONAL_HEADER32::BaseOfData, 0x2000)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfStackReserve, 0x100000)
      .directory(pe::IMAGE_DIRECTORY_ENTRY_IAT, 0x3000, 0x40)
      .file_header(&IMAGE_FILE_HEADER::TimeDateStamp, 0x5F000000u);
  ImageBuilder pe64(0x80, Layout::pe32plus);
  pe64.optional_header(&IMAGE_OPTIONAL_HEADER64::ImageBase, 0xFFFFF80000000001ull)
      .optional_header(&IMAGE_OPTIONAL_HEADER64::SizeOfHeapCommit, 0x100000000ull)
      .directory(pe::IMAGE_DIRECTORY_ENTRY_IAT, 0x3000, 0x40);
  {
    const View view(pe32);
    const ImageHeaderRecord h = walk(view).headers;
    EXPECT_FALSE(h.optional.pe32plus);
    EXPECT_TRUE(h.optional.has_BaseOfData);
    EXPECT_EQ(h.optional.BaseOfData, 0x2000u);
    EXPECT_EQ(h.optional.ImageBase, 0x10000000u);
    EXPECT_EQ(h.optional.SizeOfStackReserve, 0x100000u);
    EXPECT_EQ(h.file.Machine, 0x14C);
    EXPECT_EQ(h.file.TimeDateStamp, 0x5F000000u);
    EXPECT_EQ(h.optional.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IAT].VirtualAddress, 0x3000u);
    EXPECT_EQ(h.optional.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IAT].Size, 0x40u);
    EXPECT_EQ(h.file_size, pe32.bytes.size());
  }
  {
    const View view(pe64);
    const ImageHeaderRecord h = walk(view).headers;
    EXPECT_TRUE(h.optional.pe32plus);
    EXPECT_FALSE(h.optional.has_BaseOfData);
    EXPECT_EQ(h.optional.Magic, pe::pe32plus_magic);
    EXPECT_EQ(h.optional.ImageBase, 0xFFFFF80000000001ull);
    EXPECT_EQ(h.optional.SizeOfHeapCommit, 0x100000000ull);
    // The directories sit 16 bytes further on in PE32+.
    EXPECT_EQ(h.optional.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IAT].VirtualAddress, 0x3000u);
    EXPECT_EQ(h.optional.NumberOfRvaAndSizes, 16u);
  }
}

// The section table ends at the first header that is not wholly in the view;
// the headers before it are handed out whole, names bounded by their field.
TEST(SectionWalk, TableCutByTheFilesEnd) {
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020, 0x1F4);
  image.section("LONGNAME", 0x2000, 0x200, 0x600);
  image.section(".data", 0x3000, 0x200, 0x800);
  // The file ends 4 bytes into the third header.
  image.resize(image.nt + image.sections_at() + 2 * sizeof(IMAGE_SECTION_HEADER) + 4);
  const View view(image);
  const Walked w = walk(view);
  ASSERT_EQ(w.headers.kind, ImageKind::pe);
  const RecordingSections recorded = walk_sections(view, w);
  ASSERT_EQ(recorded.records.size(), 2u);
  EXPECT_TRUE(recorded.unreadable);
  const SectionHeaderRecord& text = recorded.records[0];
  EXPECT_EQ(text.index, 0u);
  EXPECT_EQ(text_of(text.Name), ".text");
  EXPECT_EQ(text.VirtualSize, 0x1F4u);
  EXPECT_EQ(text.Characteristics, 0x60000020u);
  EXPECT_EQ(text_of(recorded.records[1].Name), "LONGNAME");  // 8 bytes, no zero byte
  EXPECT_EQ(recorded.records[1].index, 1u);
  // The region that places the section's directories.
  EXPECT_EQ(recorded.regions[1].rva, 0x2000u);
  EXPECT_EQ(recorded.regions[1].size, 0x200u);
  EXPECT_EQ(recorded.regions[1].base, view.base() + 0x600);
}

TEST(SectionWalk, NoSectionsAndAWholeTable) {
  ImageBuilder image;
  {
    const View view(image);
    const RecordingSections recorded = walk_sections(view, walk(view));
    EXPECT_TRUE(recorded.records.empty());
    EXPECT_FALSE(recorded.unreadable);
  }
  image.section("a", 0x1000, 0x10, 0x400);
  image.section("b", 0x2000, 0x10, 0x410);
  const View view(image);
  const RecordingSections recorded = walk_sections(view, walk(view));
  EXPECT_EQ(recorded.records.size(), 2u);
  EXPECT_FALSE(recorded.unreadable);
}

// The locator places each directory whose address is not 0 and lies in the
// region, in the order of the directories, with its offset in the region.
TEST(DirectoryWalk, PlacesDirectoriesInTheirRegion) {
  ImageBuilder image;
  image.section(".rdata", 0x2000, 0x200, 0x400);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG, 0x2010, 0x1C);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x2100, 0x28);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_SECURITY, 0x300, 0x10);  // in the headers
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_TLS, 0x2200, 0x18);      // just past the raw data
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0, 0x28);        // address 0: no directory
  const View view(image);
  const Walked w = walk(view);
  const RecordingSections sections = walk_sections(view, w);
  ASSERT_EQ(sections.records.size(), 1u);

  LocatedDirectory found[pe::directory_count];
  const std::uint32_t section = 0;
  ASSERT_EQ(locate_directories(w.headers.optional.DataDirectory, sections.regions[0], &section, found), 2u);
  EXPECT_EQ(found[0].placement.index, pe::IMAGE_DIRECTORY_ENTRY_IMPORT);
  EXPECT_EQ(found[0].placement.offset, 0x100u);
  EXPECT_EQ(found[0].placement.Size, 0x28u);
  EXPECT_FALSE(found[0].placement.in_headers);
  EXPECT_EQ(found[0].position, view.base() + 0x500);
  EXPECT_EQ(found[1].placement.index, pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
  EXPECT_EQ(found[1].placement.offset, 0x10u);

  const Region headers = header_region(view.base(), w.headers.optional);
  ASSERT_EQ(locate_directories(w.headers.optional.DataDirectory, headers, nullptr, found), 1u);
  EXPECT_EQ(found[0].placement.index, pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
  EXPECT_TRUE(found[0].placement.in_headers);
  EXPECT_EQ(found[0].placement.offset, 0x300u);
}

// A region whose end wraps past 2^32 holds nothing, and the description
// string's text ends at its Size, at a zero byte or at the view's end.
TEST(DirectoryWalk, WrappingRegionAndTheDescriptionText) {
  ImageBuilder image;
  image.section("wrap", 0xFFFFFF00, 0x200, 0x400);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG, 0xFFFFFF10, 0x1C);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, 0x3F8, 0xFFFFFFFF);  // a negative precision: no limit
  image.put(0x3F8, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});                 // no zero byte up to the end
  image.resize(0x400 + 0x200);
  const View view(image);
  const Walked w = walk(view);
  const RecordingSections sections = walk_sections(view, w);
  ASSERT_EQ(sections.records.size(), 1u);
  LocatedDirectory found[pe::directory_count];
  const std::uint32_t section = 0;
  EXPECT_EQ(locate_directories(w.headers.optional.DataDirectory, sections.regions[0], &section, found), 0u);

  const Region headers = header_region(view.base(), w.headers.optional);
  ASSERT_EQ(locate_directories(w.headers.optional.DataDirectory, headers, nullptr, found), 1u);
  // The headers end at 0x400, the section's zeros follow: the text stops there.
  EXPECT_EQ(text_of(description_text(found[0])), "abcdefgh");
  found[0].placement.Size = 3;
  EXPECT_EQ(text_of(description_text(found[0])), "abc");
}

}  // namespace
