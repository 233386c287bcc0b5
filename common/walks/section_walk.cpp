// SPDX-License-Identifier: MIT
#include "section_walk.h"

#include "pe_format.h"

// Decodes one header for the walk below, which probes it first and then passes the record and its
// region to the visitor.
SectionHeaderRecord section_header_record(const std::uint8_t* header, std::uint32_t index) {
  using H = IMAGE_SECTION_HEADER;
  SectionHeaderRecord r;
  r.index = index;
  const std::uint8_t* name = field_at(header, &H::Name);
  // A name that fills the field has no zero byte, so the field's size bounds the search: ".text"
  // gives 5, eight letters give 8.
  r.Name = FileText{reinterpret_cast<const char*>(name), bounded_text_length(name, sizeof(H::Name))};
  r.VirtualSize = load_field(header, &H::VirtualSize);
  r.VirtualAddress = load_field(header, &H::VirtualAddress);
  r.SizeOfRawData = load_field(header, &H::SizeOfRawData);
  r.PointerToRawData = load_field(header, &H::PointerToRawData);
  r.PointerToRelocations = load_field(header, &H::PointerToRelocations);
  r.PointerToLinenumbers = load_field(header, &H::PointerToLinenumbers);
  r.NumberOfRelocations = load_field(header, &H::NumberOfRelocations);
  r.NumberOfLinenumbers = load_field(header, &H::NumberOfLinenumbers);
  r.Characteristics = load_field(header, &H::Characteristics);
  return r;
}

void walk_section_table(const std::uint8_t* base, const std::uint8_t* table, std::uint32_t count,
                        SectionVisitor& visitor) {
  for (std::uint32_t i = 0; i < count; ++i) {
    // The product is 64 bits wide, so a large index cannot wrap to an earlier header: 40 bytes
    // times 107374183 is 4294967320, not 24.
    const std::uint8_t* header = advance(table, std::int64_t{sizeof(IMAGE_SECTION_HEADER)} * i);
    if (!is_readable(header, sizeof(IMAGE_SECTION_HEADER))) return visitor.section_table_unreadable();
    const SectionHeaderRecord record = section_header_record(header, i);
    // Only the header has been probed here, not the raw data that the region describes.
    visitor.section(record, section_region(base, record));
  }
}
