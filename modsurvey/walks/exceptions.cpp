// SPDX-License-Identifier: MIT
// Entry sizes: x64 and Itanium RUNTIME_FUNCTION 12 bytes (BeginAddress,
// EndAddress, UnwindInfoAddress); ARM64 and ARM Thumb-2 8 bytes
// (BeginAddress, UnwindData). x86 images have no such table.
#include "exceptions.h"

#include "image_map.h"
#include "output.h"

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
  if (width == 12) r.empty_ranges = 0;
  std::uint32_t previous = 0;
  ArrayReader entries(image, directory, width);
  for (std::uint32_t i = 0; i < r.count; ++i) {
    out_work(1);
    const std::uint8_t* e = entries.next();
    if (e == nullptr) break;
    const std::uint32_t begin = load_u32(e);
    if (i != 0 && begin < previous) r.sorted = false;
    previous = begin;
    if (width == 12 && load_u32(e + 4) <= begin) ++*r.empty_ranges;
    ++r.readable;
  }
  return r;
}
