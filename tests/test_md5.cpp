// SPDX-License-Identifier: MIT
// MD5 against the test suite of RFC 1321, in one call and fed in pieces
// that cross the 64-byte blocks and the padding's boundary.
#include <gtest/gtest.h>

#include <string>

#include "md5.h"

namespace {

std::string hex_of(const std::string& text) {
  return md5_hex(md5(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) EXPECT_EQ(hex_of(v.text), v.digest) << '"' << v.text << '"';
}

// Lengths around the block (64) and the padding's limit (56), each fed in
// pieces of every size from 1 to 70: the same digest as in one call.
TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
  for (const std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i * 7 % 26);
    const std::string whole = hex_of(text);
    for (std::size_t piece = 1; piece <= 70; ++piece) {
      Md5 hash;
      for (std::size_t at = 0; at < length; at += piece) {
        const std::size_t n = std::min(piece, length - at);
        hash.update(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n);
      }
      ASSERT_EQ(md5_hex(hash.final()), whole) << "length " << length << ", pieces of " << piece;
    }
  }
}

}  // namespace
