// SPDX-License-Identifier: MIT
#include "time_text.h"

#include "format.h"

namespace {

// Days since 1970-01-01 to a Gregorian date (the proleptic calendar, valid
// far beyond the unsigned 32-bit range of seconds).
void civil_from_days(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr const char* weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

TimeText time_text(std::uint32_t stamp) {
  const std::int64_t days = stamp / 86400;
  const unsigned seconds_of_day = stamp % 86400;
  int year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  const unsigned weekday = static_cast<unsigned>((days + 4) % 7);  // 1970-01-01 was a Thursday
  // "%.3s %.3s%3u %.2u:%.2u:%.2u %d\n" by hand: the resource and bound import
  // reports print one per directory. The year of an unsigned 32-bit stamp has
  // four digits, so the text always takes 25 characters.
  TimeText t;
  char* p = fmt::put_text(t.text, weekday_names[weekday], 3);
  *p++ = ' ';
  p = fmt::put_text(p, month_names[month - 1], 3);
  p = fmt::put_unsigned(p, day, 3);
  *p++ = ' ';
  p = fmt::put_unsigned_zero(p, seconds_of_day / 3600, 2);
  *p++ = ':';
  p = fmt::put_unsigned_zero(p, seconds_of_day / 60 % 60, 2);
  *p++ = ':';
  p = fmt::put_unsigned_zero(p, seconds_of_day % 60, 2);
  *p++ = ' ';
  p = fmt::put_signed(p, year);
  *p++ = '\n';
  *p = '\0';
  return t;
}

TimeText iso_time_text(std::uint32_t stamp) {
  int year;
  unsigned month, day;
  civil_from_days(stamp / 86400, year, month, day);
  const unsigned seconds_of_day = stamp % 86400;
  TimeText t;
  char* p = fmt::put_unsigned_zero(t.text, static_cast<std::uint32_t>(year), 4);
  *p++ = '-';
  p = fmt::put_unsigned_zero(p, month, 2);
  *p++ = '-';
  p = fmt::put_unsigned_zero(p, day, 2);
  *p++ = 'T';
  p = fmt::put_unsigned_zero(p, seconds_of_day / 3600, 2);
  *p++ = ':';
  p = fmt::put_unsigned_zero(p, seconds_of_day / 60 % 60, 2);
  *p++ = ':';
  p = fmt::put_unsigned_zero(p, seconds_of_day % 60, 2);
  *p++ = 'Z';
  *p = '\0';
  return t;
}
