/*
 * Checks the two text forms of a time, the one stored in the database and the one in JSON, along
 * with calendar conversion and local offsets. A time is held as Unix seconds, nanoseconds and an
 * offset in seconds, and both forms must parse back to all three.
 */
#include <gtest/gtest.h>

#include <vector>

#include "utils/time.hpp"

using utils::Time;

TEST(TimeText, StoredAndJsonFormsMatchGoldenStrings) {
  struct Case {
    Time t;
    const char* stored;
    const char* json;
  };
  // The offset moves only the clock shown, not the instant: at -05:30 the same 01:30 UTC reads
  // 20:00 on the day before.
  const Case cases[] = {
      // 2026-01-05 09:30:00.125 at +08:00
      {{1767576600, 125000000, 8 * 3600}, "2026-01-05 09:30:00.125+08:00", "2026-01-05T09:30:00.125+08:00"},
      // whole second in UTC: no fraction, "+00:00" stored, "Z" in JSON
      {{1767576600, 0, 0}, "2026-01-05 01:30:00+00:00", "2026-01-05T01:30:00Z"},
      // nine digits kept, trailing zeros dropped
      {{1767576600, 123456789, -5 * 3600 - 1800},
       "2026-01-04 20:00:00.123456789-05:30",
       "2026-01-04T20:00:00.123456789-05:30"},
      {{1767576600, 100, 0}, "2026-01-05 01:30:00.0000001+00:00", "2026-01-05T01:30:00.0000001Z"},
      // the zero time
      {Time{}, "0001-01-01 00:00:00+00:00", "0001-01-01T00:00:00Z"},
      // before 1970
      {{-86400 * 365, 500000000, 0}, "1969-01-01 00:00:00.5+00:00", "1969-01-01T00:00:00.5Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::FormatStored(c.t), c.stored);
    EXPECT_EQ(utils::FormatRFC3339(c.t), c.json);
    auto back = utils::ParseTime(c.stored);
    ASSERT_TRUE(back) << c.stored;
    EXPECT_EQ(*back, c.t) << c.stored;
    EXPECT_EQ(utils::ParseTime(c.json), c.t) << c.json;
  }
  EXPECT_TRUE(Time{}.IsZero());
}

TEST(TimeText, RefusesWhatIsNotATime) {
  // Among these are hour 24, a point with no digits after it, a tenth fraction digit, an offset
  // without its colon and text after the zone.
  for (const char* text : {"", "2026-01-05", "2026-13-05T00:00:00Z", "2026-01-05T24:00:00Z", "2026-01-05T01:30:00.Z",
                           "2026-01-05T01:30:00.1234567891Z", "2026-01-05T01:30:00+0800", "2026-01-05T01:30:00Zjunk",
                           "20a6-01-05T01:30:00Z"})
    EXPECT_FALSE(utils::ParseTime(text)) << text;
  EXPECT_EQ(utils::ParseTime("2026-01-05 01:30:00")->unix, 1767576600) << "no zone reads as UTC";
}

TEST(TimeText, NowCarriesTheLocalOffset) {
  setenv("TZ", "Asia/Shanghai", 1);
  // TZ belongs to the whole process, and a change is sure to take effect only after tzset. The
  // variable is removed at the end so that later tests do not run in this zone.
  tzset();
  auto now = utils::Now();
  EXPECT_EQ(now.offset, 8 * 3600);
  EXPECT_NE(utils::FormatStored(now).find("+08:00"), std::string::npos);
  unsetenv("TZ");
  tzset();
}

TEST(TimeText, CalendarAndLocalOffsets) {
  // Includes both sides of 1970: -1 is the last second of 1969.
  for (std::int64_t s : {std::int64_t{0}, std::int64_t{951782400} /* 2000-02-29 */, std::int64_t{1767576600},
                         std::int64_t{-1}, Time::kZeroUnix, std::int64_t{253402300799} /* 9999-12-31 23:59:59 */})
    EXPECT_EQ(utils::FromCivil(utils::ToCivil(s)), s) << s;
  // 86399 seconds after midnight is the last second of the leap day.
  const auto leap = utils::ToCivil(951782400 + 86399);
  EXPECT_EQ((std::vector<std::int64_t>{leap.year, leap.month, leap.day, leap.hour, leap.minute, leap.second}),
            (std::vector<std::int64_t>{2000, 2, 29, 23, 59, 59}));

  // Zone rules written out, so no zone database is needed: daylight saving
  // time from the second Sunday of March to the first Sunday of November.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  EXPECT_EQ(utils::LocalOffset(1767576600), -5 * 3600) << "January";
  EXPECT_EQ(utils::LocalOffset(1782000000), -4 * 3600) << "June";
  // TZ counts offsets westward, so -5:30 means five and a half hours ahead of UTC.
  setenv("TZ", "IST-5:30", 1);
  tzset();
  EXPECT_EQ(utils::LocalOffset(1767576600), 5 * 3600 + 1800);
  unsetenv("TZ");
  tzset();
}
