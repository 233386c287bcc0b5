// SPDX-License-Identifier: MIT
// Where an RVA of the image lies in the file, for the walks of the analyst's
// fields: the section table read once, then each RVA placed through the first
// section whose raw data holds it (VirtualAddress <= RVA < VirtualAddress +
// SizeOfRawData), else through the headers (RVA < SizeOfHeaders). Unlike
// the directory reports, which translate every pointer of a directory through
// the region that holds the directory, these walks follow each pointer into
// whichever section holds it, as the loader's mapping does.
#pragma once

#include <cstdint>
#include <vector>

#include "image_view.h"
#include "nt_layout.h"

// The place of an RVA in the file.
struct ImagePlace {
  const std::uint8_t* at = nullptr;  // null: no raw data holds the RVA
  // The bytes of raw data from `at` to the end of its section's raw data (or
  // of the headers), cut where the view ends.
  std::uint32_t raw_left = 0;
  // Past the raw data, in the section's virtual extent (VirtualSize beyond
  // SizeOfRawData): the loader fills this with zeros.
  bool zero_filled = false;
  std::int32_t section = -1;  // the section's index, -1 for the headers or none
};

struct SectionExtent {
  std::uint32_t virtual_address, virtual_size, raw_pointer, raw_size, characteristics;
  char name[8];
};

class ImageMap {
 public:
  // The image whose NT headers at nt passed probe_nt_headers.
  ImageMap(const std::uint8_t* base, const std::uint8_t* nt, const NtLayout& layout);

  const std::uint8_t* base;
  const std::uint8_t* nt;
  const NtLayout& layout;
  bool pe32plus;
  std::uint16_t machine;
  std::uint16_t characteristics;
  std::uint16_t dll_characteristics;
  std::uint64_t image_base;
  std::uint32_t size_of_headers;
  std::vector<SectionExtent> sections;  // those of the table wholly in the view

  std::uint32_t directory_rva(int index) const;
  std::uint32_t directory_size(int index) const;

  ImagePlace place(std::uint32_t rva) const;
  // The n bytes at rva when they lie in one stretch of raw data, else null.
  const std::uint8_t* at(std::uint32_t rva, std::uint32_t n) const {
    const ImagePlace p = place(rva);
    return p.at != nullptr && p.raw_left >= n ? p.at : nullptr;
  }
  // The index of the section whose virtual extent (the larger of
  // VirtualSize and SizeOfRawData from VirtualAddress) holds rva, or -1.
  std::int32_t section_of(std::uint32_t rva) const;
};
