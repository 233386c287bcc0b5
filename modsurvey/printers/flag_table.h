// SPDX-License-Identifier: MIT
// Tables of names for the values and flags that the reports print: one table
// per field, each row holding the value, its name in the format (for the
// JSON) and the text report's words for it, so that the two outputs cannot
// name a value differently.
#pragma once

#include <cstdint>

// A value and the text report's name for it.
struct NamedValue {
  std::uint32_t value;
  const char* text;
};

template <std::size_t N>
const char* name_of(const NamedValue (&table)[N], std::uint32_t value) {
  for (const NamedValue& row : table) {
    if (row.value == value) return row.text;
  }
  return nullptr;
}

// A value of a field that is one value out of many (a machine, a subsystem):
// its name in the format, or null where the format gives it none, and the
// text report's words, or null where the text does not name it.
struct ValueName {
  std::uint32_t value;
  const char* format_name;
  const char* text;
};

template <std::size_t N>
const ValueName* find_value(const ValueName (&table)[N], std::uint32_t value) {
  for (const ValueName& row : table) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

// A bit of a flag field: its name in the format and the text report's line
// for it. `line` orders the text's lines (1 first; 0: the text gives the bit
// no line of its own); `format` holds one "%s", filled from `set` or `clear`.
// The rows are in the order of their bits, as the JSON lists the names.
struct FlagLine {
  std::uint32_t bit;
  const char* format_name;
  int line;
  const char* format;
  const char* set;
  const char* clear;
};
