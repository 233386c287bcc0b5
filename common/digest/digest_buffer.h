// SPDX-License-Identifier: MIT
// The part that MD5, SHA-1 and SHA-256 share: whole 64-byte blocks go to the
// compression function, the rest waits in a buffer, and the end is padded
// with 0x80, zeros and the length in bits (big- or little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace digest_buffer {

template <class Blocks>
void update(std::uint8_t (&buffer)[64], std::size_t& buffered, std::uint64_t& total, const std::uint8_t* data,
            std::size_t length, Blocks&& blocks) {
  total += length;
  if (buffered != 0) {
    const std::size_t take = length < 64 - buffered ? length : 64 - buffered;
    std::memcpy(buffer + buffered, data, take);
    buffered += take;
    data += take;
    length -= take;
    if (buffered < 64) return;
    blocks(buffer, 1);
    buffered = 0;
  }
  if (length >= 64) blocks(data, length / 64);
  data += length / 64 * 64;
  length %= 64;
  if (length != 0) std::memcpy(buffer, data, length);
  buffered = length;
}

// The padding that ends a message of `total` bytes of which `buffered` are
// in the buffer: written to `tail`, its length returned (9 to 72 bytes).
inline std::size_t padding(std::uint8_t (&tail)[72], std::size_t buffered, std::uint64_t total, bool big_endian) {
  std::memset(tail, 0, sizeof tail);
  tail[0] = 0x80;
  const std::size_t pad = buffered < 56 ? 56 - buffered : 120 - buffered;
  const std::uint64_t bits = total * 8;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (big_endian ? 56 - 8 * i : 8 * i));
  return pad + 8;
}

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace digest_buffer
