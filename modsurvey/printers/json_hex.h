// SPDX-License-Identifier: MIT
// A 64-bit value of the format as the JSON gives it: a text "0x..." of
// lower-case hexadecimal digits, so that a reader whose numbers are doubles
// (jq 1.6, JavaScript) loses no bit of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "json_writer.h"

struct HexText {
  char text[19];  // "0x", at most 16 digits
  std::size_t length;
  std::string_view view() const { return {text, length}; }
};

inline HexText hex_text(std::uint64_t value) {
  HexText h{{'0', 'x'}, 2};
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) h.text[h.length++] = digits[--n];
  return h;
}

inline JsonWriter& json_hex_member(JsonWriter& json, std::string_view key, std::uint64_t value) {
  return json.member_text(key, hex_text(value).view());
}
