// SPDX-License-Identifier: MIT
// The wildcard matcher behind modsurvey's expansion of patterns: '*' any run
// of characters (a run of '*' is one), '?' any one character, every other
// character itself, the whole name matched.
#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace {

TEST(Wildcard, MatchesWholeNames) {
  struct Case {
    std::string pattern, name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*.dll", "a.dll", true},
      {"*.dll", "a.dll.bak", false},
      {"*.dll", ".dll", true},
      {"a*", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"??.exe", "ab.exe", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b*c*", "xxaxxbxxcxx", true},
      {"*a*b*c*", "xxcxxbxxaxx", false},
      {"*ab", "aab", true},           // the first place where "ab" could start is not the one
      {"*aab", "aaaab", true},
      {"*?b*", "bab", true},
      {"a**b", "ab", true},
      {"***", "anything", true},
      {"*a***b*", "zzazbz", true},
      {"[ab].dll", "a.dll", false},    // brackets are plain characters
      {"[ab].dll", "[ab].dll", true},
      {"\\*", "\\x", true},            // so is a backslash
      {"A.DLL", "a.dll", false},       // case counts
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"?", "\xC3\xA9", false},        // '?' is one byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::wildcard_match(c.pattern.c_str(), c.name.c_str()), c.matches)
        << "'" << c.pattern << "' on '" << c.name << "'";
  }
}

// More than 64 positions, so that the set of positions spans several words,
// and '*' on both sides of a word boundary.
TEST(Wildcard, LongPatterns) {
  const std::string name = std::string(100, 'a') + "b" + std::string(100, 'a');
  EXPECT_TRUE(platform::wildcard_match((std::string(100, 'a') + "*").c_str(), name.c_str()));
  EXPECT_TRUE(platform::wildcard_match(("*" + std::string(63, 'a') + "b*" + std::string(64, '?')).c_str(), name.c_str()));
  EXPECT_FALSE(platform::wildcard_match(("*" + std::string(101, 'a') + "b*").c_str(), name.c_str()));
  EXPECT_TRUE(platform::wildcard_match(("*b" + std::string(100, '?')).c_str(), name.c_str()));
  EXPECT_FALSE(platform::wildcard_match(("*b" + std::string(101, '?')).c_str(), name.c_str()));
  EXPECT_TRUE(platform::wildcard_match(name.c_str(), name.c_str()));
  // One prepared pattern, many names.
  const platform::WildcardPattern pattern(std::string(70, '?') + "*" + std::string(70, '?'));
  for (std::size_t length : {139u, 140u, 141u, 300u}) {
    const std::string text(length, 'x');
    EXPECT_EQ(pattern.matches(text.data(), text.size()), length >= 140) << length;
  }
}

}  // namespace
