// SPDX-License-Identifier: MIT
// The section table report: each section's name, sizes, placement in memory
// and in the file, its flags in words and its alignment, the entry point when
// the section holds it, and then the directories that lie in the section.
#include "json_report.h"
#include "reports.h"
#include "output.h"
#include "walkers.h"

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

// Kept apart from the first table because the alignment line is printed between the two; a row's
// place decides where its line appears in the report.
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

// Prints the rows in table order, not in the order of the bits. Rows are tested independently, so
// two names for one bit would both be printed, and a bit without a row prints nothing. N is
// deduced from the array, so a table can grow freely.
template <std::size_t N>
void print_set_flags(const NamedValue (&table)[N], std::uint32_t flags) {
  for (const NamedValue& row : table) {
    if (flags & row.value) out_line(row.text);
  }
}

// The text of each section: its lines, then the directories that lie in it.
struct SectionText {
  // Held by reference, so the image must outlive the walk. It is needed for the directories, which
  // are looked up through the image and not through the section alone.
  const ImageHeaders& image;

  // walk_sections() reports through this member and section(), which is why SectionText and
  // SectionJson offer the same two names.
  void section_table_unreadable() { report_failure(); }

  void section(const SectionRecord& record) {
    const std::uint8_t* section = record.header;
    const std::uint32_t virtual_size = load_field(section, &IMAGE_SECTION_HEADER::VirtualSize);
    // Address and raw size come from the record's region, the same region that is passed to
    // report_directories() below, so the printed placement and the directory lookup agree. The
    // other values are read from the header.
    const std::uint32_t virtual_address = record.region.rva;
    const std::uint32_t raw_size = record.region.size;
    const std::uint32_t raw_pointer = load_field(section, &IMAGE_SECTION_HEADER::PointerToRawData);
    const std::uint32_t characteristics = load_field(section, &IMAGE_SECTION_HEADER::Characteristics);

    out_text("\n\"");
    // A name that fills the whole field has no zero byte at its end, so the field's size is passed
    // as the limit; a shorter name ends at its first zero.
    print_bounded_text(field_at(section, &IMAGE_SECTION_HEADER::Name), sizeof(IMAGE_SECTION_HEADER::Name));
    out_printf("\" (virt. Size/Address: %#x)\n", virtual_size);
    out_printf("  %6u bytes at offset %#8x in RAM, %#8x in file\n", raw_size, virtual_address, raw_pointer);
    print_set_flags(section_flags_before_alignment, characteristics);
    // Masking with 7 keeps the index within the eight entries. Characteristics 0x60500020 give
    // (0x605 & 7) = 5, the 16-byte line; an index of 0 gives the default line.
    out_line(section_alignments[(characteristics >> 20) & 7]);
    print_set_flags(section_flags_after_alignment, characteristics);

    if (record.holds_entry_point) {
      // The offset counts from the start of the section in memory: entry point 0x1450 in a section
      // at 0x1000 prints 0x450. The subtraction is unsigned, so it relies on holds_entry_point
      // being set only when the entry point is not below the section.
      out_printf("    at offset %#x: execution start\n", record.entry_point - virtual_address);
    }
    // Comes last, so the directories appear under the section that holds them, with their
    // announcements indented by 4 to match the flag lines.
    report_directories(image, record.region, 4);
  }
};

// One table is enough here, where the text needs two, because the JSON gives the alignment as a
// member of its own. The names are those of the format instead of the report's wording.
constexpr FlagName section_characteristic_names[] = {
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD"},
    {IMAGE_SCN_CNT_CODE, "IMAGE_SCN_CNT_CODE"},
    {IMAGE_SCN_CNT_INITIALIZED_DATA, "IMAGE_SCN_CNT_INITIALIZED_DATA"},
    {IMAGE_SCN_CNT_UNINITIALIZED_DATA, "IMAGE_SCN_CNT_UNINITIALIZED_DATA"},
    {0x00000100, "IMAGE_SCN_LNK_OTHER"},
    {IMAGE_SCN_LNK_INFO, "IMAGE_SCN_LNK_INFO"},
    {IMAGE_SCN_LNK_REMOVE, "IMAGE_SCN_LNK_REMOVE"},
    {IMAGE_SCN_LNK_COMDAT, "IMAGE_SCN_LNK_COMDAT"},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC"},
    {IMAGE_SCN_MEM_FARDATA, "IMAGE_SCN_MEM_FARDATA"},
    {IMAGE_SCN_MEM_PURGEABLE, "IMAGE_SCN_MEM_PURGEABLE"},
    {IMAGE_SCN_MEM_16BIT, "IMAGE_SCN_MEM_16BIT"},
    {IMAGE_SCN_MEM_LOCKED, "IMAGE_SCN_MEM_LOCKED"},
    {IMAGE_SCN_MEM_PRELOAD, "IMAGE_SCN_MEM_PRELOAD"},
    {IMAGE_SCN_LNK_NRELOC_OVFL, "IMAGE_SCN_LNK_NRELOC_OVFL"},
    {IMAGE_SCN_MEM_DISCARDABLE, "IMAGE_SCN_MEM_DISCARDABLE"},
    {IMAGE_SCN_MEM_NOT_CACHED, "IMAGE_SCN_MEM_NOT_CACHED"},
    {IMAGE_SCN_MEM_NOT_PAGED, "IMAGE_SCN_MEM_NOT_PAGED"},
    {IMAGE_SCN_MEM_SHARED, "IMAGE_SCN_MEM_SHARED"},
    {IMAGE_SCN_MEM_EXECUTE, "IMAGE_SCN_MEM_EXECUTE"},
    {IMAGE_SCN_MEM_READ, "IMAGE_SCN_MEM_READ"},
    {IMAGE_SCN_MEM_WRITE, "IMAGE_SCN_MEM_WRITE"},
};

// Each section as an object of the "sections" list, every field of its header.
struct SectionJson {
  JsonWriter& json;

  // The failure becomes an element of the "sections" list, which json_sections() has already
  // opened, so the output stays well-formed.
  void section_table_unreadable() { json_error_element(json, data_inaccessible); }

  void section(const SectionRecord& record) {
    const std::uint8_t* section = record.header;
    // Opened by hand and closed by end_object() at the end of this method, so a return added in
    // between would leave the object open.
    json.begin_object().member("index", record.index);
    const std::uint8_t* name = field_at(section, &IMAGE_SECTION_HEADER::Name);
    // The length is worked out first because the name may fill its field without a zero byte.
    json.file_text_member("Name", reinterpret_cast<const char*>(name),
                          bounded_text_length(name, sizeof(IMAGE_SECTION_HEADER::Name)));
    json.member("VirtualSize", load_field(section, &IMAGE_SECTION_HEADER::VirtualSize));
    json.member("VirtualAddress", record.region.rva);
    json.member("SizeOfRawData", record.region.size);
    json.member("PointerToRawData", load_field(section, &IMAGE_SECTION_HEADER::PointerToRawData));
    json.member("PointerToRelocations", load_field(section, &IMAGE_SECTION_HEADER::PointerToRelocations));
    json.member("PointerToLinenumbers", load_field(section, &IMAGE_SECTION_HEADER::PointerToLinenumbers));
    json.member("NumberOfRelocations", load_field(section, &IMAGE_SECTION_HEADER::NumberOfRelocations));
    json.member("NumberOfLinenumbers", load_field(section, &IMAGE_SECTION_HEADER::NumberOfLinenumbers));
    const std::uint32_t characteristics = load_field(section, &IMAGE_SECTION_HEADER::Characteristics);
    json.member("Characteristics", characteristics);
    // The number above keeps every bit, including those that have no name in the table.
    json_flag_names(json, "characteristics_names", section_characteristic_names, characteristics);
    // Bits 20 to 22 as the report reads them: 0 is the default of 16 bytes.
    const std::uint32_t alignment = (characteristics >> 20) & 7;
    // The field holds the exponent plus one: 1 gives 1, 5 gives 16 and 7 gives 64. Zero has to be
    // handled apart, since the shift count would wrap around to a huge value.
    json.member("alignment", alignment == 0 ? 16u : 1u << (alignment - 1));
    // Absent, not zero, when the section does not hold the entry point; a zero means that
    // execution starts at its first byte.
    if (record.holds_entry_point) json.member("entry_point_offset", record.entry_point - record.region.rva);
    json.end_object();
  }
};

}  // namespace

// The text and the JSON run the same walk over the same headers and differ only in the printer
// passed in, so both describe the same sections.
void report_sections(const ImageHeaders& image) {
  SectionText text{image};
  walk_sections(image.base, image.nt, image.layout, text);
}

void json_sections(JsonWriter& json, const ImageHeaders& image) {
  // The list is opened before the walk and closed after it, so a walk that finds no section still
  // yields an empty list.
  json.key("sections").begin_array();
  SectionJson printer{json};
  walk_sections(image.base, image.nt, image.layout, printer);
  json.end_array();
}
