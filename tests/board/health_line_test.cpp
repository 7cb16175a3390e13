/*
 * These tests check health_line, which merges the stores' poll health, parked orders, unprinted
 * tickets, the database's health and print jobs of unknown outcome into one header line, and
 * standby_line, which covers a standby workstation. The parts are joined with "; " in a fixed
 * order: database, parked orders, tickets, then the failing store. A line with any fault is marked
 * failing. With nothing to say, health_line gives an empty optional. The fixture pins the time
 * zone so that epoch seconds turn into known clock texts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "board/health_line.h"

namespace {

// A store with no failure; a lastSuccess of 0 counts as never polled.
StoreHealth working(std::int64_t id, std::string name, std::int64_t lastSuccess) {
    StoreHealth h;
    h.storeId = id;
    h.storeName = std::move(name);
    h.lastSuccess = lastSuccess;
    return h;
}

// Every failing store here fails on its certificate with lastSuccess 0, so only its since and
// reason reach the line.
StoreHealth failing(std::int64_t id, std::string name, std::int64_t since, std::string reason) {
    StoreHealth h = working(id, std::move(name), 0);
    h.failure = StoreHealth::Failure::Certificate;
    h.failingSince = since;
    h.reason = std::move(reason);
    return h;
}

// setenv alone does not change the zone the library has already loaded, so tzset runs after it.
class Health : public ::testing::Test {
  protected:
    // Times are shown in local time; pin the zone so the texts are known.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// An empty list and stores that have never polled both give no line.
TEST_F(Health, NothingBeforeAnyStoreHasPolled) {
    EXPECT_FALSE(health_line({}));
    EXPECT_FALSE(health_line({working(1, "A", 0), working(2, "B", 0)}));
}

// The newest poll is shown: 3600 + 61 = 3661 s is 01:01:01, and C's 0 does not lower it.
TEST_F(Health, AllWorkingShowsTheLatestPoll) {
    const auto line =
        health_line({working(1, "A", 3600), working(2, "B", 3600 + 61), working(3, "C", 0)});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "tüm mağazalar sorgulandı 01:01:01");
    EXPECT_FALSE(line->failing);
}

// The first failing store in list order is named (Kadıköy, 7322 s = 02:02:02), not the one failing
// longest (Beşiktaş, 7000). The other failing store only adds to the "+1" count, and known reasons
// appear in Turkish.
TEST_F(Health, FirstFailingStoreWithSinceAndReason) {
    const auto line =
        health_line({working(1, "Moda", 7200), failing(2, "Kadıköy", 7322, "certificate refused"),
                     failing(3, "Beşiktaş", 7000, "HTTP 500")});
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->failing);
    EXPECT_EQ(line->text,
              "Kadıköy: 02:02:02 itibarıyla hata: sertifika reddedildi (+1 mağaza daha hatalı)");
    const auto one = health_line({failing(9, "Moda", 0, "key refused by the platform")});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text, "Moda: 00:00:00 itibarıyla hata: anahtar platformca reddedildi");
}

// Parked orders alone make the line failing, even with every store working.
TEST_F(Health, ParkedOrdersAreSaidEvenWhenThePlatformIsFine) {
    const auto alone = health_line({}, 1);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->failing);
    EXPECT_EQ(alone->text, "1 sipariş aktarılamadı");
    const auto working_too = health_line({working(1, "A", 3600)}, 2);
    ASSERT_TRUE(working_too);
    EXPECT_EQ(working_too->text, "2 sipariş aktarılamadı");
    const auto both = health_line({failing(9, "Moda", 0, "HTTP 500")}, 3);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->text, "3 sipariş aktarılamadı; Moda: 00:00:00 itibarıyla hata: HTTP 500");
}

// At most three ids are named. The "+" count is tickets minus three, so 6 gives +3 even though
// four ids were passed.
TEST_F(Health, TicketsNotPrintedAreSaidInTheFailingColour) {
    struct Case {
        std::vector<StoreHealth> stores;
        int parked;
        int tickets;
        std::string text;
        std::vector<std::int64_t> unprinted = {};
    };
    const std::vector<Case> cases = {
        {{}, 0, 1, "1 fiş yazdırılamadı"},
        // The orders are named, the oldest first; past three, how many more.
        {{}, 0, 1, "1 fiş yazdırılamadı: 5001", {5001}},
        {{}, 0, 3, "3 fiş yazdırılamadı: 5001, 5002, 5003", {5001, 5002, 5003}},
        {{}, 0, 6, "6 fiş yazdırılamadı: 5001, 5002, 5003 +3", {5001, 5002, 5003, 5004}},
        {{working(1, "A", 3600)}, 0, 4, "4 fiş yazdırılamadı"},
        {{}, 2, 1, "2 sipariş aktarılamadı; 1 fiş yazdırılamadı"},
        {{failing(9, "Moda", 0, "HTTP 500")},
         0,
         2,
         "2 fiş yazdırılamadı; Moda: 00:00:00 itibarıyla hata: HTTP 500"},
    };
    for (const Case& c : cases) {
        const auto line = health_line(c.stores, c.parked, c.tickets, {}, 0, c.unprinted);
        ASSERT_TRUE(line) << c.text;
        EXPECT_TRUE(line->failing) << c.text;
        EXPECT_EQ(line->text, c.text);
    }
    // With zero parked orders and zero tickets, the all-working text stays: 3600 s is 01:00:00.
    const auto none = health_line({working(1, "A", 3600)}, 0, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text, "tüm mağazalar sorgulandı 01:00:00");
}

// The database's own health leads the line when it cannot be reached; an
// unknown reason of a store keeps its own words.
TEST_F(Health, AnUnreachableDatabaseLeadsTheLine) {
    // Down since 3600 s, shown as 01:00:00.
    db::DbHealth down;
    down.failingSince = 3600;
    down.reason = "Can't connect to MySQL server";
    struct Case {
        std::vector<StoreHealth> stores;
        int tickets;
        std::string text;
        std::vector<std::int64_t> unprinted = {};
    };
    const std::vector<Case> cases = {
        {{}, 0, "veritabanına ulaşılamıyor (01:00:00 itibarıyla)"},
        {{working(1, "A", 3600)}, 0, "veritabanına ulaşılamıyor (01:00:00 itibarıyla)"},
        {{failing(9, "Moda", 0, "HTTP 502")},
         1,
         "veritabanına ulaşılamıyor (01:00:00 itibarıyla); 1 fiş yazdırılamadı; Moda: 00:00:00 "
         "itibarıyla hata: HTTP 502"},
        {{failing(9, "Moda", 0, "odd words")},
         0,
         "veritabanına ulaşılamıyor (01:00:00 itibarıyla); Moda: 00:00:00 itibarıyla hata: odd "
         "words"},
    };
    // With the database down, a working store's poll time is left out of the line.
    for (const Case& c : cases) {
        const auto line = health_line(c.stores, 0, c.tickets, down);
        ASSERT_TRUE(line) << c.text;
        EXPECT_TRUE(line->failing) << c.text;
        EXPECT_EQ(line->text, c.text);
    }
    // A default DbHealth with nothing else to report gives no line.
    EXPECT_FALSE(health_line({}, 0, 0, db::DbHealth{}));
}

// Standing by, the header names the workstation that takes the orders and
// since when; with nobody taking them it says so, in red.
TEST(HealthLine, AStandbySaysWhichWorkstationTakesTheOrdersSinceWhen) {
    // 365 days of 1970 plus 3725 s is 01.01.1971 01:02:05.
    const HealthLine other = standby_line("KASA-1", 3600 * 24 * 365 + 3725);
    EXPECT_FALSE(other.failing);
    EXPECT_EQ(other.text, "Beklemede: siparişleri KASA-1 alıyor (01.01.1971 01:02:05 itibarıyla)");
    // An empty name and time mean no workstation takes the orders, so the line is failing.
    const HealthLine nobody = standby_line("", 0);
    EXPECT_TRUE(nobody.failing);
    EXPECT_EQ(nobody.text, "Beklemede: siparişleri alan iş istasyonu yok");
}

}  // namespace

namespace {

// The fifth argument counts tickets whose print job end was never seen; they follow the unprinted
// ones.
TEST_F(Health, TicketsWhosePrintJobsEndWasNeverSeenAreShownAsUnknown) {
    const auto line = health_line({}, 0, 1, db::DbHealth{}, 2);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->failing);
    EXPECT_EQ(line->text, "1 fiş yazdırılamadı; 2 fişin durumu bilinmiyor");
}

}  // namespace
