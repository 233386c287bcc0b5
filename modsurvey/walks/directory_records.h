// SPDX-License-Identifier: MIT
// The records of the directory locator: where a data directory lies. Of the
// 16 data directories, each one whose VirtualAddress is not 0 and lies in a
// region (the headers, or one section's raw data) is placed in that region.
#pragma once

#include <cstdint>

struct DirectoryPlacement {
  int index = 0;  // the directory's index, IMAGE_DIRECTORY_ENTRY_*
  std::uint32_t VirtualAddress = 0;
  std::uint32_t Size = 0;
  std::uint32_t offset = 0;     // VirtualAddress less the region's first address
  bool in_headers = true;       // the header region, or a section's raw data
  std::uint32_t section = 0;    // the section's index, when not in_headers
};
