// SPDX-License-Identifier: MIT
// For the fuzz targets: the JSON that the reports write is captured and every
// line checked to be one JSON object in valid UTF-8 (RFC 8259, strictly: no
// control character inside a text, no lone surrogate, nothing after the
// value), so that any input that makes the JSON printers write something a
// parser refuses is a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "output.h"
#include "text_codec.h"

namespace fuzz {

class JsonLineChecker {
 public:
  // The error of the text [p, end), or null when it is JSON Lines of objects.
  static const char* check(const char* p, const char* end) {
    JsonLineChecker c{reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end)};
    while (c.at_ < c.end_) {
      if (*c.at_ != '{') return "a line does not begin with an object";
      if (!c.value(0)) return c.error_;
      if (c.at_ == c.end_ || *c.at_ != '\n') return "something follows the object on its line";
      ++c.at_;
    }
    return nullptr;
  }

 private:
  JsonLineChecker(const unsigned char* p, const unsigned char* end) : at_(p), end_(end) {}

  bool fail(const char* why) {
    error_ = why;
    return false;
  }
  bool literal(const char* word) {
    for (; *word; ++word, ++at_) {
      if (at_ == end_ || *at_ != static_cast<unsigned char>(*word)) return fail("a broken literal");
    }
    return true;
  }
  static int hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool string() {
    ++at_;  // the opening quote
    while (at_ < end_) {
      const unsigned char c = *at_;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("a control character inside a text");
      if (c == '\\') {
        if (end_ - at_ < 2) return fail("a text ends inside an escape");
        const unsigned char e = at_[1];
        if (e == 'u') {
          if (end_ - at_ < 6) return fail("a short \\u escape");
          int unit = 0;
          for (int i = 2; i < 6; ++i) {
            const int d = hex(at_[i]);
            if (d < 0) return fail("a \\u escape that is not hexadecimal");
            unit = unit * 16 + d;
          }
          if (unit >= 0xD800 && unit <= 0xDFFF) return fail("a surrogate written as an escape");
          at_ += 6;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
          return fail("an unknown escape");
        at_ += 2;
        continue;
      }
      if (c < 0x80) {
        ++at_;
        continue;
      }
      // A well-formed UTF-8 sequence.
      const std::size_t n = bytes::utf8_sequence_length(at_, static_cast<std::size_t>(end_ - at_));
      if (n == 0) return fail("a byte that is no UTF-8, or broken UTF-8");
      at_ += n;
    }
    return fail("a text without its end");
  }
  bool number() {
    if (*at_ == '-') ++at_;
    if (at_ == end_) return fail("a broken number");
    if (*at_ == '0') {
      ++at_;
    } else if (*at_ >= '1' && *at_ <= '9') {
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    } else {
      return fail("a broken number");
    }
    // The writer writes integers, and entropies with six decimals.
    if (at_ < end_ && *at_ == '.') {
      ++at_;
      const auto* digits = at_;
      while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
      if (at_ - digits != 6) return fail("a broken number");
    }
    return true;
  }
  bool value(int depth) {
    if (depth > 64) return fail("nested deeper than the reports nest");
    if (at_ == end_) return fail("a value is missing");
    switch (*at_) {
      case '{': {
        ++at_;
        if (at_ < end_ && *at_ == '}') {
          ++at_;
          return true;
        }
        for (;;) {
          if (at_ == end_ || *at_ != '"') return fail("a member without a key");
          if (!string()) return false;
          if (at_ == end_ || *at_ != ':') return fail("a key without a colon");
          ++at_;
          if (!value(depth + 1)) return false;
          if (at_ < end_ && *at_ == ',') {
            ++at_;
            continue;
          }
          if (at_ < end_ && *at_ == '}') {
            ++at_;
            return true;
          }
          return fail("an object without its end");
        }
      }
      case '[': {
        ++at_;
        if (at_ < end_ && *at_ == ']') {
          ++at_;
          return true;
        }
        for (;;) {
          if (!value(depth + 1)) return false;
          if (at_ < end_ && *at_ == ',') {
            ++at_;
            continue;
          }
          if (at_ < end_ && *at_ == ']') {
            ++at_;
            return true;
          }
          return fail("a list without its end");
        }
      }
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  const unsigned char* at_;
  const unsigned char* end_;
  const char* error_ = "";
};

// Standard output captured in memory while `write` runs; returns what was
// written. Standard output is /dev/null again afterwards.
template <class Write>
std::string capture_output(Write&& write) {
  static const int memory = ::memfd_create("pe32-fuzz-json", 0);
  out_flush();
  const int saved = ::dup(STDOUT_FILENO);
  ::ftruncate(memory, 0);
  ::lseek(memory, 0, SEEK_SET);
  ::dup2(memory, STDOUT_FILENO);
  write();
  out_flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  const off_t size = ::lseek(memory, 0, SEEK_CUR);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && ::pread(memory, text.data(), text.size(), 0) != size) text.clear();
  return text;
}

}  // namespace fuzz
