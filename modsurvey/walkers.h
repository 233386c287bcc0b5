// SPDX-License-Identifier: MIT
// The walks of the image that both printers of modsurvey share, the text
// report and the JSON one: what kind of file this is, the section table and
// the data directories that a region holds. A walk reads and decides (which
// record comes next, where the walk ends, which failure is met where); it
// hands each record to a visitor and formats nothing. The printers are the
// visitors, so the two outputs come from one walk and cannot disagree.
#pragma once

#include <cstdint>

#include "image_view.h"
#include "nt_layout.h"
#include "pe_format.h"

// What the header walk found at the start of the file.
enum class ImageKind {
  not_mz,           // no "MZ": "unknown type of file"
  no_pe_header,     // the NT headers are not in the view
  other_signature,  // NT headers in the view, but no "PE\0\0"
  pe,               // a PE32 or PE32+ image
};

struct ImageFacts {
  ImageKind kind;
  std::uint16_t e_magic;
  std::uint32_t e_lfanew;
  const std::uint8_t* nt;   // with kind other_signature or pe
  const NtLayout* layout;   // with kind other_signature or pe
};

inline ImageFacts classify_image(const std::uint8_t* base) {
  ImageFacts facts{ImageKind::not_mz, dos_e_magic(base), 0, nullptr, nullptr};
  if (facts.e_magic != pe::mz_magic) return facts;
  facts.e_lfanew = dos_e_lfanew(base);
  const std::uint8_t* nt = advance(base, facts.e_lfanew);
  facts.layout = probe_nt_headers(nt);
  if (facts.layout == nullptr) {
    facts.kind = ImageKind::no_pe_header;
    return facts;
  }
  facts.nt = nt;
  facts.kind = load_field(nt, &IMAGE_NT_HEADERS32::Signature) == pe::pe_signature ? ImageKind::pe
                                                                                   : ImageKind::other_signature;
  return facts;
}

// One section header of the table, probed whole.
struct SectionRecord {
  std::uint32_t index;
  const std::uint8_t* header;
  Region region;           // its raw data, as the directories are placed
  bool holds_entry_point;  // the entry point lies in `region`
  std::uint32_t entry_point;
};

// The section table, header by header: visitor.section(record) for each one,
// and visitor.section_table_unreadable() in place of the first header that
// is not wholly in the view, which ends the walk.
template <class Visitor>
void walk_sections(const std::uint8_t* base, const std::uint8_t* nt, const NtLayout& layout, Visitor& visitor) {
  const std::uint16_t count = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  const std::uint32_t entry_point = static_cast<std::uint32_t>(load_nt(nt, layout.AddressOfEntryPoint));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* section = advance(nt, layout.section_headers + std::int64_t{sizeof(IMAGE_SECTION_HEADER)} * i);
    if (!is_readable(section, sizeof(IMAGE_SECTION_HEADER))) return visitor.section_table_unreadable();
    const Region region{advance(base, load_field(section, &IMAGE_SECTION_HEADER::PointerToRawData)),
                        load_field(section, &IMAGE_SECTION_HEADER::VirtualAddress),
                        load_field(section, &IMAGE_SECTION_HEADER::SizeOfRawData)};
    visitor.section(SectionRecord{i, section, region, region.holds(entry_point), entry_point});
  }
}

// A data directory whose address lies in the region being walked.
struct DirectoryRecord {
  int index;
  std::uint32_t address;  // its VirtualAddress
  std::uint32_t size;
  const std::uint8_t* position;  // the region's translation of the address
};

// The 16 data directories in their order: visitor.directory(record) for each
// one whose address is not 0 and lies in `region`.
template <class Visitor>
void walk_directories(const std::uint8_t* nt, const NtLayout& layout, const Region& region, Visitor& visitor) {
  const std::uint8_t* entries = nt + layout.data_directories;
  for (int i = 0; i < pe::directory_count; ++i) {
    const std::uint8_t* entry = entries + sizeof(IMAGE_DATA_DIRECTORY) * i;
    const std::uint32_t address = load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
    const std::uint32_t size = load_field(entry, &IMAGE_DATA_DIRECTORY::Size);
    if (address == 0 || !region.holds(address)) continue;
    visitor.directory(DirectoryRecord{i, address, size, region.at(address)});
  }
}
