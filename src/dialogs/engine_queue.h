#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "db/sql_variables.h"

class HTTP_ENGINE;

namespace dialogs {

class EngineQueue;

// Lives on the window thread and runs the finished jobs' hand-back there.
class EngineQueueRelay : public QObject {
    Q_OBJECT
  public:
    explicit EngineQueueRelay(EngineQueue& queue) : queue_(queue) {}
  public slots:
    void deliver();

  private:
    EngineQueue& queue_;
};

// The dialogs' requests run here, off the window thread, so a silent platform
// or database never freezes the board. Each dialog engine has one queue with
// one thread: its requests run one after another, so the engine is used by one
// thread at a time even when a dialog is closed (or opened again) while a
// request of it is still under way.
class EngineQueue {
  public:
    // The engine's queue; made on first use, from the window thread.
    static EngineQueue& of(HTTP_ENGINE& engine);

    // Runs `work` on the engine's thread, then `done` on the window thread,
    // unless `owner` is gone by then. `work` must not touch `owner`.
    void run(QObject* owner, std::function<void()> work, std::function<void()> done);

    explicit EngineQueue(HTTP_ENGINE& engine);
    ~EngineQueue();
    EngineQueue(const EngineQueue&) = delete;
    EngineQueue& operator=(const EngineQueue&) = delete;

  private:
    friend class EngineQueueRelay;
    struct Job {
        QPointer<QObject> owner;  // read on the window thread only
        std::function<void()> work;
        std::function<void()> done;
    };
    void loop();
    void deliver();

    // Only the database client's per-thread set-up: the queue outlives engines
    // (tests make many), so it keeps no reference to one.
    SQL_VARIABLES client_;
    EngineQueueRelay* relay_;  // on the window thread; the finished jobs are handed back through it
    // Every job passes between the threads under this lock, in both directions.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::deque<std::shared_ptr<Job>> finished_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace dialogs
