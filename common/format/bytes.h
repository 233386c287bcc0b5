// SPDX-License-Identifier: MIT
// Byte-level primitives: little-endian loads and the UTF-8 encoding of one
// code point. They know nothing of the view; callers check the bytes first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bytes {

// Little-endian loads of bytes that are known to be readable: the one name
// for them in every part of the programs (the image view's readers use them).
inline std::uint16_t load_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32(p)) | (static_cast<std::uint64_t>(load_u32(p + 4)) << 32);
}
// A little-endian value of 1, 2, 4 or 8 bytes; any other width reads nothing
// and gives 0.
inline std::uint64_t load_le(const std::uint8_t* p, std::size_t width) {
  switch (width) {
    case 1: return p[0];
    case 2: return load_u16(p);
    case 4: return load_u32(p);
    case 8: return load_u64(p);
    default: return 0;
  }
}

// Writes the UTF-8 form of the code point c (below 0x110000, no surrogate)
// at out and returns the number of bytes written, 1 to 4.
inline std::size_t put_utf8(char* out, std::uint32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace bytes
