// SPDX-License-Identifier: MIT
// The probe, region translation and time stamps of the shared image view.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "image_view.h"
#include "time_text.h"

namespace {

struct RegisteredBuffer {
  std::uint8_t bytes[16] = {};
  RegisteredBuffer() { register_view(bytes, sizeof bytes); }
  ~RegisteredBuffer() { register_view(nullptr, 0); }
};

TEST(IsReadable, AnswersExactlyForTheRegisteredView) {
  RegisteredBuffer view;
  const std::uint8_t* last = view.bytes + 15;
  EXPECT_TRUE(is_readable(view.bytes, 16));
  EXPECT_TRUE(is_readable(last, 1));
  EXPECT_FALSE(is_readable(last, 2));
  EXPECT_FALSE(is_readable(view.bytes, 17));
  EXPECT_FALSE(is_readable(advance(view.bytes, -1), 1));
  EXPECT_FALSE(is_readable(advance(view.bytes, -1), 2));
  EXPECT_FALSE(is_readable(view.bytes + 16, 1));
  EXPECT_FALSE(is_readable(view.bytes, 0));
  // Ranges that would wrap around the address space.
  EXPECT_FALSE(is_readable(view.bytes + 8, std::numeric_limits<std::size_t>::max()));
  EXPECT_FALSE(is_readable(reinterpret_cast<const void*>(std::numeric_limits<std::uintptr_t>::max()), 2));
  EXPECT_FALSE(is_readable(nullptr, 1));
}

TEST(IsReadable, NothingIsReadableWithoutAView) {
  std::uint8_t bytes[4] = {};
  register_view(nullptr, 0);
  EXPECT_FALSE(is_readable(bytes, 1));
}

TEST(TextLength, StopsAtZeroLimitOrView) {
  RegisteredBuffer view;
  std::memcpy(view.bytes, "abc\0defghijklmno", 16);  // the last byte is 'o', no zero after it
  EXPECT_EQ(text_length(view.bytes), 3);
  EXPECT_EQ(text_length(view.bytes, 2), 2);
  EXPECT_EQ(text_length(view.bytes + 4), -1);     // runs off the view
  EXPECT_EQ(text_length(view.bytes + 4, 12), 12);  // the limit ends it inside the view
  EXPECT_EQ(text_length(view.bytes + 4, 13), -1);
  EXPECT_EQ(text_length(advance(view.bytes, -5), 0), 0);
  EXPECT_EQ(text_length(advance(view.bytes, -5), 1), -1);
}

// A short text is measured inline from its first 64 bytes, a longer one or
// one near the end of the view or the limit by the scan: the answer is the
// same on both sides of each boundary, for a zero at every place.
TEST(TextLength, ShortAndLongTextsAgreeAtEveryPlace) {
  std::vector<std::uint8_t> bytes(200, 'a');
  register_view(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  for (std::size_t zero = 0; zero < bytes.size(); ++zero) {
    bytes[zero] = 0;
    for (std::size_t from : {std::size_t{0}, zero > 0 ? zero - 1 : 0, bytes.size() - 65, bytes.size() - 64,
                             bytes.size() - 63, bytes.size() - 1}) {
      const std::uint8_t* p = bytes.data() + from;
      const std::ptrdiff_t to_zero = zero >= from ? static_cast<std::ptrdiff_t>(zero - from) : -1;
      for (std::size_t limit : {std::size_t{63}, std::size_t{64}, std::size_t{65}, SIZE_MAX}) {
        SCOPED_TRACE(::testing::Message() << "zero " << zero << " from " << from << " limit " << limit);
        std::ptrdiff_t expected = to_zero;
        if (to_zero < 0 || static_cast<std::size_t>(to_zero) >= limit) {
          expected = limit <= bytes.size() - from ? static_cast<std::ptrdiff_t>(limit) : -1;
        }
        EXPECT_EQ(text_length(p, limit), expected);
      }
    }
    bytes[zero] = 'a';
  }
  register_view(nullptr, 0);
}

TEST(Region, HoldsAndTranslates) {
  RegisteredBuffer view;
  const Region region{view.bytes + 4, 0x1000, 8};
  EXPECT_TRUE(region.holds(0x1000));
  EXPECT_TRUE(region.holds(0x1007));
  EXPECT_FALSE(region.holds(0x1008));
  EXPECT_FALSE(region.holds(0x0FFF));
  EXPECT_EQ(region.at(0x1002), view.bytes + 6);
  EXPECT_EQ(region.at(0x0FFC), view.bytes);                // below rva: before the region's base
  EXPECT_EQ(region.at(0x0FFB), advance(view.bytes, -1));
  EXPECT_FALSE((Region{view.bytes, 0x1000, 0}).holds(0x1000));
  // The end is taken modulo 2^32: a region that wraps holds nothing.
  EXPECT_FALSE((Region{view.bytes, 0xFFFFF000u, 0x2000}).holds(0xFFFFF800u));
  EXPECT_TRUE((Region{view.bytes, 0xFFFFF000u, 0x0FFF}).holds(0xFFFFF800u));
}

TEST(TimeText, CoversTheUnsignedRange) {
  struct Case {
    std::uint32_t stamp;
    const char* text;
  };
  const Case cases[] = {
      {0, "Thu Jan  1 00:00:00 1970\n"},
      {951782400, "Tue Feb 29 00:00:00 2000\n"},
      {0x7FFFFFFF, "Tue Jan 19 03:14:07 2038\n"},
      {0x80000000u, "Tue Jan 19 03:14:08 2038\n"},
      {4107542400u, "Mon Mar  1 00:00:00 2100\n"},  // 2100 is no leap year
      {0xFFFFFFFFu, "Sun Feb  7 06:28:15 2106\n"},
      {1700000000, "Tue Nov 14 22:13:20 2023\n"},
  };
  for (const Case& c : cases) EXPECT_STREQ(time_text(c.stamp).text, c.text) << c.stamp;
}

}  // namespace
