// SPDX-License-Identifier: MIT
// The records of the relocation walk (relocation_walk.h).
#pragma once

#include <cstdint>

#include "bytes.h"

// The 16-bit entries of one block, checked whole against the view by the
// walk: entry i is the type in its top four bits and the offset within the
// page in its low twelve.
struct RelocationEntries {
  const std::uint8_t* bytes;  // count * 2 bytes, all in the view
  std::uint32_t count;
  std::uint16_t at(std::uint32_t i) const { return bytes::load_u16(bytes + 2 * static_cast<std::size_t>(i)); }
};

// One IMAGE_BASE_RELOCATION block: the page it covers, its size with the
// header, and its whole entries.
struct RelocationBlockRecord {
  std::uint32_t VirtualAddress;
  std::uint32_t SizeOfBlock;
  RelocationEntries entries;
};

// The types of the entries by their number (IMAGE_REL_BASED_*), as both
// outputs name them; 10 (IMAGE_REL_BASED_DIR64) is named in a PE32+ image
// alone, and the types without a name are "???".
inline constexpr const char* relocation_type_names[16] = {
    "nop", "fix high", "fix low", "fix hilo", "fix highadj", "jmpaddr", "section", "fix rel32",
    "???", "???",      "???",     "???",      "???",         "???",     "???",     "???"};
constexpr const char* relocation_type_name(unsigned type, bool pe32plus) {
  return type == 10 && pe32plus ? "dir64" : relocation_type_names[type & 0xF];
}
