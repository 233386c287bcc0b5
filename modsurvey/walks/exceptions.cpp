// SPDX-License-Identifier: MIT
// Entry sizes: x64 and Itanium RUNTIME_FUNCTION 12 bytes (BeginAddress,
// EndAddress, UnwindInfoAddress); ARM64 and ARM Thumb-2 8 bytes
// (BeginAddress, UnwindData). x86 images have no such table.
#include "exceptions.h"

#include <algorithm>

#include "image_map.h"
#include "budget.h"

namespace {

std::optional<std::uint32_t> entry_size_of(std::uint16_t machine) {
  switch (machine) {
    case 0x8664:  // AMD64
    case 0x0200:  // IA64
      return 12;
    case 0xAA64:  // ARM64
    case 0x01C4:  // ARMNT
      return 8;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<ExceptionsRecord> walk_exceptions(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(3);
  if (directory == 0) return std::nullopt;
  ExceptionsRecord r;
  r.size = image.directory_size(3);
  r.entry_size = entry_size_of(image.machine);
  if (!r.entry_size) return r;
  const std::uint32_t width = *r.entry_size;
  r.count = r.size / width;
  r.remainder = r.size % width;
  // The entries that lie in the file, counted by stretches of raw data (a
  // table of tens of thousands of entries is not read entry by entry).
  std::uint64_t rva = directory;
  while (r.readable < r.count && rva + width <= 0x100000000ull) {
    out_work(1);
    const ImagePlace place = image.place(static_cast<std::uint32_t>(rva));
    const std::uint32_t here = place.at != nullptr ? place.raw_left / width : 0;
    if (here == 0) break;
    const std::uint32_t taken = std::min(here, r.count - r.readable);
    r.readable += taken;
    rva += std::uint64_t{taken} * width;
  }
  return r;
}
