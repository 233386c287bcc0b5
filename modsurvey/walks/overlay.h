// SPDX-License-Identifier: MIT
// The section table as the analyst's fields use it (raw and virtual ranges,
// in table order), and the overlay: the bytes after the furthest end of a
// section's raw data, with where the certificate table lies in them.
#pragma once

#include <cstdint>
#include <vector>

#include "certificates.h"

struct NtLayout;

struct SectionSpan {
  std::uint32_t index;
  char name[8];
  std::uint32_t virtual_address, virtual_size;
  std::uint32_t raw_pointer, raw_size;
  std::uint32_t characteristics;
  std::uint64_t raw_end() const { return std::uint64_t{raw_pointer} + raw_size; }
};

struct SectionSpans {
  std::vector<SectionSpan> sections;
  bool table_unreadable = false;  // the table ended at a header outside the view
};

// The section headers at the place the report reads them (the fixed offset
// of the layout), up to the first one that is not wholly in the view.
SectionSpans read_section_spans(const std::uint8_t* nt, const NtLayout& layout);

struct OverlayRecord {
  bool present = false;  // 0 < offset < the file's size
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // The certificate table, when it lies wholly in the file and begins in
  // the overlay, and the overlay's bytes before and after it.
  bool certificate_inside = false;
  std::uint32_t certificate_offset = 0, certificate_size = 0;
  std::uint64_t before_certificate = 0, after_certificate = 0;
};

// The overlay begins at the largest PointerToRawData + SizeOfRawData of
// the sections with raw data (in 64 bits, unaligned); there is none when
// that end is 0 or not below the file's size.
OverlayRecord find_overlay(const SectionSpans& spans, std::uint32_t file_size, const CertificateTableSite& table);
