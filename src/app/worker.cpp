#include "app/worker.h"

#include "app/engine.h"
#include "app/globals.h"

void run_polling_cycle(HTTP_ENGINE& engine, RESTAURANT& rest, os::WindowHandle mainWindow) {
    engine.busyFlag = true;
    if (engine.hWindow)
        engine.hWindow->request_repaint(true);

    engine.Get_ALL_RESTAURANT_DETAILS();

    // The store count is read again before every store.
    for (std::size_t i = 0;; ++i) {
        {
            std::lock_guard lock(engine.boardMutex);
            if (i >= engine.VcRESTAURANTS.size())
                break;
            rest.Reset();
            rest = engine.VcRESTAURANTS[i];
        }
        engine.GET_PENDING_ORDERS(rest);
        // Splitting the reply into orders and importing the new ones go here.
        engine.pause_ms(1000);
    }

    // The mirror reload and the status sync of the open orders go here.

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
