// SPDX-License-Identifier: MIT
// Texts of the file in their encodings: the check of one UTF-8 sequence and
// the step from UTF-16 code units to UTF-8. Like bytes.h, they know nothing
// of the view; callers bound the bytes first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"

namespace bytes {

// The length of the well-formed UTF-8 sequence at p (of `left` bytes, at
// least 1), or 0 when the byte at p begins none: ASCII is no sequence here.
// The ranges of the second byte exclude overlong forms, encoded surrogates
// and code points past U+10FFFF.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// How surrogate code units become UTF-8: a surrogate is no character by
// itself and is written as '?'; with `pairs`, a high surrogate followed by a
// low one is the one character they encode.
enum class Surrogates { each_unit, pairs };

// Writes the UTF-16LE code units at `units` (`count` of them, readable) as
// UTF-8 at `out`, up to the first zero unit and at most `room` bytes: a
// character whose bytes would pass `room` ends the text before it. Returns
// the bytes written. Three bytes a unit are always room enough.
inline std::size_t utf16_to_utf8(const std::uint8_t* units, std::size_t count, Surrogates surrogates, char* out,
                                 std::size_t room) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = load_u16(units + 2 * i);
    if (c == 0) break;
    std::size_t taken = 1;
    if (surrogates == Surrogates::pairs && c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const std::uint32_t low = load_u16(units + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        taken = 2;
      }
    }
    char bytes[4];
    const std::size_t n = c >= 0xD800 && c <= 0xDFFF ? (bytes[0] = '?', 1) : put_utf8(bytes, c);
    if (written + n > room) break;
    for (std::size_t k = 0; k < n; ++k) out[written++] = bytes[k];
    i += taken - 1;
  }
  return written;
}

}  // namespace bytes
