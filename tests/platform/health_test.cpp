// The platform's health per store, as the board and the installer see it:
// every kind of failure of a pending poll named, each change said once.
#include <gtest/gtest.h>

#include <functional>

#include "app/engine.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

// One active store with no orders, so a poll that reaches the service succeeds with nothing
// pending.
const std::string kScenario = R"({"stores":[
  {"storeId":123,"warehouseId":4560,"storeGroupId":77,"storeName":"Köşe Dürüm",
   "apiKey":"key-123-Kq7TtW0pXy","active":true,"integrationIsActive":true,"orders":[]}]})";

// Makes any pause the engine asks for return at once.
struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

class Health : public ::testing::Test {
  protected:
    // The trace folder is set before a fresh FILE_CLASS is assigned, and the store gets the API
    // key the service issued for store 123.
    void SetUp() override {
        FILE_CLASS::set_base_folder(trace.str());
        engine.fileObj = FILE_CLASS();
        engine.platform = sim.platform_settings();
        engine.sleeper = &pauses;
        store.storeId = 123;
        store.restName = "Köşe Dürüm";
        store.xApikey = sim.apiKey(123);
    }

    // Runs one pending-orders poll and returns the single store's health entry. If the snapshot
    // size is not one, it flags a failure and returns an empty entry.
    StoreHealth poll() {
        engine.GET_PENDING_ORDERS(store);
        const auto all = engine.health_snapshot();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? StoreHealth{} : all[0];
    }

    std::string trace_text() {
        return testenv::read_file(trace.path() / "dedudodadoraz" / "platform_health.txt");
    }

    testsim::SimServer sim{kScenario};
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    NoPauses pauses;
    RESTAURANT store;
};

TEST_F(Health, EachFailureIsNamedAndEachChangeSaidOnce) {
    // A second service whose certificate names another host, used by the certificate case.
    testsim::SimServer misnamed(kScenario, {.wrongNameCertificate = true});
    // Kept so the working settings can be restored after each case.
    const PlatformSettings good = engine.platform;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        StoreHealth::Failure failure;
        std::string reason;
        std::string detail;  // part of it
    };
    const Case cases[] = {
        {"closed port", [&] { engine.platform.API_PORT = testdb::closed_port(); },
         StoreHealth::Failure::Connection, "connection refused", ""},
        {"certificate of another name",
         [&] { engine.platform.API_PORT = static_cast<std::uint16_t>(misnamed.port()); },
         StoreHealth::Failure::Certificate, "certificate refused", ""},
        {"wrong envelope key",
         [&] { engine.platform.AES_KEY = "0123456789abcdef0123456789abcdef"; },
         StoreHealth::Failure::KeyRefused, "key refused by the platform", "could not be decrypted"},
        {"wrong API key", [&] { store.xApikey = "key-123-wrong"; },
         StoreHealth::Failure::KeyRefused, "API key refused by the platform", "Invalid API key"},
        {"status 500", [&] { sim.fail_next(1, 500); }, StoreHealth::Failure::HttpStatus, "HTTP 500",
         "injected failure"},
        {"not a pending reply", [&] { sim.fail_next(1, 200, std::string("<html>maintenance")); },
         StoreHealth::Failure::BadReply, "unexpected reply", "maintenance"},
        {"unusable envelope key", [&] { engine.platform.AES_KEY = "short"; },
         StoreHealth::Failure::KeyRefused, "envelope key unusable", ""},
    };

    EXPECT_FALSE(poll().failing());  // a first good poll is not news
    const std::int64_t first_success = engine.health_snapshot()[0].lastSuccess;
    EXPECT_GT(first_success, 0);
    int lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Stderr is captured across both polls, so the line count below covers the repeat poll
        // too.
        testing::internal::CaptureStderr();
        StoreHealth h = poll();
        // fail_next arms a single failure that the first poll consumes, so these two cases are
        // armed again for the repeat. The other cases keep their broken setting until it is
        // restored below.
        if (c.reason == "HTTP 500")
            sim.fail_next(1, 500);
        else if (c.reason == "unexpected reply")
            sim.fail_next(1, 200, std::string("<html>maintenance"));
        StoreHealth again = poll();  // the same failure again: nothing new to say
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.failure, c.failure);
        EXPECT_EQ(h.reason, c.reason);
        EXPECT_NE(h.detail.find(c.detail), std::string::npos) << h.detail;
        // A failure must not move the last-success time backwards.
        EXPECT_GE(h.lastSuccess, first_success);
        EXPECT_GT(h.failingSince, 0);
        // The repeat failure keeps the start time of the failing stretch.
        EXPECT_EQ(again.failingSince, h.failingSince);
        // Both polls together print exactly one line: the first failure is announced and the
        // repeat is silent.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("Köşe Dürüm (123): platform polls failing since "), std::string::npos)
            << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;

        // Restoring both the settings and the API key undoes whichever one the case changed.
        engine.platform = good;
        store.xApikey = sim.apiKey(123);
        testing::internal::CaptureStderr();
        StoreHealth back = poll();
        const std::string recovered = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(back.failing());
        EXPECT_EQ(back.failingSince, 0);
        EXPECT_EQ(recovered,
                  "pelmoravelnar: store Köşe Dürüm (123): platform polls working again\n");
        // Each case makes two changes, failing and then working again. The first good poll adds
        // none.
        lines += 2;
    }
    // The trace file holds one record per change, and never a key.
    const std::string text = trace_text();
    std::size_t records = 0;
    // Each record is counted by one non-overlapping run of 58 asterisks, so seven cases should
    // give 14.
    for (std::size_t at = 0; (at = text.find(std::string(58, '*'), at)) != std::string::npos;
         at += 58)
        ++records;
    EXPECT_EQ(records, static_cast<std::size_t>(lines));
    EXPECT_EQ(text.find(sim.apiKey(123)), std::string::npos);
    EXPECT_EQ(text.find(sim.aesKey()), std::string::npos);
}

}  // namespace
