// SPDX-License-Identifier: MIT
// English names of Windows language ids (LANGID: primary language in bits 0-9,
// sublanguage in bits 10-15), standing in for the platform's locale service.
#pragma once

#include <cstdint>

// The English name of the language of a language id (the locale id with sort
// order 0), or nullptr when no name can be given.
const char* english_language_name(std::uint16_t language_id);

// The English name of the country of a language id, or nullptr when none can
// be given (a neutral language has no country).
const char* english_country_name(std::uint16_t language_id);

// Both names of a language id from one look-up, for a resource leaf, which
// prints the two together: each is what the function of its own above gives
// (nullptr when none can be given). The texts stay valid until the next call.
struct LocaleNames {
  const char* language = nullptr;
  const char* country = nullptr;
};
LocaleNames english_locale_names(std::uint16_t language_id);

// The name of a language id as the version report shows it: the language with
// the country in parentheses, "English (United States)"; "Language Neutral" for
// 0 and "Unknown language" for an id that cannot be placed. Never nullptr.
const char* language_display_name(std::uint16_t language_id);
