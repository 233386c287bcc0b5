// SPDX-License-Identifier: MIT
#include "json_writer.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output.h"
#include "text_codec.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The bytes of `word` (little-endian) that a JSON string cannot hold as they
// are: all but printable ASCII (0x20 to 0x7E) other than '"' and '\\'. Each
// test sets the top bit of a byte that fails it, and of no other byte's when
// none does; the borrows and carries that could cross a byte come only from a
// byte that fails a test and go only to the bytes above it, so the lowest
// marked byte is the first byte that fails.
constexpr std::uint64_t special_bytes(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const std::uint64_t below_space = (word - 0x20 * ones) & ~word;
  const std::uint64_t from_delete = (word + ones) | word;  // 0x7F and up
  const std::uint64_t quote = word ^ (0x22 * ones);
  const std::uint64_t backslash = word ^ (0x5C * ones);
  const std::uint64_t zero_quote = (quote - ones) & ~quote;
  const std::uint64_t zero_backslash = (backslash - ones) & ~backslash;
  return (below_space | from_delete | zero_quote | zero_backslash) & highs;
}
static_assert(special_bytes(0x7E5D5B4130202020u) == 0);
static_assert(special_bytes(0x41414141415C4141u) == 0x0000000000800000u);
static_assert(special_bytes(0x1F41414141414122u) != 0 && (special_bytes(0x1F41414141414122u) & 0xFF) == 0x80);

// How many of the bytes of `word` from the lowest one hold as they are (8
// when all of them do).
inline std::size_t plain_prefix(std::uint64_t word) {
  const std::uint64_t special = special_bytes(word);
  return special == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(special)) / 8;
}

#if defined(__SSE2__)
// The same test for 16 bytes: json_detail::special_lanes.
using json_detail::special_lanes;
#endif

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
  copy_state(committed_, state_);
}

void JsonWriter::raw(const char* text, std::size_t length) {
  room(length);
  std::memcpy(at_, text, length);
  at_ += length;
}

JsonWriter& JsonWriter::millionths(std::uint64_t value) {
  room(28);
  value_start();
  at_ = json_detail::put_decimal(at_, value / 1000000);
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
  at_ = json_detail::put_decimal(at_, magnitude);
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

namespace {

// The body of a JSON string of the text [begin, end): its bytes from `from`
// up to `stop` at out, which has room for 6 bytes for each of them and 3
// more. A sequence that starts before stop may run past it (not past end):
// `from` is left after the last byte written. Clears well_formed at a byte
// that is not part of a well-formed sequence. Returns the end of what was
// written.
char* put_string_piece(char* out, const unsigned char* begin, const unsigned char*& from, const unsigned char* stop,
                       const unsigned char* end, bool& well_formed) {
  const unsigned char* p = from;
  while (p < stop) {
    // Runs of bytes that need no escape and are ASCII, most of a file's
    // texts, are copied whole: 16 or 8 bytes are stored at once (the room
    // taken holds 6 bytes for each byte still to come) and as many of them
    // count as the run holds. No byte outside the text is read: the last
    // bytes are read as the 8 that end the text when it holds 8.
#if defined(__SSE2__)
    while (stop - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      const unsigned special = special_lanes(v);
      const std::size_t plain = special == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(special));
      out += plain;
      p += plain;
      if (plain < 16) break;
    }
#endif
    if (stop - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      std::memcpy(out, &word, 8);
      const std::size_t plain = plain_prefix(word);
      out += plain;
      p += plain;
      if (plain == 8) continue;
    } else if (p < stop && stop - begin >= 8) {
      // The last 1 to 7 bytes, as the top of the 8 bytes that end here, with
      // plain bytes ('A') shifted in above them.
      const unsigned shift = static_cast<unsigned>(8 * (8 - (stop - p)));
      std::uint64_t word;
      std::memcpy(&word, stop - 8, 8);
      word = (word >> shift) | (0x4141414141414141u << (64 - shift));
      std::memcpy(out, &word, 8);
      const std::size_t plain = plain_prefix(word);
      const std::size_t left = static_cast<std::size_t>(stop - p);
      if (plain >= left) {
        out += left;
        p = stop;
        break;
      }
      out += plain;
      p += plain;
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
  from = p;
  return out;
}

}  // namespace

bool JsonWriter::string_body(const char* bytes, std::size_t length) {
  // Each input byte takes at most 6 bytes of output ("\u00XX", or U+FFFD in
  // three bytes); the input goes in chunks that fit the room.
  constexpr std::size_t chunk = room_chunk / 6;
  const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* p = begin;
  const unsigned char* end = p + length;
  bool well_formed = true;
  while (p < end) {
    const std::size_t take = static_cast<std::size_t>(end - p) < chunk ? static_cast<std::size_t>(end - p) : chunk;
    room(6 * take + 3);
    at_ = put_string_piece(at_, begin, p, p + take, end, well_formed);
  }
  return well_formed;
}

char* JsonWriter::put_file_text(char* out, const char* bytes, std::size_t length, bool& well_formed) {
  const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes);
  well_formed = true;
  *out++ = '"';
  // Most names are plain ASCII throughout: their bytes are copied in blocks
  // and tested all together, the last block as the one that ends the text
  // (it overlaps the one before it); when a block holds a byte that needs
  // more, the text is written again from its start below.
  bool plain = false;
#if defined(__SSE2__)
  if (length >= 16) {
    unsigned special = 0;
    for (std::size_t i = 0; i + 16 < length; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
      special |= special_lanes(v);
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + length - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length - 16), v);
    plain = (special | special_lanes(v)) == 0;
  } else
#endif
  if (length >= 8) {
    std::uint64_t special = 0;
    for (std::size_t i = 0; i + 8 < length; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, begin + i, 8);
      std::memcpy(out + i, &word, 8);
      special |= special_bytes(word);
    }
    std::uint64_t word;
    std::memcpy(&word, begin + length - 8, 8);
    std::memcpy(out + length - 8, &word, 8);
    plain = (special | special_bytes(word)) == 0;
  } else if (length >= 4) {
    // Two 4-byte halves that overlap, tested as one word.
    std::uint32_t low, high;
    std::memcpy(&low, begin, 4);
    std::memcpy(&high, begin + length - 4, 4);
    std::memcpy(out, &low, 4);
    std::memcpy(out + length - 4, &high, 4);
    plain = special_bytes(low | static_cast<std::uint64_t>(high) << 32) == 0;
  }
  if (plain) {
    out += length;
  } else {
    const unsigned char* p = begin;
    out = put_string_piece(out, begin, p, begin + length, begin + length, well_formed);
  }
  *out++ = '"';
  return out;
}

char* JsonWriter::put_hex_text(char* out, const char* bytes, std::size_t length) {
  *out++ = '"';
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    *out++ = hex_digits[c >> 4];
    *out++ = hex_digits[c & 0xF];
  }
  *out++ = '"';
  return out;
}

char* JsonWriter::put_text_body(char* out, const char* bytes, std::size_t length, bool& well_formed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* const end = p + length;
  well_formed = true;
  return put_string_piece(out, p, p, end, end, well_formed);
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

void JsonWriter::hex_member(std::string_view name, const char* bytes, std::size_t length) {
  std::string hex_name(name);
  hex_name += "_hex";
  key(hex_name).hex_bytes(bytes, length);
}

void JsonWriter::end_line() {
  room(1);
  *at_++ = '\n';
  state_.need_comma = false;
  commit();
}

void JsonWriter::recover() {
  start_ = at_ = limit_ = nullptr;
  copy_state(state_, committed_);
  if (state_.in_string) {
    room(1);
    *at_++ = '"';
    state_.in_string = false;
    value_end();
  }
  if (state_.after_key) null();
}

void JsonWriter::close_to(std::size_t depth) {
  while (state_.depth > depth) close(innermost_is_object() ? '}' : ']');
}
