// SPDX-License-Identifier: MIT
// The wildcard matcher of platform.h, the same on every platform: the POSIX
// directory search matches names with it, and the fuzz targets check it.
#include <cstring>

#include "platform.h"

namespace platform {

WildcardPattern::WildcardPattern(const std::string& pattern) {
  // Position i (0 to fixed_) means: the first i characters other than '*'
  // have been matched. A '*' between the characters i - 1 and i lets the
  // text stay at position i for any character.
  std::vector<char> fixed;
  std::vector<bool> star_at(1, false);
  for (char c : pattern) {
    if (c == '*') {
      star_at.back() = true;  // a run of '*' is one
    } else {
      fixed.push_back(c);
      star_at.push_back(false);
    }
  }
  fixed_ = fixed.size();
  words_ = (fixed_ + 1 + 63) / 64;
  accepts_.assign(256 * words_, 0);
  stars_.assign(words_, 0);
  for (std::size_t i = 0; i < fixed_; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (fixed[i] == '?') {
      for (std::size_t c = 0; c < 256; ++c) accepts_[c * words_ + i / 64] |= bit;
    } else {
      accepts_[static_cast<unsigned char>(fixed[i]) * words_ + i / 64] |= bit;
    }
  }
  for (std::size_t i = 0; i <= fixed_; ++i) {
    if (star_at[i]) stars_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
}

bool WildcardPattern::matches(const char* text, std::size_t length) const {
  // Every character other than '*' takes one character of the text.
  if (fixed_ > length) return false;
  constexpr std::size_t inline_words = 8;
  std::uint64_t inline_set[inline_words] = {};
  std::vector<std::uint64_t> heap_set;
  std::uint64_t* set = inline_set;
  if (words_ > inline_words) {
    heap_set.assign(words_, 0);
    set = heap_set.data();
  }
  set[0] = 1;  // position 0
  for (std::size_t at = 0; at < length; ++at) {
    const std::uint64_t* accepts = &accepts_[static_cast<unsigned char>(text[at]) * words_];
    // Each position that takes the character moves on by one; each position
    // behind a '*' may also stay. From the top word down, so that the word
    // below is still the old one when its top bit carries up.
    std::uint64_t any = 0;
    for (std::size_t w = words_; w-- > 0;) {
      const std::uint64_t carry = w > 0 ? (set[w - 1] & accepts[w - 1]) >> 63 : 0;
      set[w] = ((set[w] & accepts[w]) << 1) | carry | (set[w] & stars_[w]);
      any |= set[w];
    }
    if (any == 0) return false;
  }
  return (set[fixed_ / 64] >> (fixed_ % 64)) & 1;
}

bool wildcard_match(const char* pattern, const char* text) {
  return WildcardPattern(pattern).matches(text, std::strlen(text));
}

}  // namespace platform
