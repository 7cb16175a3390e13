#pragma once
// A stored order for the dialogs: the order of three products imported from
// the substitute service into the POS database by a polling cycle, and the
// two dialog engines loaded as start-up loads them.
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <memory>

#include "dialogs/engine_queue.h"

#include "dialog_app.h"
#include "orders/intake_fixture.h"

namespace dialogtest {

constexpr std::int64_t kOrder = 98765432;

inline constexpr const char* kThreeStocks =
    "(5001,'Adana Kebap','Porsiyon',180,'700101'),"
    "(5002,'Mercimek Çorbası','Kase',45,'700205'),"
    "(5003,'Künefe','Porsiyon',62.5,'700310')";

struct DialogWorld : intake::IntakeWorld {
    void setup_world() {
        app();
        setup(kThreeStocks);
        sim.add_order(intake::kStore, intake::order_with_id(kOrder));
        run_polling_cycle(engine, rest, nullptr);
        // The status sync's round brings the approval into the mirror, then
        // the board's list is read again, as the next intake cycle would.
        HTTP_ENGINE sync;
        sync.init(engine_settings());
        sync.sleeper = &no_pauses;
        run_status_sync_round(sync, engine);
        engine.Read_VELNAR_GURME_SIPARISLERI(300);
        {
            std::lock_guard lock(engine.boardMutex);
            EXPECT_EQ(engine.VcOrders.size(), 1u);
            if (!engine.VcOrders.empty())
                board = engine.VcOrders[0];
        }
        for (HTTP_ENGINE* e : {&events, &ackapa}) {
            e->init(engine_settings());
            e->sleeper = &no_pauses;
            e->READ_SEHIR();
            e->READ_VELNAR_RESTAURANTS();
        }
        events.READ_STOK_TANIM_PELMORA();
        ackapa.hWindow = &window;
    }

    // The requests of one route the service received, decrypted.
    std::vector<testsim::RecordedRequest> requests_to(const std::string& route) const {
        std::vector<testsim::RecordedRequest> out;
        for (const auto& r : sim.requests())
            if (r.path == route || r.path == "/" + route)
                out.push_back(r);
        return out;
    }

    // Whether every request the dialogs queued on `engine` so far has run
    // (within 3 minutes, an outer bound): the engine's queue runs its jobs one
    // after another, so a job put behind them runs after they have. The
    // service records a request before it answers.
    static bool queued_requests_done(HTTP_ENGINE& engine) {
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        dialogs::EngineQueue::of(engine).run(nullptr, [ran] { ran->set_value(); }, [] {});
        return done.wait_for(std::chrono::minutes(3)) == std::future_status::ready;
    }

    // Runs the event loop until `done` or the outer bound (3 minutes) is over.
    template <typename F>
    static bool wait_until(F done, int ms = 3 * 60 * 1000) {
        for (int i = 0; i < ms / 5 && !done(); ++i) QTest::qWait(5);
        return done();
    }

    HTTP_ENGINE events;  // the details dialog's
    HTTP_ENGINE ackapa;  // the open/close dialog's
    ORDER_CLASS board;   // the order as the board has it
};

}  // namespace dialogtest
