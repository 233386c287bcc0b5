// SPDX-License-Identifier: MIT
// The exception directory (.pdata): the function table whose entry size
// depends on the machine.
#pragma once

#include <cstdint>
#include <optional>

class ImageMap;

struct ExceptionsRecord {
  std::uint32_t size;                       // the data directory's Size
  std::optional<std::uint32_t> entry_size;  // none: the machine has no such table
  std::uint32_t count = 0, remainder = 0;
  // The entries from the first up to the first that does not lie in the file.
  std::uint32_t readable = 0;
};

std::optional<ExceptionsRecord> walk_exceptions(const ImageMap& image);
