#pragma once
// The intake fixture: one store on the substitute platform service over TLS,
// the real POS database, an engine wired to both, no pauses.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/worker.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "support/fake_window.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace intake {

struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

constexpr std::int64_t kStore = 1201;
constexpr const char16_t* kTicketQueue = u"Paket_Servis";

inline std::string order_with_id(std::int64_t id) {
    std::string json = testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json");
    return std::regex_replace(json, std::regex("^\\{\"id\":98765432"),
                              "{\"id\":" + std::to_string(id));
}

inline std::string scenario() {
    return R"({"stores":[{"storeId":1201,"warehouseId":880101,"storeGroupId":5501,
        "storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7","active":true,
        "integrationIsActive":true,"orders":[]}]})";
}

// One store on the substitute service and the POS database around an
// engine; a fixture's SetUp calls setup() with the POS stocks it wants.
struct IntakeWorld {
    static constexpr const char* kAdanaOnly = testdb::kAdanaKebap;

    void setup(const std::string& stocks = kAdanaOnly) {
        testdb::load_one_store(sim.apiKey(kStore), stocks);
        engine.init(engine_settings());
        engine.sleeper = &no_pauses;
        engine.hWindow = &window;
        engine.printerName = kTicketQueue;
        engine.READ_SEHIR();
        engine.READ_VELNAR_RESTAURANTS();
        engine.READ_STOK_TANIM_PELMORA();
    }

    // Another bridge on the same database and service (a second workstation,
    // or this one started again), without a window; through another port of
    // the database (a relay's) when `dbPort` is given.
    std::unique_ptr<HTTP_ENGINE> another_engine(int dbPort = 0) {
        auto e = std::make_unique<HTTP_ENGINE>();
        os::InstallSettings settings = engine_settings();
        if (dbPort != 0)
            settings.DB_PORT = dbPort;
        e->init(settings);
        e->sleeper = &no_pauses;
        e->printerName = kTicketQueue;
        e->READ_SEHIR();
        e->READ_VELNAR_RESTAURANTS();
        e->READ_STOK_TANIM_PELMORA();
        return e;
    }

    // The test database, the service and a private trace folder.
    os::InstallSettings engine_settings() const { return sim.install_settings(trace.str()); }

    // The decrypted bodies of the approvals and status changes the service received.
    std::vector<std::string> approvals() const {
        std::vector<std::string> out;
        for (const auto& r : sim.requests()) {
            if (r.target == "Order/UpdateOrderStatus" && r.plain)
                out.push_back(*r.plain);
        }
        return out;
    }

    // The comma-separated `columns` (SQL expressions) of an order's outbox
    // row; "none" without a row.
    static std::string outbox_row(std::int64_t id, const std::string& columns) {
        const auto row = testdb::column("oturum", "SELECT CONCAT_WS(','," + columns +
                                                      ") FROM z_velnar_outbox WHERE orderId=" +
                                                      std::to_string(id));
        return row.empty() ? "none" : row[0];
    }
    // An order's ticket: "state,attempts,printed" (printed 1 once the row has its print time).
    static std::string ticket(std::int64_t id) {
        return outbox_row(id, "ticketState,ticketAttempts,printedAt IS NOT NULL");
    }
    // As if the tickets' last attempts were `seconds` ago.
    static void attempted_ago(int seconds) {
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketClaimedAt=NOW() - INTERVAL " +
                     std::to_string(seconds) + " SECOND");
    }
    // The engine's ticket lines in its trace, in order.
    std::vector<std::string> said() const {
        std::vector<std::string> out;
        std::istringstream in(testenv::read_file(engine.fileObj.trace_path("tickets.txt")));
        for (std::string line; std::getline(in, line);)
            if (line.find("ticket of order") != std::string::npos)
                out.push_back(line);
        return out;
    }

    testsim::SimServer sim{scenario()};
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    NoPauses no_pauses;
    FakeWindow window;
    RESTAURANT rest;
    os::MessageBoxRecorder boxes;
    // Tickets are recorded, not printed.
    os::PrinterRecorder printers;
};

class Intake : public ::testing::Test, protected IntakeWorld {
  protected:
    void SetUp() override { setup(); }
};

}  // namespace intake
