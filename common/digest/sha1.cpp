// SPDX-License-Identifier: MIT
// SHA-1 as FIPS 180-4 defines it: 64-byte blocks, 80 steps over a message
// schedule of big-endian words, the length in bits appended big-endian.
#include "sha1.h"

#include "digest_buffer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "cpu_features.h"
// Needs GCC or Clang because the code it enables uses their target attribute; other builds get the
// portable path alone.
#define SHA1_X86_EXTENSIONS 1
#endif

namespace sha1_detail {
// Read at every call of blocks. Both paths keep state in the same word order, so a change between
// two calls leaves a running digest intact.
bool allow_cpu_extensions = true;
}

namespace {

using digest_buffer::load_be32;
using digest_buffer::rotl;

void blocks_portable(std::uint32_t* state, const std::uint8_t* data, std::size_t count) {
  for (; count != 0; --count, data += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = d ^ (b & (c ^ d)), k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (d & (b | c)), k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d, k = 0xca62c1d6;
      }
      // t has to be taken before the moves below, which overwrite e first.
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
  }
}

#ifdef SHA1_X86_EXTENSIONS
// Four steps per sha1rnds4; the schedule is kept as four vectors of four
// words that sha1msg1, xor and sha1msg2 carry forward. Step group g works on
// words 4g..4g+3 and prepares the groups that follow it.
__attribute__((target("sha,sse4.1"))) void blocks_extensions(std::uint32_t* state, const std::uint8_t* data,
                                                             std::size_t count) {
  // Reverses all 16 bytes: each word becomes big-endian and the earliest lands in the top lane,
  // where the SHA-1 instructions expect it. The 0x1B shuffle puts a there likewise.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // The three zero lanes below e matter: group 0 adds this vector to four schedule words, and only
  // the first may change.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count != 0; --count, data += 64) {
    const __m128i abcd_save = abcd;
    const __m128i e_save = e0;
    __m128i e1;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), mask);
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      // e0 and e1 swap roles by parity: x is this group's e input, y keeps abcd from before the
      // group, and the next sha1nexte rotates its a by 30 to get e. Group 0 thus fills e1 before
      // group 1 reads it.
      __m128i& x = g % 2 == 0 ? e0 : e1;
      __m128i& y = g % 2 == 0 ? e1 : e0;
      const __m128i cur = m[g % 4];
      x = g == 0 ? _mm_add_epi32(x, cur) : _mm_sha1nexte_epu32(x, cur);
      y = abcd;
      // Words 16..19 get msg1, xor and msg2 in groups 1, 2 and 3, ready for group 4; the bounds
      // end each chain at words 76..79, group 19.
      if (g >= 3 && g <= 18) m[(g + 1) % 4] = _mm_sha1msg2_epu32(m[(g + 1) % 4], cur);
      switch (g / 5) {
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, x, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, x, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, x, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, x, 3); break;
      }
      if (g >= 1 && g <= 16) m[(g + 3) % 4] = _mm_sha1msg1_epu32(m[(g + 3) % 4], cur);
      if (g >= 2 && g <= 17) m[(g + 2) % 4] = _mm_xor_si128(m[(g + 2) % 4], cur);
    }
    // Group 19 is odd, so e0 holds abcd from before it; its rotated a is the last e, and the
    // block's starting e is added.
    e0 = _mm_sha1nexte_epu32(e0, e_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool cpu_has_extensions() { return cpu_has_sha_extensions(); }
#endif

void blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t count) {
#ifdef SHA1_X86_EXTENSIONS
  if (sha1_detail::allow_cpu_extensions && cpu_has_extensions()) return blocks_extensions(state, data, count);
#endif
  blocks_portable(state, data, count);
}

}  // namespace

bool sha1_detail::cpu_extensions_used() {
#ifdef SHA1_X86_EXTENSIONS
  return allow_cpu_extensions && cpu_has_extensions();
#else
  return false;
#endif
}

Sha1::Sha1() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0} {}

void Sha1::update(const std::uint8_t* data, std::size_t length) {
  digest_buffer::update(buffer_, buffered_, length_, data, length,
                        [this](const std::uint8_t* p, std::size_t n) { blocks(state_, p, n); });
}

std::array<std::uint8_t, 20> Sha1::final() {
  // The longest tail comes with 56 bytes buffered: 0x80, 63 zeros and the 8-byte length make 72.
  // padding runs as an argument, so it reads length_ before update handles the tail.
  std::uint8_t tail[72];
  update(tail, digest_buffer::padding(tail, buffered_, length_, true));
  std::array<std::uint8_t, 20> digest;
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::array<std::uint8_t, 20> sha1(const std::uint8_t* data, std::size_t length) {
  Sha1 h;
  h.update(data, length);
  return h.final();
}
