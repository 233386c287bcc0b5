// SPDX-License-Identifier: MIT
// The locale names of the Windows build, from the platform's locale service:
// delivered as UTF-8 whatever the ANSI code pages say, within the limits of
// the narrow calls, and nothing where the platform has no name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "locale_names.h"

namespace {

std::string or_null(const char* text) { return text ? text : "(null)"; }

// Whether the bytes are UTF-8 (no byte of a single-byte code page's upper half
// standing alone).
bool is_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (c < 0x80) length = 1;
    else if ((c & 0xE0) == 0xC0) length = 2;
    else if ((c & 0xF0) == 0xE0) length = 3;
    else if ((c & 0xF8) == 0xF0) length = 4;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(LocaleNames, NamesOutsideAsciiAreUtf8) {
  // The locale's own code page (1252) would give 0xE5 for the a with a ring.
  EXPECT_EQ(or_null(english_language_name(0x0414)), "Norwegian Bokm\xC3\xA5l");
  EXPECT_EQ(or_null(english_country_name(0x0414)), "Norway");
  EXPECT_EQ(std::string(language_display_name(0x0414)).substr(0, 17), "Norwegian Bokm\xC3\xA5l");
  EXPECT_EQ(or_null(english_language_name(0x0409)), "English");
  EXPECT_EQ(or_null(english_country_name(0x0409)), "United States");
}

TEST(LocaleNames, IdsThatThePlatformCannotPlace) {
  for (std::uint16_t id : {0x03FF, 0x2000, 0xFFFF}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(english_language_name(id), nullptr);
    EXPECT_EQ(english_country_name(id), nullptr);
    EXPECT_STREQ(language_display_name(id), "Unknown language");
  }
}

TEST(LocaleNames, EveryDeliveredNameIsUtf8AndFitsItsBuffer) {
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
    const auto language_id = static_cast<std::uint16_t>(id);
    for (const char* name : {english_language_name(language_id), english_country_name(language_id)}) {
      if (!name) continue;
      ASSERT_LT(std::strlen(name), 50u) << id;
      ASSERT_TRUE(is_utf8(name)) << id << ": " << name;
    }
    const char* display = language_display_name(language_id);
    ASSERT_NE(display, nullptr) << id;
    ASSERT_LT(std::strlen(display), 260u) << id;
    ASSERT_TRUE(is_utf8(display)) << id << ": " << display;
  }
}

}  // namespace
