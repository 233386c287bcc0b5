// SPDX-License-Identifier: MIT
// The section report: each section's name, sizes, placement in memory and in
// the file, its flags in words and its alignment, and the entry point when
// the section holds it; in the JSON every field of its header.
#include "section_printer.h"

#include <iterator>

#include "flag_table.h"
#include "json_report.h"
#include "line.h"
#include "output.h"
#include "pe_format.h"
#include "report_failure.h"

namespace {

using namespace pe;

// A flag of the section Characteristics: its name in the format, and the
// text's line when it is set (null: the text gives it none). In the order
// of their bits, which is also the text's order: those below the alignment
// bits are printed before the alignment line, the others after it.
struct SectionFlag {
  std::uint32_t bit;
  const char* format_name;
  const char* text;
};
constexpr SectionFlag section_flags[] = {
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD", nullptr},
    {IMAGE_SCN_CNT_CODE, "IMAGE_SCN_CNT_CODE", "    contains code"},
    {IMAGE_SCN_CNT_INITIALIZED_DATA, "IMAGE_SCN_CNT_INITIALIZED_DATA", "    contains initialized data"},
    {IMAGE_SCN_CNT_UNINITIALIZED_DATA, "IMAGE_SCN_CNT_UNINITIALIZED_DATA", "    contains uninitialized data"},
    {0x00000100, "IMAGE_SCN_LNK_OTHER", nullptr},
    {IMAGE_SCN_LNK_INFO, "IMAGE_SCN_LNK_INFO", "    contains comments / information"},
    {IMAGE_SCN_LNK_REMOVE, "IMAGE_SCN_LNK_REMOVE", "    contents will not become part of image"},
    {IMAGE_SCN_LNK_COMDAT, "IMAGE_SCN_LNK_COMDAT", "    contents is COMDAT (common block data, packaged functions)"},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC", nullptr},
    {IMAGE_SCN_MEM_FARDATA, "IMAGE_SCN_MEM_FARDATA", "    ? far data ?"},
    {IMAGE_SCN_MEM_PURGEABLE, "IMAGE_SCN_MEM_PURGEABLE", "    purgeable"},
    {IMAGE_SCN_MEM_16BIT, "IMAGE_SCN_MEM_16BIT", "    ? 16-bit-section ?"},
    {IMAGE_SCN_MEM_LOCKED, "IMAGE_SCN_MEM_LOCKED", "    locked in memory"},
    {IMAGE_SCN_MEM_PRELOAD, "IMAGE_SCN_MEM_PRELOAD", "    preload"},
    {IMAGE_SCN_LNK_NRELOC_OVFL, "IMAGE_SCN_LNK_NRELOC_OVFL", "    contains extended relocations"},
    {IMAGE_SCN_MEM_DISCARDABLE, "IMAGE_SCN_MEM_DISCARDABLE", "    can be discarded"},
    {IMAGE_SCN_MEM_NOT_CACHED, "IMAGE_SCN_MEM_NOT_CACHED", "    is not cachable"},
    {IMAGE_SCN_MEM_NOT_PAGED, "IMAGE_SCN_MEM_NOT_PAGED", "    is not pageable"},
    {IMAGE_SCN_MEM_SHARED, "IMAGE_SCN_MEM_SHARED", "    is shareable"},
    {IMAGE_SCN_MEM_EXECUTE, "IMAGE_SCN_MEM_EXECUTE", "    is executable"},
    {IMAGE_SCN_MEM_READ, "IMAGE_SCN_MEM_READ", "    is readable"},
    {IMAGE_SCN_MEM_WRITE, "IMAGE_SCN_MEM_WRITE", "    is writeable"},
};

// The alignment field, bits 20 to 23 (IMAGE_SCN_ALIGN_MASK): 0 gives no
// alignment, 1 to 14 give 2^(n-1) bytes, 15 is reserved. The text reads
// bits 20 to 22 alone: its line is the `text` of row n & 7, which calls 0
// the default of 16 bytes.
struct SectionAlignment {
  std::uint32_t bytes;  // 0 for none and for the reserved value
  const char* format_name;
  const char* text;
};
constexpr SectionAlignment section_alignments[16] = {
    {0, nullptr, "    default alignment (16 bytes)"},
    {1, "IMAGE_SCN_ALIGN_1BYTES", "    1-byte-alignment"},
    {2, "IMAGE_SCN_ALIGN_2BYTES", "    2-byte-alignment"},
    {4, "IMAGE_SCN_ALIGN_4BYTES", "    4-byte-alignment"},
    {8, "IMAGE_SCN_ALIGN_8BYTES", "    8-byte-alignment"},
    {16, "IMAGE_SCN_ALIGN_16BYTES", "    16-byte-alignment"},
    {32, "IMAGE_SCN_ALIGN_32BYTES", "    32-byte-alignment"},
    {64, "IMAGE_SCN_ALIGN_64BYTES", "    64-byte-alignment"},
    {128, "IMAGE_SCN_ALIGN_128BYTES", nullptr},
    {256, "IMAGE_SCN_ALIGN_256BYTES", nullptr},
    {512, "IMAGE_SCN_ALIGN_512BYTES", nullptr},
    {1024, "IMAGE_SCN_ALIGN_1024BYTES", nullptr},
    {2048, "IMAGE_SCN_ALIGN_2048BYTES", nullptr},
    {4096, "IMAGE_SCN_ALIGN_4096BYTES", nullptr},
    {8192, "IMAGE_SCN_ALIGN_8192BYTES", nullptr},
    {0, nullptr, nullptr},  // reserved
};
constexpr std::uint32_t alignment_reserved = 15;

std::uint32_t alignment_field(std::uint32_t characteristics) { return (characteristics & IMAGE_SCN_ALIGN_MASK) >> 20; }

// The first row after the alignment bits.
constexpr std::size_t first_after_alignment = [] {
  std::size_t i = 0;
  while (i < std::size(section_flags) && section_flags[i].bit < IMAGE_SCN_ALIGN_MASK) ++i;
  return i;
}();

// The text's lines of the set flags among rows [from, to).
void print_set_flags(std::uint32_t flags, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const SectionFlag& row = section_flags[i];
    if ((flags & row.bit) && row.text != nullptr) out_line(row.text);
  }
}

}  // namespace

void print_section_text(const SectionHeaderRecord& section, const EntryPointPlace& entry_point) {
  out_text("\n\"");
  if (section.Name.length != 0) out_file_text(section.Name.bytes, section.Name.length);
  // "\" (virt. Size/Address: %#x)\n", then
  // "  %6u bytes at offset %#8x in RAM, %#8x in file\n"
  Line().put("\" (virt. Size/Address: ").hex_alternate(section.VirtualSize).put(")\n").done();
  Line()
      .put("  ")
      .dec(section.SizeOfRawData, 6)
      .put(" bytes at offset ")
      .hex_alternate(section.VirtualAddress, 8)
      .put(" in RAM, ")
      .hex_alternate(section.PointerToRawData, 8)
      .put(" in file")
      .end();
  print_set_flags(section.Characteristics, 0, first_after_alignment);
  out_line(section_alignments[alignment_field(section.Characteristics) & 7].text);
  print_set_flags(section.Characteristics, first_after_alignment, std::size(section_flags));
  if (entry_point.in_section) Line().put("    at offset ").hex_alternate(entry_point.offset).put(": execution start").end();
}

void print_section_table_unreadable_text() { report_failure(); }

void print_section_json(JsonWriter& json, const SectionHeaderRecord& section, const EntryPointPlace& entry_point) {
  JsonObjectScope object(json);
  json.member("index", section.index);
  json.file_text_member("Name", section.Name.bytes, section.Name.length);
  json.member("VirtualSize", section.VirtualSize);
  json.member("VirtualAddress", section.VirtualAddress);
  json.member("SizeOfRawData", section.SizeOfRawData);
  json.member("PointerToRawData", section.PointerToRawData);
  json.member("PointerToRelocations", section.PointerToRelocations);
  json.member("PointerToLinenumbers", section.PointerToLinenumbers);
  json.member("NumberOfRelocations", section.NumberOfRelocations);
  json.member("NumberOfLinenumbers", section.NumberOfLinenumbers);
  json.member("Characteristics", section.Characteristics);
  json_flag_names(json, "characteristics_names", section_flags, section.Characteristics);
  const std::uint32_t field = alignment_field(section.Characteristics);
  const SectionAlignment& alignment = section_alignments[field];
  json.member("alignment_field", field);
  if (alignment.bytes != 0) {
    json.member("alignment", alignment.bytes);
  } else {
    json.key("alignment").null();
  }
  json.member_text("alignment_name", field == 0                    ? "none given"
                                     : field == alignment_reserved ? "reserved"
                                                                   : alignment.format_name);
  if (entry_point.in_section) json.member("entry_point_offset", entry_point.offset);
}

void print_section_table_unreadable_json(JsonWriter& json) { json_error_element(json, data_inaccessible); }
