// Not written yet: no names.
#include "locale_names.h"

const char* english_language_name(std::uint16_t) { return nullptr; }
const char* english_country_name(std::uint16_t) { return nullptr; }
const char* language_display_name(std::uint16_t language_id) {
  return language_id == 0 ? "Language Neutral" : "Unknown language";
}
