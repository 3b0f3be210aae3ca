#pragma once
// Instants with the zone offset they were taken in, and the two text forms
// the store and the account server use for them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utils {

struct Time {
  // Seconds since 1970-01-01 UTC; the default is the zero time, midnight UTC
  // on 1 January of year 1.
  std::int64_t unix = kZeroUnix;
  std::int32_t nanos = 0;   // 0 to 999 999 999
  std::int32_t offset = 0;  // seconds east of UTC of the zone it is shown in

  static constexpr std::int64_t kZeroUnix = -62135596800;
  bool IsZero() const { return unix == kZeroUnix && nanos == 0; }
  bool operator==(const Time& other) const = default;
};

// A time that may be absent: NULL in the store, {"Time","Valid"} in JSON.
// NOLINTBEGIN(readability-identifier-naming): members are the JSON form's keys
struct NullTime {
  utils::Time Time;
  bool Valid = false;
  bool operator==(const NullTime&) const = default;
};
// NOLINTEND(readability-identifier-naming)

// The current time in the machine's local zone.
Time Now();

// A calendar time without a zone, and its conversions from and to seconds
// since 1970-01-01 counted as in UTC (proleptic Gregorian calendar).
struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};
Civil ToCivil(std::int64_t seconds);
std::int64_t FromCivil(const Civil& civil);

// The machine's offset from UTC at that instant, in seconds east.
std::int32_t LocalOffset(std::int64_t seconds);

// "2006-01-02 15:04:05.999999999-07:00": the stored form. The fraction keeps
// up to nine digits without trailing zeros and is left out when zero.
std::string FormatStored(const Time& t);
// RFC 3339 with up to nine fraction digits, "Z" for UTC.
std::string FormatRFC3339(const Time& t);

// Reads either form (a "T" or a space between date and time, an offset or
// "Z"); nothing when the text is not a time.
std::optional<Time> ParseTime(std::string_view text);

}  // namespace utils
