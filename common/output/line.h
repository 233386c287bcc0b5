// SPDX-License-Identifier: MIT
// One way to write a line of a report, so that the code reads like the line:
//
//   Line().blanks(6).dec(hint, 6).put(' ').padded_file_text(name, length, 20).end();
//
// writes what "      %6u %-20.*s\n" writes. The pieces are put together in
// place in the output buffer (format.h does the conversions), so a line costs
// about as much as copying its bytes. Text taken from the inspected file goes
// through out_file_text, which shows control characters as '?' on a terminal.
//
// What a Line has put together becomes output when it ends: end() adds the
// newline; done() takes the pieces as they are (a line that a failure text
// will end). Every Line ends with one of the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "output.h"

class Line {
 public:
  Line() : start_(out_reserve(room)), at_(start_), limit_(start_ + room) {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Pieces that no end() or done() took are dropped: a Line left by an
  // exception (a report cut by its budget) adds nothing, and a destructor
  // never writes.
  ~Line() = default;

  // A character; a text of the program's own ("%s" of a literal).
  Line& put(char c) {
    make_room(1);
    *at_++ = c;
    return *this;
  }
  template <std::size_t N>
  Line& put(const char (&text)[N]) {
    return put(text, N - 1);
  }
  Line& put(const char* text, std::size_t length) {
    make_room(length);
    at_ = fmt::put_text(at_, text, length);
    return *this;
  }
  // `count` blanks ("%*s" of the empty text).
  Line& blanks(std::size_t count) {
    make_room(count);
    at_ = fmt::put_blanks(at_, count);
    return *this;
  }
  // "%-*s" of a text of the program's own.
  template <std::size_t N>
  Line& padded(const char (&text)[N], std::size_t width) {
    put(text, N - 1);
    return N - 1 < width ? blanks(width - (N - 1)) : *this;
  }

  // Numbers: "%*u"/"%*llu", "%*d", "%*x", "%0*x"/"%0*llx" (`width` digits
  // at least) and "%#*x"/"%#*llx".
  Line& dec(std::uint32_t v, std::size_t width = 0) {
    make_room(width + 10);
    at_ = fmt::put_unsigned(at_, v, width);
    return *this;
  }
  Line& sdec(std::int32_t v, std::size_t width = 0) {
    make_room(width + 11);
    at_ = fmt::put_signed(at_, v, width);
    return *this;
  }
  Line& dec64(std::uint64_t v, std::size_t width = 0) {
    make_room(width + 20);
    at_ = fmt::put_unsigned64(at_, v, width);
    return *this;
  }
  Line& hex(std::uint32_t v, std::size_t width = 0) {
    make_room(width + 8);
    at_ = fmt::put_hex(at_, v, width);
    return *this;
  }
  Line& hex_zero(std::uint32_t v, std::size_t digits) {
    make_room(digits + 8);
    at_ = fmt::put_hex_zero(at_, v, digits);
    return *this;
  }
  Line& hex_zero64(std::uint64_t v, std::size_t digits) {
    make_room(digits + 16);
    at_ = fmt::put_hex_zero64(at_, v, digits);
    return *this;
  }
  Line& hex_alternate(std::uint64_t v, std::size_t width = 0) {
    make_room(width + 18);
    at_ = fmt::put_hex_alternate64(at_, v, width);
    return *this;
  }

  // Text from the file: "%.*s", and "%-*.*s" padded to `width` characters.
  Line& file_text(const char* text, std::size_t length) {
    // Not on a terminal the text goes as it is: a short one joins the line
    // in place, as out_file_text would have copied it.
    if (length <= room && !out_on_terminal()) return put(text, length);
    done();
    out_file_text(text, length);
    reserve(room);
    return *this;
  }
  Line& padded_file_text(const char* text, std::size_t length, std::size_t width) {
    file_text(text, length);
    return length < width ? blanks(width - length) : *this;
  }

  // Room for n bytes (at most out_reserve_limit) that the caller writes
  // itself, with the fixed-room pieces of format.h above all: where they
  // go. taken() then takes what was written, up to `end`, into the line.
  char* room_for(std::size_t n) {
    make_room(n);
    return at_;
  }
  void taken(char* end) { at_ = end; }

  // The newline, and the line becomes output.
  void end() {
    put('\n');
    done();
  }
  // The pieces become output as they are, without a newline.
  void done() {
    if (at_ != start_) out_commit(at_);
    start_ = at_;
  }

 private:
  // Room that each piece may take before the next reservation: more than
  // the widest number any report pads to.
  static constexpr std::size_t room = 256;
  static_assert(room <= out_reserve_limit);
  void make_room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - at_) >= n) return;
    done();
    reserve(n > room ? n : room);
  }
  void reserve(std::size_t n) {
    start_ = at_ = out_reserve(n);
    limit_ = start_ + n;
  }
  char* start_;  // the first byte not yet taken as output
  char* at_;     // where the next piece goes
  char* limit_;  // the end of the room reserved
};
