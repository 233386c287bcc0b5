// SPDX-License-Identifier: MIT
#include "json_writer.h"

#include <cstring>

#include "output.h"
#include "text_codec.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The decimal digits of v, ending at `end`; returns where they begin.
char* decimal_digits(char* end, std::uint64_t v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// True when each of the eight bytes of `word` is printable ASCII (0x20 to
// 0x7E) other than '"' and '\\': bytes that a JSON string holds as they are.
// Each test sets the top bit of a byte that fails it, and of no other byte's
// when none does (the borrows and carries that could cross a byte come only
// from a byte that fails the test).
constexpr bool plain_ascii(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const std::uint64_t below_space = (word - 0x20 * ones) & ~word;
  const std::uint64_t from_delete = (word + ones) | word;  // 0x7F and up
  const std::uint64_t quote = word ^ (0x22 * ones);
  const std::uint64_t backslash = word ^ (0x5C * ones);
  const std::uint64_t zero_quote = (quote - ones) & ~quote;
  const std::uint64_t zero_backslash = (backslash - ones) & ~backslash;
  return ((below_space | from_delete | zero_quote | zero_backslash) & highs) == 0;
}

// The escape of each byte below 0x20 that has a short form; 0 for the others.
constexpr char short_escape(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

}  // namespace

void JsonWriter::refill(std::size_t n) {
  commit();
  const std::size_t size = n > room_chunk ? n : room_chunk;
  start_ = at_ = out_reserve(size);
  limit_ = start_ + size;
}

void JsonWriter::commit() {
  if (at_ != start_) out_commit_whole(at_);
  // The room is given back: the output may be written out (or written to by
  // others) before the next piece, which then reserves room of its own.
  start_ = at_ = limit_ = nullptr;
  committed_ = state_;
}

void JsonWriter::raw(const char* text, std::size_t length) {
  room(length);
  std::memcpy(at_, text, length);
  at_ += length;
}

JsonWriter& JsonWriter::open(char bracket) {
  room(2);
  value_start();
  *at_++ = bracket;
  state_.stack.push_back(bracket);
  state_.need_comma = false;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  room(1);
  *at_++ = bracket;
  if (!state_.stack.empty()) state_.stack.pop_back();
  value_end();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name, std::size_t value_room) {
  // Room for a short value as well (a number, a literal, the start of a text
  // or of a container), so that what is handed over never ends between a key
  // and its value: a cut report then has no member without a value.
  room(name.size() + 4 + value_room);
  if (state_.need_comma) *at_++ = ',';
  *at_++ = '"';
  std::memcpy(at_, name.data(), name.size());
  at_ += name.size();
  *at_++ = '"';
  *at_++ = ':';
  state_.need_comma = false;
  state_.after_key = true;
  return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) {
  room(21);  // within short_value after a key
  value_start();
  char digits[20];
  const char* first = decimal_digits(digits + sizeof digits, value);
  const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(at_, first, n);
  at_ += n;
  value_end();
  return *this;
}

JsonWriter& JsonWriter::millionths(std::uint64_t value) {
  room(22);
  value_start();
  char digits[20];
  const char* first = decimal_digits(digits + sizeof digits, value / 1000000);
  const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(at_, first, n);
  at_ += n;
  *at_++ = '.';
  std::uint64_t fraction = value % 1000000;
  for (int i = 5; i >= 0; --i, fraction /= 10) at_[i] = static_cast<char>('0' + fraction % 10);
  at_ += 6;
  value_end();
  return *this;
}

JsonWriter& JsonWriter::signed_number(std::int64_t value) {
  room(22);
  value_start();
  if (value < 0) *at_++ = '-';
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[20];
  const char* first = decimal_digits(digits + sizeof digits, magnitude);
  const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(at_, first, n);
  at_ += n;
  value_end();
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  room(6);
  value_start();
  const char* text = value ? "true" : "false";
  const std::size_t n = value ? 4 : 5;
  std::memcpy(at_, text, n);
  at_ += n;
  value_end();
  return *this;
}

JsonWriter& JsonWriter::null() {
  room(5);
  value_start();
  std::memcpy(at_, "null", 4);
  at_ += 4;
  value_end();
  return *this;
}

bool JsonWriter::string_body(const char* bytes, std::size_t length) {
  // Each input byte takes at most 6 bytes of output ("\u00XX", or U+FFFD in
  // three bytes); the input goes in chunks that fit the room.
  constexpr std::size_t chunk = room_chunk / 6;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + length;
  bool well_formed = true;
  while (p < end) {
    const std::size_t take = static_cast<std::size_t>(end - p) < chunk ? static_cast<std::size_t>(end - p) : chunk;
    room(6 * take + 3);
    const unsigned char* stop = p + take;
    char* out = at_;
    while (p < stop) {
      // Eight bytes at a time while none of them needs an escape or is
      // outside ASCII: most texts of a file are such runs, copied whole.
      while (stop - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (!plain_ascii(word)) break;
        std::memcpy(out, p, 8);
        out += 8;
        p += 8;
      }
      if (p == stop) break;
      const unsigned char c = *p;
      if (c >= 0x20 && c < 0x7F) {
        if (c == '"' || c == '\\') *out++ = '\\';
        *out++ = static_cast<char>(c);
        ++p;
        continue;
      }
      if (c < 0x80) {
        *out++ = '\\';
        if (const char e = short_escape(c)) {
          *out++ = e;
        } else {
          std::memcpy(out, "u00", 3);
          out[3] = hex_digits[c >> 4];
          out[4] = hex_digits[c & 0xF];
          out += 5;
        }
        ++p;
        continue;
      }
      // A sequence may run past this chunk's end (not past the text's).
      const std::size_t n = bytes::utf8_sequence_length(p, static_cast<std::size_t>(end - p));
      if (n == 0) {
        std::memcpy(out, "\xEF\xBF\xBD", 3);  // U+FFFD
        out += 3;
        well_formed = false;
        ++p;
        continue;
      }
      if (c == 0xC2 && p[1] <= 0x9F) {
        // A C1 control, U+0080 to U+009F.
        std::memcpy(out, "\\u00", 4);
        out[4] = hex_digits[p[1] >> 4];
        out[5] = hex_digits[p[1] & 0xF];
        out += 6;
      } else {
        std::memcpy(out, p, n);
        out += n;
      }
      p += n;
      if (p > stop) stop = p;
    }
    at_ = out;
  }
  return well_formed;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  // A text of the program's own is handed over whole (a cut never shortens
  // it): the room for all of it is taken first.
  room(text_room(value));
  value_start();
  *at_++ = '"';
  state_.in_string = true;
  string_body(value.data(), value.size());
  room(1);
  *at_++ = '"';
  state_.in_string = false;
  value_end();
  return *this;
}

bool JsonWriter::file_text(const char* bytes, std::size_t length) {
  room(2);
  value_start();
  *at_++ = '"';
  state_.in_string = true;
  const bool well_formed = string_body(bytes, length);
  room(1);
  *at_++ = '"';
  state_.in_string = false;
  value_end();
  return well_formed;
}

JsonWriter& JsonWriter::hex_bytes(const char* bytes, std::size_t length) {
  room(2);
  value_start();
  *at_++ = '"';
  state_.in_string = true;
  constexpr std::size_t chunk = room_chunk / 2;
  for (std::size_t done = 0; done < length;) {
    const std::size_t take = length - done < chunk ? length - done : chunk;
    room(2 * take);
    for (std::size_t i = 0; i < take; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[done + i]);
      *at_++ = hex_digits[c >> 4];
      *at_++ = hex_digits[c & 0xF];
    }
    done += take;
  }
  room(1);
  *at_++ = '"';
  state_.in_string = false;
  value_end();
  return *this;
}

JsonWriter& JsonWriter::file_text_member(std::string_view name, const char* bytes, std::size_t length) {
  if (!key(name).file_text(bytes, length)) {
    std::string hex_name(name);
    hex_name += "_hex";
    key(hex_name).hex_bytes(bytes, length);
  }
  return *this;
}

void JsonWriter::end_line() {
  room(1);
  *at_++ = '\n';
  state_.need_comma = false;
  commit();
}

void JsonWriter::recover() {
  start_ = at_ = limit_ = nullptr;
  state_ = committed_;
  if (state_.in_string) {
    room(1);
    *at_++ = '"';
    state_.in_string = false;
    value_end();
  }
  if (state_.after_key) null();
}

void JsonWriter::close_to(std::size_t depth) {
  while (state_.stack.size() > depth) close(state_.stack.back() == '{' ? '}' : ']');
}
