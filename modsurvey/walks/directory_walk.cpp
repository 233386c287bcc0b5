// SPDX-License-Identifier: MIT
#include "directory_walk.h"

// Selects the data directories whose address falls in a region and packs them at the front of the
// output, so index i of the input may land in a lower slot and only the returned count of slots is
// written. Such a located directory then serves to cut out a description text.
std::size_t locate_directories(const DataDirectoryRecord (&directories)[pe::directory_count], const Region& region,
                               const std::uint32_t* section, LocatedDirectory (&found)[pe::directory_count]) {
  std::size_t count = 0;
  for (int i = 0; i < pe::directory_count; ++i) {
    const std::uint32_t address = directories[i].VirtualAddress;
    if (address == 0 || !region.holds(address)) continue;
    DirectoryPlacement& p = found[count].placement;
    p.index = i;
    p.VirtualAddress = address;
    p.Size = directories[i].Size;
    p.offset = address - region.rva;
    p.in_headers = section == nullptr;
    p.section = section != nullptr ? *section : 0;
    found[count].position = region.at(address);
    ++count;
  }
  return count;
}

FileText description_text(const LocatedDirectory& directory) {
  const std::uint32_t size = directory.placement.Size;
  // As a signed int, 0xFFFFFFFF is -1 and lifts the limit.
  const std::size_t limit = static_cast<std::int32_t>(size) < 0 ? SIZE_MAX : size;
  const std::uint8_t* text = directory.position;
  return FileText{reinterpret_cast<const char*>(text), bounded_text_length(text, limit)};
}
