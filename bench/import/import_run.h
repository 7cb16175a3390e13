// The import set-up shared by the import benchmarks: 200 orders made from the
// pending-reply fixture, one substitute service for the whole program, and a
// fresh database, engine and order set for every run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "support/fake_window.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace importbench {

using Clock = std::chrono::steady_clock;

constexpr int kOrders = 200;
constexpr int kPerPoll = 20;  // the pending-orders request asks for 20
constexpr int kMaxPolls = kOrders / kPerPoll + 5;
constexpr int kStocks = 2000;
constexpr std::int64_t kStore = 1201;
constexpr std::int64_t kFirstOrderId = 91000000;
constexpr std::int64_t kFirstNewUserId = 6000000;
// The pipeline's transaction id base (reference + this).
constexpr std::int64_t kTransidBase = 1410065408;

double seconds_since(Clock::time_point start);

struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

// Order k of the run: fixture order k % 20 under a new platform id. With
// `newCustomer` every order also comes from a customer the POS does not know;
// otherwise the 20 fixture customers order ten times each (the first order of
// each creates the account).
std::string order_text(int k, bool newCustomer);

// A fresh POS schema with the store and a stock list of realistic size.
void prepare_database(const testsim::SimServer& sim);

testsim::SimServer& sim();

// `n` accounts of the POS's own customers, coded "1062" followed by 1 to n,
// the POS's customer sequence at n.
void add_accounts(int n);

struct ImportRun {
    explicit ImportRun(bool newCustomers, int accounts = 0) {
        prepare_database(sim());
        if (accounts > 0)
            add_accounts(accounts);
        sim().reset();
        for (int k = 0; k < kOrders; ++k) sim().add_order(kStore, order_text(k, newCustomers));
        approvalsBefore = approvals();
        engine.init(sim().install_settings(trace.str()));
        engine.sleeper = &noPauses;
        engine.hWindow = &window;
        // Tickets are laid out in full but go to a recording printer: the
        // spooler's time is the print system's, not the import's.
        engine.printerName = u"Paket_Servis";
        engine.READ_SEHIR();
        engine.READ_VELNAR_RESTAURANTS();
        engine.READ_STOK_TANIM_PELMORA();
        if (engine.VcRESTAURANTS.size() != 1 || engine.VcPelmora_STOK.size() != kStocks)
            throw std::runtime_error("store or stock list not read");
    }

    static std::size_t approvals() {
        std::size_t n = 0;
        for (const auto& r : sim().requests())
            if (r.target == "Order/UpdateOrderStatus")
                ++n;
        return n;
    }

    // One store step of the worker: poll, cut, import. False when the poll
    // brought nothing.
    bool poll_once() {
        rest.Reset();
        rest = engine.VcRESTAURANTS[0];
        engine.GET_PENDING_ORDERS(rest);
        engine.Retrieve_ORDER_STRINGS(rest);
        if (rest.VcPendingOrders.empty())
            return false;
        engine.Parse_and_Process_ORDERS(rest);
        engine.pause_ms(1000);
        return true;
    }

    // Empty when every order landed once in every table and was approved once.
    std::string check() const {
        for (const char* table : {"telsip", "orders", "z_velnar"}) {
            const auto n = testdb::column(
                "oturum", std::string("SELECT COUNT(DISTINCT transid) FROM ") + table)[0];
            if (n != std::to_string(kOrders))
                return std::string(table) + " holds " + n + " orders";
        }
        if (testdb::column("oturum", "SELECT COUNT(*) FROM orderitems")[0] == "0")
            return "no order lines";
        if (const auto n = approvals() - approvalsBefore; n != kOrders)
            return std::to_string(n) + " approvals";
        if (!boxes.boxes().empty())
            return "box " + boxes.boxes()[0].caption + ": " + boxes.boxes()[0].text;
        if (window.messages != kOrders)
            return std::to_string(window.messages.load()) + " notifications";
        return {};
    }

    os::MessageBoxRecorder boxes;
    os::PrinterRecorder tickets;
    testenv::TempDir trace;
    HTTP_ENGINE engine;
    NoPauses noPauses;
    FakeWindow window;
    RESTAURANT rest;
    std::size_t approvalsBefore = 0;
};

const char* customers_label(bool newCustomers);

}  // namespace importbench
