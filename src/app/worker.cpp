#include "app/worker.h"

#include "app/engine.h"
#include "app/globals.h"

void run_polling_cycle(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow) {
    engine.busyFlag = true;
    engine.approvalsThisCycle.clear();
    if (engine.hWindow)
        engine.hWindow->request_repaint(true);

    engine.Get_ALL_RESTAURANT_DETAILS();
    engine.print_waiting_tickets();

    // The store count is read again before every store.
    for (std::size_t i = 0;; ++i) {
        {
            std::lock_guard lock(engine.boardMutex);
            if (i >= engine.VcRESTAURANTS.size())
                break;
            rest.Reset();
            rest = engine.VcRESTAURANTS[i];
        }
        engine.poll_pending_orders(rest);
        engine.pause_ms(1000);
    }

    engine.Read_VELNAR_GURME_SIPARISLERI(300);
    engine.sync_open_order_statuses();

    engine.busyFlag = false;
    if (engine.hWindow)
        engine.hWindow->request_repaint(true);
    if (mainWindow)
        mainWindow->request_repaint(true);
    engine.pause_ms(5000);
}

unsigned long THREAD_MAIN(void*) {
    httpEngine.sqlObj.thread_init();
    for (;;) run_polling_cycle(httpEngine, rest, WINDOW);
}

PollingWorker::PollingWorker(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow)
    : engine_(engine), rest_(rest), window_(mainWindow) {}

PollingWorker::~PollingWorker() {
    stop();
}

void PollingWorker::start() {
    thread_ = std::thread([this] {
        engine_.sqlObj.thread_init();
        while (!stop_) {
            run_polling_cycle(engine_, rest_, window_);
            ++cycles_;
        }
        engine_.sqlObj.thread_end();
    });
}

void PollingWorker::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}
