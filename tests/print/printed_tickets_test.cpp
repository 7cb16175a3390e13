// The record of tickets printed in this run stays bounded however long the
// bridge runs.
#include <gtest/gtest.h>

#include "print/printed_tickets.h"

namespace {

TEST(PrintedTickets, KeepsNoMoreThanItsLimitNorAnythingOlderThanTheRetryWindow) {
    PrintedTickets printed(7200);
    for (std::int64_t id = 0; id < 3 * static_cast<std::int64_t>(PrintedTickets::kLimit); ++id)
        printed.insert(id, "me", 0, 1000);
    EXPECT_EQ(printed.size(), PrintedTickets::kLimit);
    // The oldest went first; the newest is there with its claim and job.
    EXPECT_FALSE(printed.find(0, 1000));
    const auto last = printed.find(3 * PrintedTickets::kLimit - 1, 1000);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->owner, "me");

    printed.insert(-1, "later", 42, 5000);
    EXPECT_TRUE(printed.find(-1, 5000 + 7200));
    // Past the retry window nothing is kept.
    EXPECT_FALSE(printed.find(-1, 5000 + 7201));
    EXPECT_EQ(printed.size(), 0u);
    // Every insert counts as a ticket the printer took.
    EXPECT_EQ(printed.successes(), 3 * PrintedTickets::kLimit + 1);
}

TEST(PrintedTickets, AnIdPrintedAgainOutlivesItsEarlierEntry) {
    PrintedTickets printed(100);
    printed.insert(7, "a", 1, 0);
    printed.erase(7);
    printed.insert(7, "b", 2, 50);
    EXPECT_EQ(printed.find(7, 120)->job, 2);  // the entry of time 0 went, this one stays
    EXPECT_FALSE(printed.find(7, 151));
}

}  // namespace
