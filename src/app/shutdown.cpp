/*
 * Carries out the bridge's stop: it flags every engine, frees the window from serving the worker,
 * and bounds the wait for a worker.
 */
#include "app/shutdown.h"

#include <QCoreApplication>

#include "app/engine.h"
#include "app/main_window.h"
#include "app/worker.h"
#include "os/message_box.h"

void request_bridge_stop(std::initializer_list<HTTP_ENGINE*> engines, MainWindow* window) {
    for (HTTP_ENGINE* engine : engines) engine->stopRequest = true;
    if (window)
        window->stop_serving_worker();
    os::cancel_message_boxes();
}

// The limit is the sum of the two time-outs: for example, 10000 ms to connect plus 30000 ms of
// stall gives 40 s.
std::chrono::milliseconds worker_stop_limit(const HTTP_ENGINE& engine) {
    return std::chrono::milliseconds(engine.platform.connect_timeout_ms +
                                     engine.platform.stall_timeout_ms);
}

bool finish_worker(PollingWorker& worker, std::chrono::milliseconds limit) {
    return worker.stop(limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}
