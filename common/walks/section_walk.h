// SPDX-License-Identifier: MIT
// The section table, header by header, for both programs: each header is
// probed whole before a field of it is read, and the first header that is not
// wholly in the view ends the table.
#pragma once

#include <cstdint>

#include "image_view.h"
#include "section_records.h"

// The section header at `header` (already probed whole) as a record.
SectionHeaderRecord section_header_record(const std::uint8_t* header, std::uint32_t index);

// The raw data of a section as the directories are placed in it: from
// PointerToRawData in the file, SizeOfRawData bytes, at VirtualAddress.
inline Region section_region(const std::uint8_t* base, const SectionHeaderRecord& section) {
  return Region{advance(base, section.PointerToRawData), section.VirtualAddress, section.SizeOfRawData};
}

// What a walk of the section table hands out: section() for each header in
// the table's order, or section_table_unreadable() in place of the first
// header that is not wholly in the view, which ends the walk.
class SectionVisitor {
 public:
  virtual void section(const SectionHeaderRecord& record, const Region& region) = 0;
  virtual void section_table_unreadable() = 0;

 protected:
  ~SectionVisitor() = default;
};

// The `count` headers of the table that begins at `table` in the image whose
// view begins at `base`.
void walk_section_table(const std::uint8_t* base, const std::uint8_t* table, std::uint32_t count,
                        SectionVisitor& visitor);
