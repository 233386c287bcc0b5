// SPDX-License-Identifier: MIT
// The English locale names compiled into modsurvey from the generated table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "locale_names.h"

namespace {

std::string or_null(const char* text) { return text ? text : "(null)"; }

TEST(LocaleNames, KnownIdsGiveLanguageCountryAndDisplayName) {
  struct Case {
    std::uint16_t id;
    const char* language;
    const char* country;
    const char* display;
  };
  const Case cases[] = {
      {0x0409, "English", "United States", "English (United States)"},
      {0x0809, "English", "United Kingdom", "English (United Kingdom)"},
      {0x0407, "German", "Germany", "German (Germany)"},
      {0x040C, "French", "France", "French (France)"},
      {0x0411, "Japanese", "Japan", "Japanese (Japan)"},
      {0x0804, "Chinese", "China", "Chinese (China)"},
      // A language without a country: no country name, the display name is the language alone.
      {0x0009, "English", "(null)", "English"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(or_null(english_language_name(c.id)), c.language);
    EXPECT_EQ(or_null(english_country_name(c.id)), c.country);
    EXPECT_EQ(or_null(language_display_name(c.id)), c.display);
  }
}

TEST(LocaleNames, NeutralAndUnplacedIds) {
  // Id 0 and the other ids of primary language 0 name no language.
  for (std::uint16_t id : {0x0000, 0x0400, 0x0800, 0x0C00}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(english_language_name(id), nullptr);
    EXPECT_EQ(english_country_name(id), nullptr);
  }
  EXPECT_STREQ(language_display_name(0), "Language Neutral");
  EXPECT_STREQ(language_display_name(0x0400), "Unknown language");
  // Ids that no locale answers to.
  for (std::uint16_t id : {0x0500, 0xFFFF}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(english_language_name(id), nullptr);
    EXPECT_EQ(english_country_name(id), nullptr);
    EXPECT_STREQ(language_display_name(id), "Unknown language");
  }
}

TEST(LocaleNames, EveryDeliveredNameFitsTheLeafBuffer) {
  // The resource report prints names that fit 50 bytes with their zero; the
  // table gives no empty or longer name at all.
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
    for (const char* name : {english_language_name(static_cast<std::uint16_t>(id)),
                             english_country_name(static_cast<std::uint16_t>(id))}) {
      if (!name) continue;
      const std::size_t length = std::strlen(name);
      ASSERT_GT(length, 0u) << id;
      ASSERT_LT(length, 50u) << id;
    }
    ASSERT_NE(language_display_name(static_cast<std::uint16_t>(id)), nullptr) << id;
  }
}

TEST(LocaleNames, BothNamesAtOnceAreTheNamesOfEach) {
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
    const std::uint16_t language_id = static_cast<std::uint16_t>(id);
    const LocaleNames names = english_locale_names(language_id);
    ASSERT_EQ(or_null(names.language), or_null(english_language_name(language_id))) << id;
    ASSERT_EQ(or_null(names.country), or_null(english_country_name(language_id))) << id;
  }
}

}  // namespace
