// SPDX-License-Identifier: MIT
// English names of language ids, from a table that the build generates with
// ICU (generate/locale_table_generator.cpp), so that no run links or loads ICU.
#include "locale_names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// One language id that has names: offsets into locale_text, or locale_absent.
struct LocaleRow {
  std::uint16_t id;
  std::uint32_t language;
  std::uint32_t country;
  std::uint32_t display;
};

#include "locale_table.inc"  // locale_absent, locale_text, locale_rows (sorted by id)

const LocaleRow* find_row(std::uint16_t language_id) {
  const LocaleRow* end = std::end(locale_rows);
  const LocaleRow* row = std::lower_bound(
      std::begin(locale_rows), end, language_id,
      [](const LocaleRow& r, std::uint16_t id) { return r.id < id; });
  return row != end && row->id == language_id ? row : nullptr;
}

const char* text_at(std::uint32_t offset) { return offset == locale_absent ? nullptr : locale_text + offset; }

}  // namespace

const char* english_language_name(std::uint16_t language_id) {
  const LocaleRow* row = find_row(language_id);
  return row ? text_at(row->language) : nullptr;
}

const char* english_country_name(std::uint16_t language_id) {
  const LocaleRow* row = find_row(language_id);
  return row ? text_at(row->country) : nullptr;
}

LocaleNames english_locale_names(std::uint16_t language_id) {
  const LocaleRow* row = find_row(language_id);
  if (!row) return {};
  return {text_at(row->language), text_at(row->country)};
}

const char* language_display_name(std::uint16_t language_id) {
  if (language_id == 0) return "Language Neutral";
  const LocaleRow* row = find_row(language_id);
  const char* name = row ? text_at(row->display) : nullptr;
  return name ? name : "Unknown language";
}
