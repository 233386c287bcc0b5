// SPDX-License-Identifier: MIT
// MD5 (RFC 1321): the digest of a whole buffer, or fed piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Md5 {
 public:
  Md5();
  void update(const std::uint8_t* data, std::size_t length);
  // The digest of everything fed so far; the object is spent afterwards.
  std::array<std::uint8_t, 16> final();

 private:
  void blocks(const std::uint8_t* data, std::size_t count);
  std::uint32_t state_[4];
  std::uint64_t length_ = 0;  // bytes fed
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

std::array<std::uint8_t, 16> md5(const std::uint8_t* data, std::size_t length);
