// SPDX-License-Identifier: MIT
// MD5 (RFC 1321): the digest of imphash and richhash, and of the file when
// its digests are asked for. Incremental (update any number of times, then
// final) or in one call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
 public:
  Md5();
  void update(const std::uint8_t* data, std::size_t length);
  // The digest of everything updated so far. The object is spent after it.
  std::array<std::uint8_t, 16> final();

 private:
  void block(const std::uint8_t* p);
  std::uint32_t state_[4];
  std::uint64_t length_ = 0;  // bytes updated so far
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

std::array<std::uint8_t, 16> md5(const std::uint8_t* data, std::size_t length);

// The digest as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::array<std::uint8_t, 16>& digest);
