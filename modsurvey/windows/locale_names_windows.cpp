// SPDX-License-Identifier: MIT
// English names of language ids from the platform's locale service, as UTF-8.
//
// The narrow forms of these calls convert through an ANSI code page: for
// GetLocaleInfoA the locale's own one unless LOCALE_USE_CP_ACP is given, and
// Wine's VerLanguageNameA keeps to it even in a process whose code page is
// UTF-8 ("Norwegian Bokm\xE5l"). So the wide forms are called and their text
// is converted here, keeping the limits of the narrow calls: a language or
// country name of a resource leaf is delivered only when it fits 50 bytes with
// its zero, the name of a translation 260 bytes.
#include "locale_names.h"

#include <windows.h>

namespace {

// The zero-terminated UTF-16 text as UTF-8 into `out`; false when it does not
// fit `size` bytes with its zero.
bool to_utf8(const wchar_t* text, char* out, int size) {
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, nullptr, nullptr) > 0;
}

constexpr int leaf_name_size = 50;

// GetLocaleInfo for the locale of the language id with sort order 0.
const char* locale_text(std::uint16_t language_id, LCTYPE kind, char* buffer) {
  wchar_t wide[leaf_name_size];
  if (GetLocaleInfoW(MAKELCID(language_id, SORT_DEFAULT), kind, wide, leaf_name_size) == 0) return nullptr;
  return to_utf8(wide, buffer, leaf_name_size) ? buffer : nullptr;
}

}  // namespace

// A leaf line needs the language and the country at once: one buffer each.
const char* english_language_name(std::uint16_t language_id) {
  static char buffer[leaf_name_size];
  return locale_text(language_id, LOCALE_SENGLANGUAGE, buffer);
}

const char* english_country_name(std::uint16_t language_id) {
  static char buffer[leaf_name_size];
  return locale_text(language_id, LOCALE_SENGCOUNTRY, buffer);
}

LocaleNames english_locale_names(std::uint16_t language_id) {
  static char language[leaf_name_size];
  static char country[leaf_name_size];
  return {locale_text(language_id, LOCALE_SENGLANGUAGE, language), locale_text(language_id, LOCALE_SENGCOUNTRY, country)};
}

const char* language_display_name(std::uint16_t language_id) {
  constexpr int size = 260;
  static char buffer[size];
  wchar_t wide[size];
  if (VerLanguageNameW(language_id, wide, size) == 0 || !to_utf8(wide, buffer, size)) return "Unknown language";
  return buffer;
}
