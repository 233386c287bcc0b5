// SPDX-License-Identifier: MIT
// The directory locator: which of the 16 data directories lie in a region,
// in their order, and where each one begins in the view. It reads nothing
// but the directories' entries, which the header walk has already read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "directory_records.h"
#include "file_text.h"
#include "header_records.h"
#include "image_view.h"

// A directory placed in a region: its record, and its position in the view
// (the region's translation of its VirtualAddress) for the walk of its kind.
struct LocatedDirectory {
  DirectoryPlacement placement;
  const std::uint8_t* position;
};

// The region of the headers: the first SizeOfHeaders bytes of the view.
inline Region header_region(const std::uint8_t* base, const OptionalHeaderRecord& optional) {
  return Region{base, 0, static_cast<std::uint32_t>(optional.SizeOfHeaders)};
}

// The directories of `directories` that lie in `region`, written to `found`
// in their order; returns how many. `section` is the index of the section
// whose raw data the region is, or null for the header region.
std::size_t locate_directories(const DataDirectoryRecord (&directories)[pe::directory_count], const Region& region,
                               const std::uint32_t* section, LocatedDirectory (&found)[pe::directory_count]);

// The description string's text as the reports show it: "%.*s" with the
// directory's Size as an int precision (a negative one sets no limit), cut
// where the view ends.
FileText description_text(const LocatedDirectory& directory);
