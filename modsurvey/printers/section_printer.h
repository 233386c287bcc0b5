// SPDX-License-Identifier: MIT
// The printers of the section table's records: each section's lines in the
// text report and its object in the JSON's "sections" list.
#pragma once

#include <cstdint>

#include "json_writer.h"
#include "section_records.h"

// Where the entry point lies relative to a section: whether its raw data
// holds the entry point, and the entry point's offset in it.
struct EntryPointPlace {
  bool in_section = false;
  std::uint32_t offset = 0;
};

void print_section_text(const SectionHeaderRecord& section, const EntryPointPlace& entry_point);
void print_section_json(JsonWriter& json, const SectionHeaderRecord& section, const EntryPointPlace& entry_point);
// In place of the first header that is not wholly in the view.
void print_section_table_unreadable_text();
void print_section_table_unreadable_json(JsonWriter& json);
