// SPDX-License-Identifier: MIT
// Time stamps of the PE format as text.
#pragma once

#include <cstdint>

struct TimeText {
  char text[26];  // 25 characters and the terminating zero
};

// An unsigned 32-bit count of seconds since 1970-01-01 00:00:00 UTC in the
// layout of asctime: "Thu Jan  1 00:00:00 1970\n". No time zone is applied,
// and stamps with bit 31 set lie after 2038, never before 1970.
TimeText time_text(std::uint32_t stamp);

// The same stamp in ISO 8601 form, UTC: "1970-01-01T00:00:00Z" (20 characters).
TimeText iso_time_text(std::uint32_t stamp);
