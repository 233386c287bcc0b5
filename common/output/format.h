// SPDX-License-Identifier: MIT
// Hand-written equivalents of the printf conversions that the long tables of
// the reports use, for the lines that are printed thousands or millions of
// times: the C library's printf spends far more on parsing the format and
// setting up its stream than on the digits themselves.
//
// Each function writes at p and returns the position after what it wrote;
// the caller provides the room (the most any call writes is its width or 12
// bytes, whichever is more, or the text length for the text calls). Nothing
// is zero-terminated. The comment of each function names the conversion whose
// output it reproduces byte for byte; tests/test_fast_format.cpp compares the
// two over every width and the extreme values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fmt {

// The bytes of a text: "%.*s" when the text holds no zero byte.
inline char* put_text(char* p, const char* text, std::size_t length) {
  std::memcpy(p, text, length);
  return p + length;
}

// `count` blanks.
inline char* put_blanks(char* p, std::size_t count) {
  std::memset(p, ' ', count);
  return p + count;
}

// "%-*.*s": the text, then blanks up to `width` characters.
inline char* put_left(char* p, const char* text, std::size_t length, std::size_t width) {
  p = put_text(p, text, length);
  return length < width ? put_blanks(p, width - length) : p;
}

// "%*.*s": blanks up to `width` characters, then the text.
inline char* put_right(char* p, const char* text, std::size_t length, std::size_t width) {
  if (length < width) p = put_blanks(p, width - length);
  return put_text(p, text, length);
}

namespace detail {

inline constexpr char hex_digits[] = "0123456789abcdef";

// "00" to "99": decimal digits go two at a time.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v, written backwards so that they end at `end`.
// Returns where they begin.
inline char* decimal_digits(char* end, std::uint32_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// The same for a 64-bit value.
inline char* decimal_digits64(char* end, std::uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

inline char* hex_digits_of(char* end, std::uint64_t v) {
  do {
    *--end = hex_digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  return end;
}

// Copies the digits [first, end) after `prefix_length` bytes of prefix,
// right-aligned in `width` with blanks (the prefix goes right before the
// digits, as printf puts a sign or "0x").
inline char* place(char* p, const char* prefix, std::size_t prefix_length, const char* first, const char* end,
                   std::size_t width) {
  const std::size_t length = prefix_length + static_cast<std::size_t>(end - first);
  if (length < width) p = put_blanks(p, width - length);
  p = put_text(p, prefix, prefix_length);
  return put_text(p, first, static_cast<std::size_t>(end - first));
}

// Copies the digits [first, end) with zeros in front up to `digits` digits.
inline char* place_zero(char* p, const char* first, const char* end, std::size_t digits) {
  const std::size_t length = static_cast<std::size_t>(end - first);
  if (length < digits) {
    std::memset(p, '0', digits - length);
    p += digits - length;
  }
  return put_text(p, first, length);
}

}  // namespace detail

// "%*u" (width 0: "%u").
inline char* put_unsigned(char* p, std::uint32_t v, std::size_t width = 0) {
  char digits[10];
  const char* first = detail::decimal_digits(digits + sizeof digits, v);
  return detail::place(p, "", 0, first, digits + sizeof digits, width);
}

// "%0*u": at least `digits` digits, zeros in front; also "%.*u" for a
// precision of 1 or more (a precision of 0 prints nothing for the value 0).
inline char* put_unsigned_zero(char* p, std::uint32_t v, std::size_t digits) {
  char text[10];
  const char* first = detail::decimal_digits(text + sizeof text, v);
  return detail::place_zero(p, first, text + sizeof text, digits);
}

// "%*llu" (width 0: "%llu").
inline char* put_unsigned64(char* p, std::uint64_t v, std::size_t width = 0) {
  char digits[20];
  const char* first = detail::decimal_digits64(digits + sizeof digits, v);
  return detail::place(p, "", 0, first, digits + sizeof digits, width);
}

// "%*d" (width 0: "%d").
inline char* put_signed(char* p, std::int32_t v, std::size_t width = 0) {
  char digits[10];
  const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  const char* first = detail::decimal_digits(digits + sizeof digits, magnitude);
  return detail::place(p, "-", v < 0 ? 1 : 0, first, digits + sizeof digits, width);
}

// "%*x" (width 0: "%x").
inline char* put_hex(char* p, std::uint32_t v, std::size_t width = 0) {
  char digits[8];
  const char* first = detail::hex_digits_of(digits + sizeof digits, v);
  return detail::place(p, "", 0, first, digits + sizeof digits, width);
}

// "%0*x": at least `digits` hexadecimal digits, zeros in front; also "%.*x"
// for a precision of 1 or more.
inline char* put_hex_zero(char* p, std::uint32_t v, std::size_t digits) {
  char text[8];
  const char* first = detail::hex_digits_of(text + sizeof text, v);
  return detail::place_zero(p, first, text + sizeof text, digits);
}

// "%0*llx": as put_hex_zero, for a 64-bit value.
inline char* put_hex_zero64(char* p, std::uint64_t v, std::size_t digits) {
  char text[16];
  const char* first = detail::hex_digits_of(text + sizeof text, v);
  return detail::place_zero(p, first, text + sizeof text, digits);
}

// "%#*x" (width 0: "%#x"): "0x" and the digits, except that 0 is "0".
inline char* put_hex_alternate(char* p, std::uint32_t v, std::size_t width = 0) {
  char digits[8];
  const char* first = detail::hex_digits_of(digits + sizeof digits, v);
  return detail::place(p, "0x", v != 0 ? 2 : 0, first, digits + sizeof digits, width);
}

// "%#*llx" (width 0: "%#llx"): as put_hex_alternate, for a 64-bit value.
inline char* put_hex_alternate64(char* p, std::uint64_t v, std::size_t width = 0) {
  char digits[16];
  const char* first = detail::hex_digits_of(digits + sizeof digits, v);
  return detail::place(p, "0x", v != 0 ? 2 : 0, first, digits + sizeof digits, width);
}

// --- Pieces of fixed room, for the hottest lines --------------------------
//
// These write more than they return: they store whole words or blocks of
// blanks, digits or text at once, so that no call goes out to memset or
// memcpy for a few bytes. The caller provides room for the block
// (fixed_block bytes, or text_block for put_left_short) past p even where the
// piece is shorter; the bytes past the returned position are left for the
// next piece to write over.
inline constexpr std::size_t fixed_block = 16;
inline constexpr std::size_t text_block = 32;

namespace detail {
inline constexpr std::uint32_t powers_of_ten32[10] = {1u,      10u,      100u,      1000u,      10000u,
                                                      100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
// How many decimal digits v has.
inline std::size_t decimal_count(std::uint32_t v) {
  const std::size_t guess = (static_cast<std::size_t>(std::bit_width(v | 1)) * 1233) >> 12;  // the count or one less
  return guess + ((v | 1) >= powers_of_ten32[guess] ? 1 : 0);
}

// The n decimal digits of v < 1000000 as the low n bytes of a word, the
// first digit in the lowest byte (a little-endian word holds them in the
// order of the text): its three pairs of digits are found apart, with no
// loop, and the zeros in front shifted out.
inline std::uint64_t six_digits(std::uint32_t v, std::size_t n) {
  const std::uint32_t high = v / 10000, rest = v % 10000;
  std::uint16_t pair[3];
  std::memcpy(&pair[0], digit_pairs + 2 * high, 2);
  std::memcpy(&pair[1], digit_pairs + 2 * (rest / 100), 2);
  std::memcpy(&pair[2], digit_pairs + 2 * (rest % 100), 2);
  const std::uint64_t word = pair[0] | (std::uint64_t{pair[1]} << 16) | (std::uint64_t{pair[2]} << 32);
  return word >> (8 * (6 - n));
}
}  // namespace detail

// "%*u" for a width of at most fixed_block; writes fixed_block bytes.
inline char* put_unsigned_fixed(char* p, std::uint32_t v, std::size_t width) {
  std::memset(p, ' ', fixed_block);
  const std::size_t n = detail::decimal_count(v);
  char* const end = p + (n > width ? n : width);
  detail::decimal_digits(end, v);
  return end;
}

// "%*x" for a width of at most fixed_block; writes fixed_block bytes.
inline char* put_hex_fixed(char* p, std::uint32_t v, std::size_t width) {
  std::memset(p, ' ', fixed_block);
  const std::size_t n = (static_cast<std::size_t>(std::bit_width(v | 1)) + 3) / 4;
  char* const end = p + (n > width ? n : width);
  detail::hex_digits_of(end, v);
  return end;
}

// "%-*.*s" of a text of at most text_block bytes and a width of at most
// text_block; writes text_block bytes. Reads no byte outside the text: a
// text of 4 bytes or more goes as two blocks that may overlap.
inline char* put_left_short(char* p, const char* text, std::size_t length, std::size_t width) {
  std::memset(p, ' ', text_block);
  if (length >= 16) {
    std::memcpy(p, text, 16);
    std::memcpy(p + length - 16, text + length - 16, 16);
  } else if (length >= 8) {
    std::memcpy(p, text, 8);
    std::memcpy(p + length - 8, text + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(p, text, 4);
    std::memcpy(p + length - 4, text + length - 4, 4);
  } else if (length != 0) {
    p[0] = text[0];
    p[length / 2] = text[length / 2];
    p[length - 1] = text[length - 1];
  }
  return p + (length > width ? length : width);
}

}  // namespace fmt
