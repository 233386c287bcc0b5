// SPDX-License-Identifier: MIT
// SHA-256 (FIPS 180-4): the digest of a whole buffer, or fed piece by piece.
// On x86-64 processors with the SHA extensions the blocks are hashed with
// them (checked once at run time); elsewhere by the portable code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Sha256 {
 public:
  Sha256();
  void update(const std::uint8_t* data, std::size_t length);
  // The digest of everything fed so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> final();

 private:
  std::uint32_t state_[8];
  std::uint64_t length_ = 0;  // bytes fed
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t length);

namespace sha256_detail {
// False makes every digest use the portable code (for the tests that check
// both paths against each other); true by default.
extern bool allow_cpu_extensions;
// True when the processor's SHA extensions are used.
bool cpu_extensions_used();
}  // namespace sha256_detail
