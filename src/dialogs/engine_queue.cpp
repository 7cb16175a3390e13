#include "dialogs/engine_queue.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <map>
#include <memory>
#include <mutex>

#include "app/engine.h"

namespace dialogs {

EngineQueue& EngineQueue::of(HTTP_ENGINE& engine) {
    static std::mutex mutex;
    static std::map<HTTP_ENGINE*, std::unique_ptr<EngineQueue>> queues;
    std::lock_guard lock(mutex);
    auto& q = queues[&engine];
    if (!q)
        q = std::make_unique<EngineQueue>(engine);
    return *q;
}

EngineQueue::EngineQueue(HTTP_ENGINE& engine) : engine_(engine) {
    pool_.setMaxThreadCount(1);
}

void EngineQueue::run(QObject* owner, std::function<void()> work, std::function<void()> done) {
    // The watcher belongs to the owner: when the owner goes first, the
    // request still ends on its thread and nobody is told.
    auto* watcher = new QFutureWatcher<void>(owner);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, owner,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         if (done)
                             done();
                     });
    watcher->setFuture(QtConcurrent::run(&pool_, [this, work = std::move(work)] {
        // The database client keeps per-thread state.
        engine_.sqlObj.thread_init();
        work();
        engine_.sqlObj.thread_end();
    }));
}

void EngineQueue::wait_idle() {
    pool_.waitForDone();
}

}  // namespace dialogs
