// SPDX-License-Identifier: MIT
// The Windows platform's names for the language ids that the expected texts
// name, asked of the platform's locale service when the test runs (the names
// vary between Windows releases and Wine).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform_names.h"

namespace {

std::string utf8(const wchar_t* text) {
  char out[1024];
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr) > 0 ? out : "";
}

// A language or country name of a resource leaf: "???" when the platform has
// none, or none that fits 50 bytes with its zero.
std::string leaf_name(std::uint16_t id, LCTYPE kind) {
  wchar_t wide[50];
  if (GetLocaleInfoW(MAKELCID(id, SORT_DEFAULT), kind, wide, 50) == 0) return "?\?\?";
  const std::string name = utf8(wide);
  return name.size() < 50 ? name : "?\?\?";
}

std::string leaf_text(std::uint16_t id) {
  return leaf_name(id, LOCALE_SENGLANGUAGE) + " (" + leaf_name(id, LOCALE_SENGCOUNTRY) + ")";
}

std::string translation_name(std::uint16_t id) {
  wchar_t wide[260];
  return VerLanguageNameW(id, wide, 260) != 0 ? utf8(wide) : "Unknown language";
}

struct Replacement {
  std::string linux_text, platform;
};

const std::vector<Replacement>& replacements() {
  static const std::vector<Replacement> table = [] {
    struct Leaf {
      std::uint16_t id;
      const char* linux_text;
    };
    const Leaf leaves[] = {
        {0x0409, "English (United States)"}, {0x0407, "German (Germany)"}, {0x040C, "French (France)"},
        {0x0009, "English (?\?\?)"},         {0x0500, "?\?\? (?\?\?)"},
    };
    const Leaf translations[] = {
        {0x0409, "English (United States)"}, {0x0407, "German (Germany)"}, {0x040C, "French (France)"},
        {0x0000, "Language Neutral"},        {0x0400, "Unknown language"},
    };
    std::vector<Replacement> rows;
    for (const Leaf& leaf : leaves)
      rows.push_back({", " + std::string(leaf.linux_text) + ", ", ", " + leaf_text(leaf.id) + ", "});
    for (const Leaf& t : translations)
      rows.push_back({"\n- " + std::string(t.linux_text) + "\n", "\n- " + translation_name(t.id) + "\n"});
    return rows;
  }();
  return table;
}

}  // namespace

std::string platform_leaf_members(std::uint16_t id, const std::string&) {
  return "\"language\":\"" + leaf_name(id, LOCALE_SENGLANGUAGE) + "\",\"country\":\"" +
         leaf_name(id, LOCALE_SENGCOUNTRY) + "\"";
}

std::string platform_text(const std::string& expected) {
  // One pass from left to right, so that a replacement is never replaced
  // again. A translation line is matched with the newline before it; a text
  // that starts with one is matched as if a newline stood before it.
  const std::string text = "\n" + expected;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    for (const Replacement& r : replacements()) {
      if (text.compare(at, r.linux_text.size(), r.linux_text) == 0) {
        out += r.platform.substr(0, r.platform.size() - 1);
        at += r.linux_text.size() - 1;  // the last character may begin the next match
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return out.substr(1);
}
