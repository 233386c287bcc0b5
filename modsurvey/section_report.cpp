// SPDX-License-Identifier: MIT
// The section table report: each section's name, sizes, placement in memory
// and in the file, its flags in words and its alignment, the entry point when
// the section holds it, and then the directories that lie in the section.
#include "reports.h"
#include "output.h"

namespace {

using namespace pe;

// Section Characteristics printed before the alignment line, then after it.
constexpr NamedValue section_flags_before_alignment[] = {
    {IMAGE_SCN_CNT_CODE, "    contains code"},
    {IMAGE_SCN_CNT_INITIALIZED_DATA, "    contains initialized data"},
    {IMAGE_SCN_CNT_UNINITIALIZED_DATA, "    contains uninitialized data"},
    {IMAGE_SCN_LNK_INFO, "    contains comments / information"},
    {IMAGE_SCN_LNK_REMOVE, "    contents will not become part of image"},
    {IMAGE_SCN_LNK_COMDAT, "    contents is COMDAT (common block data, packaged functions)"},
    {IMAGE_SCN_MEM_FARDATA, "    ? far data ?"},
    {IMAGE_SCN_MEM_PURGEABLE, "    purgeable"},
    {IMAGE_SCN_MEM_16BIT, "    ? 16-bit-section ?"},
    {IMAGE_SCN_MEM_LOCKED, "    locked in memory"},
    {IMAGE_SCN_MEM_PRELOAD, "    preload"},
};

constexpr NamedValue section_flags_after_alignment[] = {
    {IMAGE_SCN_LNK_NRELOC_OVFL, "    contains extended relocations"},
    {IMAGE_SCN_MEM_DISCARDABLE, "    can be discarded"},
    {IMAGE_SCN_MEM_NOT_CACHED, "    is not cachable"},
    {IMAGE_SCN_MEM_NOT_PAGED, "    is not pageable"},
    {IMAGE_SCN_MEM_SHARED, "    is shareable"},
    {IMAGE_SCN_MEM_EXECUTE, "    is executable"},
    {IMAGE_SCN_MEM_READ, "    is readable"},
    {IMAGE_SCN_MEM_WRITE, "    is writeable"},
};

// By bits 20 to 22 of the section Characteristics (IMAGE_SCN_ALIGN_*).
constexpr const char* section_alignments[] = {
    "    default alignment (16 bytes)", "    1-byte-alignment",  "    2-byte-alignment",
    "    4-byte-alignment",             "    8-byte-alignment",  "    16-byte-alignment",
    "    32-byte-alignment",            "    64-byte-alignment",
};

template <std::size_t N>
void print_set_flags(const NamedValue (&table)[N], std::uint32_t flags) {
  for (const NamedValue& row : table) {
    if (flags & row.value) out_line(row.text);
  }
}

}  // namespace

void report_sections(const ImageHeaders& image) {
  const std::uint8_t* nt = image.nt;
  const std::uint16_t count = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  const std::uint32_t entry_point = static_cast<std::uint32_t>(load_nt(nt, image.layout.AddressOfEntryPoint));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* section =
        advance(nt, image.layout.section_headers + std::int64_t{sizeof(IMAGE_SECTION_HEADER)} * i);
    if (!is_readable(section, sizeof(IMAGE_SECTION_HEADER))) return report_failure();
    const std::uint32_t virtual_size = load_field(section, &IMAGE_SECTION_HEADER::VirtualSize);
    const std::uint32_t virtual_address = load_field(section, &IMAGE_SECTION_HEADER::VirtualAddress);
    const std::uint32_t raw_size = load_field(section, &IMAGE_SECTION_HEADER::SizeOfRawData);
    const std::uint32_t raw_pointer = load_field(section, &IMAGE_SECTION_HEADER::PointerToRawData);
    const std::uint32_t characteristics = load_field(section, &IMAGE_SECTION_HEADER::Characteristics);

    out_text("\n\"");
    print_bounded_text(field_at(section, &IMAGE_SECTION_HEADER::Name), sizeof(IMAGE_SECTION_HEADER::Name));
    out_printf("\" (virt. Size/Address: %#x)\n", virtual_size);
    out_printf("  %6u bytes at offset %#8x in RAM, %#8x in file\n", raw_size, virtual_address, raw_pointer);
    print_set_flags(section_flags_before_alignment, characteristics);
    out_line(section_alignments[(characteristics >> 20) & 7]);
    print_set_flags(section_flags_after_alignment, characteristics);

    const Region region{advance(image.base, raw_pointer), virtual_address, raw_size};
    if (region.holds(entry_point)) {
      out_printf("    at offset %#x: execution start\n", entry_point - virtual_address);
    }
    report_directories(image, region, 4);
  }
}
