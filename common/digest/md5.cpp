// SPDX-License-Identifier: MIT
// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps,
// the message padded with 0x80, zeros and its bit length (little-endian).
#include "md5.h"

#include <bit>
#include <cstring>

namespace {

// One additive constant per step, used in order: entries 0 to 15 in the first round, 16 to 31 in
// the second, and so on.
constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// `n` must stay within 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// The state before the first block. Each block() adds to it, and final() reads the digest out of
// it.
Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// The steps of a round: a = b + ((a + f(b, c, d) + m + t) <<< s). The sum
// of a, m and t does not wait for b, the result of the step before, so each
// form below adds the terms that do not need b first: the chain from one step
// to the next is then the function of b, one addition, the rotation and the
// addition of b. G's two terms never share a bit, so their OR is their sum,
// and the term without b is added early.
#define MD5_F(a, b, c, d, m, t, s)          \
  a += (m) + (t);                          \
  a += (((c) ^ (d)) & (b)) ^ (d);          \
  a = rotate_left(a, s) + (b)
// The two terms are b & d and c & ~d: a set bit in d selects b, a clear one selects c. The three
// statements of each macro are not wrapped in a block, so a use must not be the sole body of an if
// or a loop.
#define MD5_G(a, b, c, d, m, t, s)          \
  a += (m) + (t) + ((c) & ~(d));           \
  a += (b) & (d);                          \
  a = rotate_left(a, s) + (b)
// XOR can be grouped freely, so c ^ d is worked out without b.
#define MD5_H(a, b, c, d, m, t, s)          \
  a += (m) + (t);                          \
  a += (b) ^ ((c) ^ (d));                  \
  a = rotate_left(a, s) + (b)
// Here b sits inside the OR, so only the message word and the constant can be added ahead of it.
#define MD5_I(a, b, c, d, m, t, s)          \
  a += (m) + (t);                          \
  a += (c) ^ ((b) | ~(d));                 \
  a = rotate_left(a, s) + (b)

// Mixes one block of 64 bytes at `p` into the state. It touches neither the buffer nor the length,
// which are the business of update().
void Md5::block(const std::uint8_t* p) {
  std::uint32_t m[16];
  // The words of the message are little-endian, so on such a machine the bytes can be copied as
  // they stand. The copy also makes any alignment of `p` acceptable, which matters because
  // update() passes the caller's pointer straight in.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(m, p, sizeof m);
  } else {
    for (int i = 0; i < 16; ++i) {
      m[i] = static_cast<std::uint32_t>(p[4 * i]) | (static_cast<std::uint32_t>(p[4 * i + 1]) << 8) |
             (static_cast<std::uint32_t>(p[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(p[4 * i + 3]) << 24);
    }
  }
  // The steps work on copies, as the old state is needed again for the additions at the end.
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // The four rounds of sixteen steps, each step's message word and shift as
  // RFC 1321 gives them.
  MD5_F(a, b, c, d, m[0], sine_table[0], 7);
  // The roles move round by one place each step: the word just computed is the `b` of the next
  // step, and after four steps the names are back where they began. MD5_F picks, bit by bit, c
  // where b is set and d where it is clear.
  MD5_F(d, a, b, c, m[1], sine_table[1], 12);
  MD5_F(c, d, a, b, m[2], sine_table[2], 17);
  MD5_F(b, c, d, a, m[3], sine_table[3], 22);
  MD5_F(a, b, c, d, m[4], sine_table[4], 7);
  MD5_F(d, a, b, c, m[5], sine_table[5], 12);
  MD5_F(c, d, a, b, m[6], sine_table[6], 17);
  MD5_F(b, c, d, a, m[7], sine_table[7], 22);
  MD5_F(a, b, c, d, m[8], sine_table[8], 7);
  MD5_F(d, a, b, c, m[9], sine_table[9], 12);
  MD5_F(c, d, a, b, m[10], sine_table[10], 17);
  MD5_F(b, c, d, a, m[11], sine_table[11], 22);
  MD5_F(a, b, c, d, m[12], sine_table[12], 7);
  MD5_F(d, a, b, c, m[13], sine_table[13], 12);
  MD5_F(c, d, a, b, m[14], sine_table[14], 17);
  MD5_F(b, c, d, a, m[15], sine_table[15], 22);
  // From here the message words go in steps of 5 from word 1, modulo 16: 1, 6, 11, 0, 5 and so on,
  // so each word is used once in the round.
  MD5_G(a, b, c, d, m[1], sine_table[16], 5);
  MD5_G(d, a, b, c, m[6], sine_table[17], 9);
  MD5_G(c, d, a, b, m[11], sine_table[18], 14);
  MD5_G(b, c, d, a, m[0], sine_table[19], 20);
  MD5_G(a, b, c, d, m[5], sine_table[20], 5);
  MD5_G(d, a, b, c, m[10], sine_table[21], 9);
  MD5_G(c, d, a, b, m[15], sine_table[22], 14);
  MD5_G(b, c, d, a, m[4], sine_table[23], 20);
  MD5_G(a, b, c, d, m[9], sine_table[24], 5);
  MD5_G(d, a, b, c, m[14], sine_table[25], 9);
  MD5_G(c, d, a, b, m[3], sine_table[26], 14);
  MD5_G(b, c, d, a, m[8], sine_table[27], 20);
  MD5_G(a, b, c, d, m[13], sine_table[28], 5);
  MD5_G(d, a, b, c, m[2], sine_table[29], 9);
  MD5_G(c, d, a, b, m[7], sine_table[30], 14);
  MD5_G(b, c, d, a, m[12], sine_table[31], 20);
  // Steps of 3 from word 5, modulo 16: 5, 8, 11, 14, 1 and so on.
  MD5_H(a, b, c, d, m[5], sine_table[32], 4);
  MD5_H(d, a, b, c, m[8], sine_table[33], 11);
  MD5_H(c, d, a, b, m[11], sine_table[34], 16);
  MD5_H(b, c, d, a, m[14], sine_table[35], 23);
  MD5_H(a, b, c, d, m[1], sine_table[36], 4);
  MD5_H(d, a, b, c, m[4], sine_table[37], 11);
  MD5_H(c, d, a, b, m[7], sine_table[38], 16);
  MD5_H(b, c, d, a, m[10], sine_table[39], 23);
  MD5_H(a, b, c, d, m[13], sine_table[40], 4);
  MD5_H(d, a, b, c, m[0], sine_table[41], 11);
  MD5_H(c, d, a, b, m[3], sine_table[42], 16);
  MD5_H(b, c, d, a, m[6], sine_table[43], 23);
  MD5_H(a, b, c, d, m[9], sine_table[44], 4);
  MD5_H(d, a, b, c, m[12], sine_table[45], 11);
  MD5_H(c, d, a, b, m[15], sine_table[46], 16);
  MD5_H(b, c, d, a, m[2], sine_table[47], 23);
  // Steps of 7 from word 0, modulo 16: 0, 7, 14, 5, 12 and so on.
  MD5_I(a, b, c, d, m[0], sine_table[48], 6);
  MD5_I(d, a, b, c, m[7], sine_table[49], 10);
  MD5_I(c, d, a, b, m[14], sine_table[50], 15);
  MD5_I(b, c, d, a, m[5], sine_table[51], 21);
  MD5_I(a, b, c, d, m[12], sine_table[52], 6);
  MD5_I(d, a, b, c, m[3], sine_table[53], 10);
  MD5_I(c, d, a, b, m[10], sine_table[54], 15);
  MD5_I(b, c, d, a, m[1], sine_table[55], 21);
  MD5_I(a, b, c, d, m[8], sine_table[56], 6);
  MD5_I(d, a, b, c, m[15], sine_table[57], 10);
  MD5_I(c, d, a, b, m[6], sine_table[58], 15);
  MD5_I(b, c, d, a, m[13], sine_table[59], 21);
  MD5_I(a, b, c, d, m[4], sine_table[60], 6);
  MD5_I(d, a, b, c, m[11], sine_table[61], 10);
  MD5_I(c, d, a, b, m[2], sine_table[62], 15);
  MD5_I(b, c, d, a, m[9], sine_table[63], 21);
  // Adding the old state is what keeps a block from being run backwards: the steps alone could be
  // undone by anyone who knows the message words.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Between calls fewer than 64 bytes wait in buffer_, so a message may come in pieces of any size
// and give the same digest.
void Md5::update(const std::uint8_t* data, std::size_t length) {
  length_ += length;
  if (buffered_ != 0) {
    // Fills the waiting block first. With 60 bytes buffered and 10 arriving, 4 complete the block
    // and 6 go on to the code below.
    const std::size_t take = length < 64 - buffered_ ? length : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, data, take);
    buffered_ += take;
    data += take;
    length -= take;
    // Still short of a block, so all the input has been taken in and there is nothing left to
    // hash.
    if (buffered_ < 64) return;
    block(buffer_);
    buffered_ = 0;
  }
  // Whole blocks are hashed where they lie, without passing through buffer_.
  for (; length >= 64; data += 64, length -= 64) block(data);
  // buffered_ is 0 at this point, so when nothing is left over it already has the right value.
  if (length != 0) {
    std::memcpy(buffer_, data, length);
    buffered_ = length;
  }
}

// The padding goes into the state and nothing is reset, so an object serves for one message and
// final() is called once.
std::array<std::uint8_t, 16> Md5::final() {
  // Taken before the padding goes through update(), which would count it in length_ too.
  const std::uint64_t bits = length_ * 8;
  std::uint8_t tail[72] = {0x80};
  // Puts the 8 length bytes at the end of a block. With 3 bytes buffered, pad is 53 and the tail
  // 61 bytes, 64 in all. With 60 there is no room left, so pad is 60 and the end falls at 128. The
  // longest tail, for 56 buffered bytes, is just the 72 of the array.
  const std::size_t pad = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  update(tail, pad + 8);
  std::array<std::uint8_t, 16> digest;
  // Each state word is written lowest byte first, whatever the machine's byte order: digest[5] is
  // bits 8 to 15 of state_[1].
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  return digest;
}

std::array<std::uint8_t, 16> md5(const std::uint8_t* data, std::size_t length) {
  Md5 hash;
  hash.update(data, length);
  return hash.final();
}

std::string md5_hex(const std::array<std::uint8_t, 16>& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The high half of a byte comes first, so 0x0F is written as "0f" and the text always has 32
    // characters.
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  return text;
}
