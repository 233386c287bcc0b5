// SPDX-License-Identifier: MIT
// SHA-512 and SHA-384 (FIPS 180-4), for the signatures whose digests use
// them: the digest of a whole buffer, or fed piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The one core of both: 128-byte blocks, 80 rounds on 64-bit words; SHA-384
// starts from other values and keeps the first 48 bytes.
class Sha512Core {
 public:
  explicit Sha512Core(bool sha384);
  void update(const std::uint8_t* data, std::size_t length);
  // The 64 bytes of the final state; the object is spent afterwards.
  std::array<std::uint8_t, 64> finish();

 private:
  std::uint64_t state_[8];
  std::uint64_t length_ = 0;  // bytes fed (a file is below 2^61 bytes)
  std::uint8_t buffer_[128];
  std::size_t buffered_ = 0;
};

class Sha512 {
 public:
  Sha512() : core_(false) {}
  void update(const std::uint8_t* data, std::size_t length) { core_.update(data, length); }
  std::array<std::uint8_t, 64> final() { return core_.finish(); }

 private:
  Sha512Core core_;
};

class Sha384 {
 public:
  Sha384() : core_(true) {}
  void update(const std::uint8_t* data, std::size_t length) { core_.update(data, length); }
  std::array<std::uint8_t, 48> final();

 private:
  Sha512Core core_;
};

std::array<std::uint8_t, 64> sha512(const std::uint8_t* data, std::size_t length);
std::array<std::uint8_t, 48> sha384(const std::uint8_t* data, std::size_t length);
