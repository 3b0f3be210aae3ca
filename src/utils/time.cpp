#include "utils/time.hpp"

#include <fmt/format.h>
#include <chrono>
#include <ctime>

namespace utils {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1 is
  // in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Gives the days before a month counted from March: April is month 1, and (153 + 2) / 5 is
  // March's 31 days.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 the era is 5 and the rest 0, which gives 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string Fraction(std::int32_t nanos) {
  if (nanos == 0) return "";
  // Padding to nine digits keeps the leading zeros: 5000000 becomes "005000000" and then ".005".
  auto digits = fmt::format("{:09d}", nanos);
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

std::string Offset(std::int32_t offset, bool zulu) {
  if (offset == 0 && zulu) return "Z";
  const char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, so hours and minutes are both positive: -12600 gives "-03:30".
  const int abs = offset < 0 ? -offset : offset;
  return fmt::format("{}{:02d}:{:02d}", sign, abs / 3600, abs % 3600 / 60);
}

std::string Format(const Time& t, char separator, bool zulu) {
  const Civil c = ToCivil(t.unix + t.offset);
  return fmt::format("{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}{}{}", c.year, c.month, c.day, separator, c.hour,
                     c.minute, c.second, Fraction(t.nanos), Offset(t.offset, zulu));
}

// Reads exactly `width` decimal digits at `pos`.
bool Digits(std::string_view s, std::size_t& pos, std::size_t width, int& out) {
  // On failure `pos` stays where it was, though `out` may already have changed.
  if (pos + width > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

Civil ToCivil(std::int64_t seconds) {
  // Rounds down, so that `rest` is never negative: second -1 is day -1 with 86399 left, 23:59:59
  // on 31 December 1969.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t rest = seconds - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
  // year does not spill into the next.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the March-based year: January and February go back to the following calendar year.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2),
          m,
          d,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest % 3600 / 60),
          static_cast<unsigned>(rest % 60)};
}

std::int64_t FromCivil(const Civil& c) {
  return DaysFromCivil(c.year, c.month, c.day) * 86400 + std::int64_t{c.hour} * 3600 + std::int64_t{c.minute} * 60 +
         c.second;
}

// The one call into the C library's zone rules: the local calendar time of
// the instant, whose distance from the UTC calendar time is the offset.
std::int32_t LocalOffset(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order to the POSIX one.
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  const Civil c{local.tm_year + 1900LL,
                static_cast<unsigned>(local.tm_mon + 1),
                static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec)};
  // Reading the local clock as if it were UTC makes the difference the offset: 14:00 local at
  // 12:00 UTC gives 7200.
  return static_cast<std::int32_t>(FromCivil(c) - seconds);
}

Time Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  Time t;
  t.unix = ns / 1000000000;
  t.nanos = static_cast<std::int32_t>(ns % 1000000000);
  t.offset = LocalOffset(t.unix);
  return t;
}

std::string FormatStored(const Time& t) { return Format(t, ' ', false); }
std::string FormatRFC3339(const Time& t) { return Format(t, 'T', true); }

std::optional<Time> ParseTime(std::string_view s) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!Digits(s, pos, 4, year) || !Expect(s, pos, '-') || !Digits(s, pos, 2, month) || !Expect(s, pos, '-') ||
      !Digits(s, pos, 2, day))
    return std::nullopt;
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!Digits(s, pos, 2, hour) || !Expect(s, pos, ':') || !Digits(s, pos, 2, minute) || !Expect(s, pos, ':') ||
      !Digits(s, pos, 2, second))
    return std::nullopt;
  // A leap second written as 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  Time t;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    std::int32_t nanos = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // A tenth digit is refused, not rounded; nine digits still fit in 32 bits.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0'), ++digits;
      else return std::nullopt;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales to nanoseconds: ".5" is read as 5 and multiplied by ten eight times, to 500000000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
    t.nanos = nanos;
  }
  t.offset = 0;
  // Text that ends without a zone is read as UTC.
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!Digits(s, pos, 2, oh) || !Expect(s, pos, ':') || !Digits(s, pos, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    t.offset = sign * (oh * 3600 + om * 60);
  }
  if (pos != s.size()) return std::nullopt;
  // Local time minus offset is UTC: 12:00 at +02:00 is stored as 10:00.
  t.unix = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second - t.offset;
  return t;
}

}  // namespace utils
