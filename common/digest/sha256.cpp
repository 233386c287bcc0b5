// SPDX-License-Identifier: MIT
// SHA-256 as FIPS 180-4 defines it: 64-byte blocks, 64 rounds over a message
// schedule of big-endian words, the length in bits appended big-endian.
#include "sha256.h"

#include "digest_buffer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "cpu_features.h"
#define SHA256_X86_EXTENSIONS 1
#endif

namespace sha256_detail {
bool allow_cpu_extensions = true;
}

namespace {

using digest_buffer::load_be32;
using digest_buffer::rotr;

// The alignment is required: blocks_extensions reads four constants at a time with _mm_load_si128,
// which faults on an address that is not a multiple of 16.
alignas(16) constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The portable rounds: the schedule kept as a ring of 16 words, the eight
// working variables renamed by the macro instead of moved.
void blocks_portable(std::uint32_t* state, const std::uint8_t* data, std::size_t count) {
  for (; count != 0; --count, data += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    for (int i = 0; i < 64; ++i) {
      if (i >= 16) {
        const std::uint32_t w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
        const std::uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
        const std::uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
        // Slot i & 15 still holds word i - 16, so += supplies that term of the schedule. For i =
        // 16, w[0] gains s0 of w[1], w[9] and s1 of w[14].
        w[i & 15] += s0 + w[(i - 7) & 15] + s1;
      }
      // Each round shifts the names by one slot instead of moving eight values. Round 0 writes its
      // new a into v[7] and its new e into v[3]; round 1 reads a from v[(0 - 1) & 7] = v[7] and e
      // from v[3]. After 64 rounds, a multiple of 8, v[0] is a again, so the final addition can go
      // index by index.
      const std::uint32_t a = v[(0 - i) & 7], b = v[(1 - i) & 7], c = v[(2 - i) & 7];
      std::uint32_t& d = v[(3 - i) & 7];
      const std::uint32_t e = v[(4 - i) & 7], f = v[(5 - i) & 7], g = v[(6 - i) & 7];
      std::uint32_t& h = v[(7 - i) & 7];
      const std::uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + round_constants[i] + w[i & 15];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
      d += t1;
      h = t1 + t2;  // h becomes the next round's a
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

#ifdef SHA256_X86_EXTENSIONS
// Two rounds per sha256rnds2 on the state split as ABEF and CDGH; the
// schedule is kept as four vectors of four words that sha256msg1 and
// sha256msg2 carry forward. Group g works on words 4g..4g+3.
__attribute__((target("sha,sse4.1"))) void blocks_extensions(std::uint32_t* state, const std::uint8_t* data,
                                                             std::size_t count) {
  // Swaps the bytes inside each word but keeps the word order, so the earliest word stays in the
  // lowest lane, which sha256rnds2 consumes first.
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  // From low lane to high, tmp is b a d c and s1 is h g f e. Joining the upper half of s1 with the
  // lower half of tmp gives f e b a, which is ABEF with a on top; the blend below then leaves h g
  // d c, CDGH, in s1. It must come second because it overwrites s1.
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);
  for (; count != 0; --count, data += 64) {
    const __m128i s0_save = s0;
    const __m128i s1_save = s1;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), mask);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      const __m128i cur = m[g % 4];
      __m128i msg = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * g)));
      // After two rounds the old a, b, e, f are the new c, d, g, h. The result is therefore the
      // new ABEF, stored in s1, while the untouched s0 now serves as CDGH. The second call below
      // swaps them back, so each group ends with ABEF in s0.
      s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
      if (g >= 3 && g <= 14) {
        __m128i& next = m[(g + 1) % 4];
        // Adds the words seven back: for g = 3, words 9..12 go into the slot that becomes words
        // 16..19. This has to precede the msg1 step at the end of the group, which overwrites the
        // slot m[(g + 3) % 4] read here.
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, cur);
      }
      // sha256rnds2 takes its two inputs from the low lanes, so the upper pair is moved down for
      // rounds 4g + 2 and 4g + 3.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
      // Starts the words of group g + 3 in the slot of group g - 1, whose rounds are done. Groups
      // 1 to 12 start words 16..63; nothing is needed beyond them.
      if (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], cur);
    }
    s0 = _mm_add_epi32(s0, s0_save);
    s1 = _mm_add_epi32(s1, s1_save);
  }
  // Undoes the split: tmp becomes a b e f and s1 becomes g h c d, from low lane to high, so the
  // blend yields a b c d and the alignr e f g h.
  tmp = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, s1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(s1, tmp, 8));
}

bool cpu_has_extensions() { return cpu_has_sha_extensions(); }
#endif

void blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t count) {
#ifdef SHA256_X86_EXTENSIONS
  // Both paths take and leave state as plain a..h, so the choice can be made anew at each call.
  if (sha256_detail::allow_cpu_extensions && cpu_has_extensions()) return blocks_extensions(state, data, count);
#endif
  blocks_portable(state, data, count);
}

}  // namespace

bool sha256_detail::cpu_extensions_used() {
#ifdef SHA256_X86_EXTENSIONS
  return allow_cpu_extensions && cpu_has_extensions();
#else
  return false;
#endif
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::update(const std::uint8_t* data, std::size_t length) {
  digest_buffer::update(buffer_, buffered_, length_, data, length,
                        [this](const std::uint8_t* p, std::size_t n) { blocks(state_, p, n); });
}

std::array<std::uint8_t, 32> Sha256::final() {
  // Room for the longest padding: with 55 bytes buffered it takes 9 bytes, with 56 it spills into
  // another block and takes 72.
  std::uint8_t tail[72];
  update(tail, digest_buffer::padding(tail, buffered_, length_, true));
  std::array<std::uint8_t, 32> digest;
  // Writes each word from its top byte down, whatever the host's byte order: byte 5 is state_[1]
  // >> 16.
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t length) {
  Sha256 h;
  h.update(data, length);
  return h.final();
}
