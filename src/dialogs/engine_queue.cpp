#include "dialogs/engine_queue.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "app/engine.h"

namespace dialogs {
namespace {

void report_request_failure(const std::string& what) {
    std::fprintf(stderr, "pelmoravelnar: dialog request abandoned after an unexpected error: %s\n",
                 what.c_str());
}

// Something no request expected (memory ran out, a library threw) must not
// end the program: it is said once, and the dialog's hand-back runs as after
// any other request, so its buttons come back and the next request goes out.
void run_request(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        report_request_failure(e.what());
    } catch (...) {
        report_request_failure("an exception of unknown type");
    }
}

}  // namespace

EngineQueue& EngineQueue::of(HTTP_ENGINE& engine) {
    static std::mutex mutex;
    static std::map<HTTP_ENGINE*, std::unique_ptr<EngineQueue>> queues;
    std::lock_guard lock(mutex);
    auto& q = queues[&engine];
    if (!q)
        q = std::make_unique<EngineQueue>(engine);
    return *q;
}

EngineQueue::EngineQueue(HTTP_ENGINE& engine)
    // The relay lives as long as the process: a request may end after every
    // dialog is gone, and its hand-back must still find a receiver.
    : relay_(new EngineQueueRelay(*this)) {
    client_.driver = engine.sqlObj.driver;
    thread_ = std::thread([this] { loop(); });
}

EngineQueue::~EngineQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void EngineQueue::run(QObject* owner, std::function<void()> work, std::function<void()> done) {
    auto job = std::make_shared<Job>();
    job->owner = owner;
    job->work = std::move(work);
    job->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void EngineQueue::loop() {
    // The database client keeps per-thread state.
    client_.thread_init();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                break;
            job = waiting_.front();
            waiting_.pop_front();
        }
        std::function<void()> work = std::move(job->work);
        run_request(work);
        {
            std::lock_guard lock(mutex_);
            finished_.push_back(std::move(job));
        }
        // By name: the event carries no data of ours, the jobs go through the lock.
        QMetaObject::invokeMethod(relay_, "deliver", Qt::QueuedConnection);
    }
    client_.thread_end();
}

void EngineQueueRelay::deliver() {
    queue_.deliver();
}

void EngineQueue::deliver() {
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(finished_);
    }
    for (const auto& job : jobs)
        if (job->owner && job->done)
            job->done();
}

}  // namespace dialogs
