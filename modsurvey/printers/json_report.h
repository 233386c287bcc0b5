// SPDX-License-Identifier: MIT
// What the JSON printers of modsurvey share: flags as their number and the
// list of their format names, time stamps as their number and ISO 8601 text,
// failure texts as "error" members.
#pragma once

#include <cstdint>
#include <string_view>

#include "json_writer.h"
#include "time_text.h"

// A flag bit and its name in the format.
struct FlagName {
  std::uint32_t bit;
  const char* format_name;
};

// "names_key": the names of the bits of `flags` that the table names, in
// the table's order. A row is any table row with `bit` and `format_name`
// (FlagName, FlagLine of flag_table.h).
template <class Row, std::size_t N>
void json_flag_names(JsonWriter& json, std::string_view names_key, const Row (&table)[N], std::uint32_t flags) {
  json.key(names_key).begin_array();
  for (const Row& row : table) {
    if ((flags & row.bit) && row.format_name != nullptr) json.text(row.format_name);
  }
  json.end_array();
}

// "key": the stamp, and "utc_key": the same stamp in ISO 8601 form.
inline void json_time_stamp(JsonWriter& json, std::string_view key, std::string_view utc_key, std::uint32_t stamp) {
  json.member(key, stamp);
  json.member_text(utc_key, iso_time_text(stamp).text);
}

// A failure text of the text report as the JSON gives it: without the
// indentation that places it in the text.
inline std::string_view failure_text(const char* text) {
  std::string_view t(text);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return t;
}

// {"error": text}: the element that ends a list whose walk met a failure.
inline void json_error_element(JsonWriter& json, const char* text) {
  json.begin_object().member_text("error", failure_text(text)).end_object();
}
