/*
 * Checks ZAMAN's conversions of Unix seconds to text in the zone TZ gives, at UTC and three hours
 * east, and that reading the clock fills the date and time fields, which copies keep and Reset
 * empties.
 */
#include "support/zaman.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

struct TimeCase {
    const char* tz;
    std::int64_t seconds;
    const char* sql;
    const char* card;
    const char* date;
    const char* time;
};

// POSIX zone rules: "UTC-3" is three hours east of Greenwich.
const TimeCase kCases[] = {
    {"UTC0", 0, "1970-01-01 00:00:00", "01.01  00:00:00", "01.01.1970", "00:00:00"},
    {"UTC-3", 0, "1970-01-01 03:00:00", "01.01  03:00:00", "01.01.1970", "03:00:00"},
    {"UTC0", 1709791503, "2024-03-07 06:05:03", "07.03  06:05:03", "07.03.2024", "06:05:03"},
    {"UTC-3", 1709791503, "2024-03-07 09:05:03", "07.03  09:05:03", "07.03.2024", "09:05:03"},
    {"UTC-3", 1709758799, "2024-03-06 23:59:59", "06.03  23:59:59", "06.03.2024", "23:59:59"},
};

// The last case is 20:59:59 UTC, one second before local midnight three hours east, so its date
// must follow the local clock and read 06.03, not the UTC date.
TEST(Zaman, FormatsInLocalTime) {
    for (const TimeCase& c : kCases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
        // Made inside the loop, so TZ goes back to its earlier value before the next case.
        testenv::ScopedTimeZone tz(c.tz);
        ZAMAN z;
        EXPECT_EQ(z.From_UNIXTIME_to_SQLTIME(c.seconds), c.sql);
        EXPECT_EQ(z.From_UNIXTIME_to_SQLTIME_EX(c.seconds), c.card);
        // The EX conversion also leaves its result in szConverted.
        EXPECT_EQ(z.szConverted, c.card);
        // set_from returns date and time joined by one space and keeps both parts in szDate and
        // szTime.
        EXPECT_EQ(z.set_from(c.seconds), std::string(c.date) + " " + c.time);
        EXPECT_EQ(z.szDate, c.date);
        EXPECT_EQ(z.szTime, c.time);
    }
}

TEST(Zaman, CreatedAtMillisecondsShowTheLocalClock) {
    testenv::ScopedTimeZone tz("UTC-3");
    ZAMAN z;
    const std::int64_t createdAt = 1709791503000;
    // 1709791503000 ms / 1000 is 1709791503 s, 06:05:03 UTC, shown as 09:05:03 three hours east.
    EXPECT_EQ(z.From_UNIXTIME_to_SQLTIME(createdAt / 1000), "2024-03-07 09:05:03");
}

TEST(Zaman, ClockReadingFillsDateAndTimeAndCopiesCarryEverything) {
    ZAMAN z;
    const std::string now = z.GET_SYS_TIME();
    // "DD.MM.YYYY HH:MM:SS" is 10 + 1 + 8 = 19 characters.
    ASSERT_EQ(now.size(), 19u);
    EXPECT_EQ(now, z.szDate + " " + z.szTime);
    z.recv_time = "2024-03-07 09:05:03";
    ZAMAN copy = z;
    EXPECT_EQ(copy.szDate, z.szDate);
    EXPECT_EQ(copy.recv_time, z.recv_time);
    z.Reset();
    EXPECT_TRUE(z.szDate.empty() && z.recv_time.empty() && z.szConverted.empty());
}

}  // namespace
