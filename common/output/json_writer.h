// SPDX-License-Identifier: MIT
// A streaming writer of JSON text through the output layer, for the
// machine-readable form of the reports (JSON Lines: one object per file).
//
//   JsonWriter json;
//   json.begin_object();
//   json.key("Machine").number(0x14C);
//   json.key("Name").file_text(name, length);
//   json.end_object();
//   json.end_line();
//
// The text is put together in place in the output buffer, as a report line
// is (line.h), and handed to the output layer whole token by whole token:
// when the budget of a file's report runs out (output.h), nothing of a token
// is taken, and the writer knows what was taken. After the cut, recover()
// finishes an open string or member and close_to() ends the containers still
// open, so that a cut report is still one valid object.
//
// Strings from the inspected file are arbitrary bytes. Well-formed UTF-8 is
// kept; each byte that is not part of a well-formed sequence (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate,
// a code point past U+10FFFF) is written as U+FFFD, and a member written with
// file_text_member() is then followed by a member of the same name with
// "_hex" appended that holds the raw bytes in lower-case hexadecimal. The
// control characters U+0000 to U+001F, U+007F and U+0080 to U+009F are
// written as \u escapes (\n, \t and the others by their short forms), so the
// JSON text holds no control character at all.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "budget.h"
#include "format.h"

namespace json_detail {

using fmt::detail::digit_pairs;
inline constexpr std::uint64_t powers_of_ten[20] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
    10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
    1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
    10000000000000000000u};

// How many decimal digits v has (1 to 20): its bit width times log10(2)
// (1233 / 4096) gives the count or one less.
inline std::size_t decimal_width(std::uint64_t v) {
  const std::size_t guess = (static_cast<std::size_t>(std::bit_width(v | 1)) * 1233) >> 12;
  return guess + ((v | 1) >= powers_of_ten[guess] ? 1 : 0);
}

// The decimal digits of v at out (room for 20 bytes); returns the end.
inline char* put_decimal(char* out, std::uint64_t v) {
  char* const end = out + decimal_width(v);
  fmt::detail::decimal_digits64(end, v);
  return end;
}

// The same of a value of 32 bits, whose digits take cheaper divisions.
inline char* put_decimal32(char* out, std::uint32_t v) {
  char* const end = out + fmt::detail::decimal_count(v);
  fmt::detail::decimal_digits(end, v);
  return end;
}

// A literal text at out (its length a constant); returns the end. For the
// keys and punctuation of an element put together in place.
template <std::size_t N>
inline char* put_literal(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

// The same for a 32-bit value, up to six digits stored as one block of 8
// bytes: room for 10 bytes, and the bytes past the returned end may be
// written over (the caller writes what follows over them).
inline char* put_decimal32_wide(char* out, std::uint32_t v) {
  const std::size_t n = fmt::detail::decimal_count(v);
  if (std::endian::native == std::endian::little && n <= 6) {
    const std::uint64_t word = fmt::detail::six_digits(v, n);
    std::memcpy(out, &word, 8);
    return out + n;
  }
  fmt::detail::decimal_digits(out + n, v);
  return out + n;
}

#if defined(__SSE2__)
// A bit for each of the 16 bytes of v that a JSON string cannot hold as it
// is: below 0x20, 0x7F and above (escaped, or checked as UTF-8), '"' and
// '\\'.
inline unsigned special_lanes(__m128i v) {
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);   // up to 0x1F
  const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x7F)), v);  // 0x7F and up
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, high), _mm_or_si128(quote, backslash))));
}

// Whether the lanes of `lanes` in v all hold bytes that a JSON string holds
// as they are (printable ASCII other than '"' and '\\').
inline bool plain_lanes(__m128i v, unsigned lanes) { return (special_lanes(v) & lanes) == 0; }
#endif

}  // namespace json_detail

class JsonWriter {
 public:
  JsonWriter() = default;
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }

  // The name of the next member: a text of the program's own (no escapes).
  // The room for a value of `value_room` bytes is taken with it, so that a
  // cut never falls between a key and its value.
  // Inline, so that the name of a literal is copied as a constant.
  JsonWriter& key(std::string_view name, std::size_t value_room = short_value) {
    // Room for a short value as well (a number, a literal, the start of a
    // text or of a container), so that what is handed over never ends
    // between a key and its value: a cut report then has no member without
    // a value.
    room(name.size() + 4 + value_room);
    char* out = at_;
    *out = ',';
    out += state_.need_comma ? 1 : 0;
    *out++ = '"';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    out[0] = '"';
    out[1] = ':';
    at_ = out + 2;
    state_.need_comma = false;
    state_.after_key = true;
    return *this;
  }

  // Values.
  JsonWriter& number(std::uint64_t value) {
    room(21);  // within short_value after a key
    value_start();
    at_ = json_detail::put_decimal(at_, value);
    value_end();
    return *this;
  }
  JsonWriter& signed_number(std::int64_t value);
  JsonWriter& boolean(bool value);
  // A number with six decimals, given in millionths: 7912345 writes 7.912345.
  JsonWriter& millionths(std::uint64_t value);
  JsonWriter& null();
  // A text of the program's own, escaped as needed.
  JsonWriter& text(std::string_view value);
  // Bytes from the inspected file. Returns true when they were well-formed
  // UTF-8 (then the value holds them exactly).
  bool file_text(const char* bytes, std::size_t length);
  // The bytes as a text of lower-case hexadecimal digits, two a byte.
  JsonWriter& hex_bytes(const char* bytes, std::size_t length);
  // "name": file_text, and "name_hex": hex_bytes when the bytes were not
  // well-formed UTF-8.
  JsonWriter& file_text_member(std::string_view name, const char* bytes, std::size_t length) {
    if (!key(name).file_text(bytes, length)) hex_member(name, bytes, length);
    return *this;
  }

  // Members of a number or a text, for short.
  JsonWriter& member(std::string_view name, std::uint64_t value) { return key(name).number(value); }
  JsonWriter& member_text(std::string_view name, std::string_view value) {
    return key(name, text_room(value)).text(value);
  }
  // A text of the program's own, or null when there is none.
  JsonWriter& member_text_or_null(std::string_view name, const char* value) {
    return value ? member_text(name, value) : key(name).null();
  }

  // A run of array elements that the caller puts together itself, for the
  // longest tables: room for n bytes (at most room_chunk), and whether the
  // first element needs a comma before it. elements_taken() then takes what
  // was written up to `end` as elements of the array.
  char* elements_room(std::size_t n, bool& comma) {
    room(n);
    comma = state_.need_comma;
    return at_;
  }
  void elements_taken(char* end) {
    if (end != at_) state_.need_comma = true;
    at_ = end;
  }
  static constexpr std::size_t elements_limit = 8192;
  // The values of such elements, at `out` in room taken by elements_room():
  // bytes from the inspected file as a quoted string, as file_text() writes
  // them (room for 6 bytes a byte and 5 more), with well_formed as
  // file_text() returns it; and bytes as a quoted string of hexadecimal
  // digits, as hex_bytes() writes them (2 bytes a byte and 2 more). Each
  // returns the end of what it wrote.
  static char* put_file_text(char* out, const char* bytes, std::size_t length, bool& well_formed);
  static char* put_hex_text(char* out, const char* bytes, std::size_t length);
  // The room at hand after elements_room(): what the writer may put together
  // before it hands its text to the output. A run that must end where the
  // writer's own calls would have ended their piece asks for no more.
  std::size_t room_left() const { return static_cast<std::size_t>(limit_ - at_); }
  // The room key() asks for beside the name, and text() for a text: for such
  // a run, which mirrors them.
  static constexpr std::size_t key_value_room() { return short_value; }
  static std::size_t text_value_room(std::string_view value) { return text_room(value); }
  // The body of a string of `length` bytes (a text of the program's own or
  // bytes from the file, without the quotes) at out, for such a run of
  // elements: out has room for 6 * length + 3 bytes. Returns the end;
  // well_formed says whether the bytes were well-formed UTF-8 (see
  // file_text).
  static char* put_text_body(char* out, const char* bytes, std::size_t length, bool& well_formed);

  // The same for members of the object that is open (a run of complete
  // members that the caller writes itself): whether the first needs a comma.
  char* members_room(std::size_t n, bool& comma) { return elements_room(n, comma); }
  void members_taken(char* end) { elements_taken(end); }

  // For such runs: the body of a string of a text of at most
  // plain_text_limit bytes that needs no escape (every byte printable
  // ASCII other than '"' and '\\', so that it stands as it is), copied to
  // out; returns the end. Null when some byte of the text needs more (the
  // caller then writes it as file_text() does). The room at out holds 16
  // bytes or the text, whichever is more: a short text is stored as a block
  // of 8 bytes, whose bytes past the returned end the caller writes over.
  // No byte outside the text is read.
  static constexpr std::size_t plain_text_limit = 32;
  static char* plain_text(char* out, const char* bytes, std::size_t length) {
#if defined(__SSE2__)
    using json_detail::plain_lanes;
    if (length >= 16) {
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + length - 16));
      if (!plain_lanes(head, 0xFFFF) || !plain_lanes(tail, 0xFFFF)) return nullptr;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length - 16), tail);
      return out + length;
    }
    if (length >= 8) {
      const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
      const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + length - 8));
      if (!plain_lanes(_mm_unpacklo_epi64(head, tail), 0xFFFF)) return nullptr;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), head);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + length - 8), tail);
      return out + length;
    }
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < length; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    if (!plain_lanes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&word)), (1u << length) - 1)) return nullptr;
    std::memcpy(out, &word, 8);
    return out + length;
#else
    (void)out;
    (void)bytes;
    (void)length;
    return nullptr;
#endif
  }

  // Ends the line: the object of one file is complete, and what was written
  // becomes output.
  void end_line();
  // Hands what was put together so far to the output layer; nothing else may
  // write to the output between two commits.
  void commit();

  // How many containers are open.
  std::size_t depth() const { return state_.depth; }

  // After the report was cut (ReportCut): what was put together but not
  // taken is dropped, the writer goes back to what the output holds, and an
  // open string is ended and a member without a value gets null.
  void recover();
  // Ends open containers until `depth` are left.
  void close_to(std::size_t depth);

 private:
  // The open containers are a stack of bits, one a container (set for an
  // object, clear for an array), held in one word for the first
  // inline_depth of them; those deeper, rare (deep resource trees), are
  // held as '{' or '[' in a string beside it, one a container past
  // inline_depth. A commit then copies a few words, and the string only
  // while a container that deep is open.
  static constexpr std::size_t inline_depth = 64;
  struct State {
    std::uint64_t objects = 0;  // bit i: whether container i (0 the outermost) is an object
    std::size_t depth = 0;      // how many containers are open
    bool need_comma = false;    // a value was written in the innermost container
    bool after_key = false;     // a key was written, its value was not
    bool in_string = false;     // inside a string value (between chunks)
    std::string deeper;         // containers inline_depth and deeper: depth - inline_depth of them
  };
  // Copies `from` to `to`; the string of the deeper containers only when
  // `from` has such, since otherwise no byte of it counts.
  static void copy_state(State& to, const State& from) {
    to.objects = from.objects;
    to.depth = from.depth;
    to.need_comma = from.need_comma;
    to.after_key = from.after_key;
    to.in_string = from.in_string;
    if (from.depth > inline_depth) {
      to.deeper = from.deeper;
    } else if (!to.deeper.empty()) {
      to.deeper.clear();
    }
  }
  // Whether the innermost open container (there is one) is an object.
  bool innermost_is_object() const {
    const std::size_t level = state_.depth - 1;
    return level < inline_depth ? ((state_.objects >> level) & 1) != 0 : state_.deeper.back() == '{';
  }

  JsonWriter& open(char bracket) {
    room(2);
    value_start();
    *at_++ = bracket;
    if (state_.depth < inline_depth) {
      const std::uint64_t bit = std::uint64_t{1} << state_.depth;
      state_.objects = bracket == '{' ? state_.objects | bit : state_.objects & ~bit;
    } else {
      state_.deeper.push_back(bracket);
    }
    ++state_.depth;
    state_.need_comma = false;
    return *this;
  }
  JsonWriter& close(char bracket) {
    room(1);
    *at_++ = bracket;
    if (state_.depth > 0) {
      --state_.depth;
      if (state_.depth >= inline_depth) state_.deeper.pop_back();
    }
    value_end();
    return *this;
  }
  // "name_hex": the bytes in hexadecimal, after a file text that was not
  // well-formed UTF-8.
  void hex_member(std::string_view name, const char* bytes, std::size_t length);
  // Before a value: the comma that separates it from the one before.
  void value_start() {
    if (state_.after_key) {
      state_.after_key = false;
    } else if (state_.need_comma) {
      room(1);
      *at_++ = ',';
    }
  }
  void value_end() { state_.need_comma = true; }
  // Room for n more bytes (n at most room_chunk).
  void room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - at_) < n) refill(n);
  }
  void refill(std::size_t n);
  void raw(const char* text, std::size_t length);
  bool string_body(const char* bytes, std::size_t length);

  static constexpr std::size_t room_chunk = elements_limit;
  static constexpr std::size_t short_value = 24;  // the most a number, literal or opening takes
  // The room a text of the program's own takes whole (or, when it is longer
  // than any room, its opening).
  static std::size_t text_room(std::string_view value) {
    const std::size_t whole = 6 * value.size() + 6;
    return whole <= room_chunk / 2 ? whole : short_value;
  }
  char* start_ = nullptr;  // the first byte not yet handed to the output
  char* at_ = nullptr;
  char* limit_ = nullptr;
  State state_;
  State committed_;  // the state that matches what the output holds
};

// An object or an array that closes itself: opened by the constructor
// (as the value of the key just written, or as an element), closed by end()
// or, at the latest, by the destructor, together with whatever was opened
// inside it and is still open. A scope that is unwound by an exception (the
// budget's ReportCut above all) writes nothing: the file loop recovers the
// writer and closes the cut object itself. Hold scopes as local objects, in
// the order in which they nest; the destructor may throw ReportCut, so a
// scope is never kept in a container whose destructor is noexcept.
class JsonScope {
 public:
  enum Kind { object, array };
  JsonScope(JsonWriter& json, Kind kind)
      : json_(json), depth_(json.depth()), exceptions_(std::uncaught_exceptions()) {
    kind == object ? json.begin_object() : json.begin_array();
  }
  JsonScope(const JsonScope&) = delete;
  JsonScope& operator=(const JsonScope&) = delete;
  ~JsonScope() noexcept(false) {
    if (open_ && std::uncaught_exceptions() == exceptions_) json_.close_to(depth_);
  }
  // Closes the scope and those inside it (once; later calls do nothing).
  void end() {
    if (open_) json_.close_to(depth_);
    open_ = false;
  }

 private:
  JsonWriter& json_;
  std::size_t depth_;
  int exceptions_;
  bool open_ = true;
};

struct JsonObjectScope : JsonScope {
  explicit JsonObjectScope(JsonWriter& json) : JsonScope(json, object) {}
};
struct JsonArrayScope : JsonScope {
  explicit JsonArrayScope(JsonWriter& json) : JsonScope(json, array) {}
};

// Runs the report that writes the members of the object `json` holds open
// under the budget of a file of `file_size` bytes (budget.h). Returns true
// when it ran to its end; when the budget ran out, what was written is ended
// as valid JSON: an open string or member is finished and the containers
// opened inside the object are closed, so the caller can still add its
// members ("cut", "error", "status") and end the object.
template <class Report>
bool json_with_budget(JsonWriter& json, std::uint64_t file_size, Report&& report) {
  json.commit();
  const std::size_t depth = json.depth();
  return run_with_budget(
      file_size,
      [&] {
        report();
        json.commit();
      },
      [&] {
        json.recover();
        json.close_to(depth);
      });
}
