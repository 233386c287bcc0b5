// SPDX-License-Identifier: MIT
// The record of one section header, as the section table walk hands it out:
// every field of IMAGE_SECTION_HEADER by its name in the format, and its
// index in the table.
#pragma once

#include <cstdint>

#include "file_text.h"

struct SectionHeaderRecord {
  std::uint32_t index = 0;
  FileText Name;  // up to its first zero byte, at most the field's 8 bytes
  std::uint32_t VirtualSize = 0;
  std::uint32_t VirtualAddress = 0;
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;
  std::uint32_t PointerToRelocations = 0;
  std::uint32_t PointerToLinenumbers = 0;
  std::uint16_t NumberOfRelocations = 0;
  std::uint16_t NumberOfLinenumbers = 0;
  std::uint32_t Characteristics = 0;
};
