// SPDX-License-Identifier: MIT
// The hand-written conversions of common/format.h against the C library's
// printf: the same bytes for every value of a table that holds 0, each power
// of the base and its neighbours, and the largest values, at every width from
// none to beyond the longest number.
#include "format.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "time_text.h"

namespace {

// Values may repeat: bit 0 of the loop adds 1 and 0 again, and several literals are powers of two.
// A repeat only runs the same comparison twice. The decimal powers and their neighbours come from
// the literals, the binary ones from the loop.
std::vector<std::uint32_t> unsigned_values() {
  std::vector<std::uint32_t> values = {0, 1, 7, 9, 10, 11, 15, 16, 17, 99, 100, 101, 255, 256, 999, 1000,
                                       4095, 4096, 9999, 10000, 65535, 65536, 99999, 100000, 999999,
                                       1000000, 0x00FFFFFF, 0x01000000, 99999999, 100000000, 999999999,
                                       1000000000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xDEADBEEF,
                                       0xFFFFFFFE, 0xFFFFFFFF};
  // The shifted 1 is unsigned, so bit 31 is a valid shift: it yields 0x80000000 and 0x7FFFFFFF.
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    values.push_back(std::uint32_t{1} << bit);
    values.push_back((std::uint32_t{1} << bit) - 1);
  }
  return values;
}

// Each unsigned pattern is used twice: reinterpreted as signed, and as the negative of its low 31
// bits. 0xFFFFFFFF, for example, gives -1 and -2147483647.
std::vector<std::int32_t> signed_values() {
  std::vector<std::int32_t> values;
  for (const std::uint32_t v : unsigned_values()) {
    values.push_back(static_cast<std::int32_t>(v));
    // The mask limits the operand to the largest positive value, so the negation cannot overflow.
    values.push_back(-static_cast<std::int32_t>(v & 0x7FFFFFFF));
  }
  values.push_back(std::numeric_limits<std::int32_t>::min());
  values.push_back(std::numeric_limits<std::int32_t>::min() + 1);
  values.push_back(std::numeric_limits<std::int32_t>::max());
  return values;
}

// Widths 0 (none) to past the longest number any conversion writes.
constexpr int widest = 14;

// The format must take an int through its "*" and then a value of exactly the type passed here,
// since nothing converts it on the way through the variable arguments. The result has to stay
// below 64 characters, because n is the full length even when snprintf cuts the text.
std::string printed(const char* format, int width, auto value) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, format, width, value);
  return std::string(text, static_cast<std::size_t>(n));
}

// The conversions return the position after their last character, and the length is taken from
// that, so no terminating zero is needed. The template lets one helper serve the 32-bit, 64-bit
// and signed functions.
template <typename Put, typename Value>
std::string put(Put function, Value value, std::size_t width) {
  char text[64];
  const char* end = function(text, value, width);
  return std::string(text, static_cast<std::size_t>(end - text));
}

struct UnsignedCase {
  const char* format;  // takes the width, then the value
  char* (*function)(char*, std::uint32_t, std::size_t);
  int narrowest;       // the first width compared
};

// In the "%.*" rows the width is passed as a precision, that is, a minimum number of digits. For
// unsigned values this equals zero padding: 7 at 3 is "007" either way. The loop also takes the
// fixed conversions up to widest, so raising that constant has to respect their limit.
TEST(FastFormat, UnsignedConversionsMatchPrintfAtEveryWidth) {
  const UnsignedCase cases[] = {
      {"%*u", fmt::put_unsigned, 0},
      {"%0*u", fmt::put_unsigned_zero, 0},
      {"%.*u", fmt::put_unsigned_zero, 1},  // "%.0u" of 0 is empty
      {"%*x", fmt::put_hex, 0},
      {"%0*x", fmt::put_hex_zero, 0},
      {"%.*x", fmt::put_hex_zero, 1},
      {"%#*x", fmt::put_hex_alternate, 0},
      {"%*u", fmt::put_unsigned_fixed, 0},  // widths up to fixed_block
      {"%*x", fmt::put_hex_fixed, 0},
  };
  for (const UnsignedCase& c : cases) {
    for (const std::uint32_t value : unsigned_values()) {
      for (int width = c.narrowest; width <= widest; ++width) {
        // ASSERT leaves the test at the first mismatch, so one broken conversion does not print a
        // failure for each value and width.
        ASSERT_EQ(put(c.function, value, static_cast<std::size_t>(width)), printed(c.format, width, value))
            << c.format << " width " << width << " value " << value;
      }
    }
  }
}

TEST(FastFormat, AlternateHexOf64BitValuesMatchesPrintf) {
  std::vector<std::uint64_t> values = {0, 1, 0xFFFFFFFFu, 0x100000000ull, 0x7FF812345678ull, ~0ull};
  // The value is widened before the shift, so no bits are lost: 1 becomes 0x80000001 and
  // 0xFFFFFFFF becomes 0x7FFFFFFFFFFFFFFF. Bit 63 stays clear in all of these; ~0ull in the list
  // above covers it.
  for (const std::uint32_t v : unsigned_values()) values.push_back(std::uint64_t{v} << 31 | v);
  for (const std::uint64_t value : values) {
    // The longest result is "0x" and 16 digits, 18 characters, so the last widths still pad it.
    for (int width = 0; width <= 20; ++width) {
      ASSERT_EQ(put(fmt::put_hex_alternate64, value, static_cast<std::size_t>(width)),
                printed("%#*llx", width, static_cast<unsigned long long>(value)))
          << "width " << width << " value " << value;
    }
  }
}

TEST(FastFormat, ConversionsOf64BitValuesMatchPrintfAtEveryWidth) {
  std::vector<std::uint64_t> values = {0, 1, 0xFFFFFFFFu, 0x100000000ull, 0x7FF812345678ull, ~0ull, ~0ull - 1};
  for (const std::uint32_t v : unsigned_values()) values.push_back(std::uint64_t{v} << 31 | v);
  // The bound keeps the multiplication from wrapping. The last pair added is for 10^18; the step
  // to 10^19 still fits in 64 bits and then ends the loop.
  for (std::uint64_t power = 10; power <= ~0ull / 10; power *= 10) values.insert(values.end(), {power - 1, power});
  for (const std::uint64_t value : values) {
    const auto ull = static_cast<unsigned long long>(value);
    // The largest value has 20 decimal digits, so 22 pads even that one.
    for (int width = 0; width <= 22; ++width) {
      const std::size_t w = static_cast<std::size_t>(width);
      ASSERT_EQ(put(fmt::put_unsigned64, value, w), printed("%*llu", width, ull)) << "width " << width << " value " << value;
      ASSERT_EQ(put(fmt::put_hex_zero64, value, w), printed("%0*llx", width, ull)) << "width " << width << " value " << value;
    }
  }
}

// The longest number is "-2147483648" with 11 characters, which widest still pads by three blanks.
TEST(FastFormat, SignedDecimalMatchesPrintfAtEveryWidth) {
  for (const std::int32_t value : signed_values()) {
    for (int width = 0; width <= widest; ++width) {
      ASSERT_EQ(put(fmt::put_signed, value, static_cast<std::size_t>(width)), printed("%*d", width, value))
          << "width " << width << " value " << value;
    }
  }
}

// The functions are called directly instead of through put(), because a default argument is not
// available through a function pointer.
TEST(FastFormat, DefaultWidthIsTheBareConversion) {
  for (const std::uint32_t value : unsigned_values()) {
    char text[64];
    EXPECT_EQ(std::string(text, fmt::put_unsigned(text, value)), printed("%*u", 0, value));
    EXPECT_EQ(std::string(text, fmt::put_hex(text, value)), printed("%*x", 0, value));
    EXPECT_EQ(std::string(text, fmt::put_hex_alternate(text, value)), printed("%#*x", 0, value));
    EXPECT_EQ(std::string(text, fmt::put_signed(text, static_cast<std::int32_t>(value))),
              printed("%*d", 0, static_cast<std::int32_t>(value)));
  }
  char text[8];
  EXPECT_EQ(std::string(text, fmt::put_hex_alternate(text, 0)), "0");  // "%#x" of 0 has no prefix
}

// The precision in the reference format limits how much printf reads, and a text longer than the
// width is written whole. The last text has 33 characters, so padding starts for it at width 34.
TEST(FastFormat, PaddedTextMatchesPrintf) {
  const std::string texts[] = {"", "a", "name", "exactly-twenty-chars", "a name longer than any width here"};
  for (const std::string& text : texts) {
    for (int width = 0; width <= 40; ++width) {
      char expected[128];
      char got[128];
      int n = std::snprintf(expected, sizeof expected, "%-*.*s", width, static_cast<int>(text.size()), text.data());
      EXPECT_EQ(std::string(got, fmt::put_left(got, text.data(), text.size(), static_cast<std::size_t>(width))),
                std::string(expected, static_cast<std::size_t>(n)));
      n = std::snprintf(expected, sizeof expected, "%*.*s", width, static_cast<int>(text.size()), text.data());
      EXPECT_EQ(std::string(got, fmt::put_right(got, text.data(), text.size(), static_cast<std::size_t>(width))),
                std::string(expected, static_cast<std::size_t>(n)));
    }
  }
  // The short form, with the text at the end of a readable page: it reads
  // no byte past the text, and writes what "%-*.*s" writes.
  const long page = ::sysconf(_SC_PAGESIZE);
  void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // With the second page inaccessible, a read of even one byte past the text faults instead of
  // going unnoticed.
  ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The letters number 36, and text_block must not exceed that, or the copy below would read past
  // them.
  for (std::size_t length = 0; length <= fmt::text_block; ++length) {
    // The text ends exactly at the page boundary: length 3 fills the last three bytes. At length 0
    // the pointer is already the first protected byte, so nothing may be read at all.
    char* const text = static_cast<char*>(pages) + page - length;
    std::memcpy(text, letters.data(), length);
    for (int width = 0; width <= static_cast<int>(fmt::text_block); ++width) {
      char expected[128];
      char got[128];
      // No zero byte follows the text, so it is the precision that stops snprintf before the
      // protected page.
      const int n = std::snprintf(expected, sizeof expected, "%-*.*s", width, static_cast<int>(length), text);
      EXPECT_EQ(std::string(got, fmt::put_left_short(got, text, length, static_cast<std::size_t>(width))),
                std::string(expected, static_cast<std::size_t>(n)));
    }
  }
  ::munmap(pages, 2 * page);
  char got[8];
  EXPECT_EQ(std::string(got, fmt::put_blanks(got, 0)), "");
  EXPECT_EQ(std::string(got, fmt::put_blanks(got, 5)), "     ");
}

// Time stamps, also written by hand, against asctime's layout of the same
// moment in UTC. The reference is computed with the calendar of <chrono> on
// 64-bit seconds, not through time_t: a 32-bit time_t would wrap past 2038,
// and the stamps run to 2106.
std::string asctime_reference(std::uint32_t stamp) {
  using namespace std::chrono;
  static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_seconds moment{seconds{static_cast<std::int64_t>(stamp)}};
  // Rounding down to whole days splits the stamp into date and time of day: 951782400 is exactly
  // 11016 days, which gives 2000-02-29 and 00:00:00.
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{moment - day};
  char text[64];
  // asctime's own format: "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n".
  std::snprintf(text, sizeof text, "%.3s %.3s%3u %.2d:%.2d:%.2d %d\n", weekdays[weekday{day}.c_encoding()],
                months[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(date.year()));
  return text;
}

TEST(FastFormat, TimeTextMatchesAsctime) {
  // The small stamps stand on both sides of a minute, an hour and a day; 0x7FFFFFFF and 0x80000000
  // stand on both sides of the signed 32-bit limit.
  std::vector<std::uint32_t> stamps = {0, 1, 59, 60, 3599, 3600, 86399, 86400, 951782400 /* 2000-02-29 */,
                                       0x5F5E1000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  // The counter has 64 bits because a 32-bit one would wrap and never pass the bound. The step is
  // 90 days, 29 minutes and 37 seconds, so date and time of day both move across the 553 stamps.
  for (std::uint64_t s = 0; s <= 0xFFFFFFFFu; s += 7777777) stamps.push_back(static_cast<std::uint32_t>(s));
  for (const std::uint32_t stamp : stamps) {
    EXPECT_EQ(std::string(time_text(stamp).text), asctime_reference(stamp)) << stamp;
  }
  // Two fixed points of the reference itself: the epoch, and the last stamp.
  EXPECT_EQ(asctime_reference(0), "Thu Jan  1 00:00:00 1970\n");
  // 0xFFFFFFFF seconds are 49710 days and 23295 seconds, and the remainder is 06:28:15.
  EXPECT_EQ(asctime_reference(0xFFFFFFFF), "Sun Feb  7 06:28:15 2106\n");
}

}  // namespace
