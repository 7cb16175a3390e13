#include "os/gui_call.h"

#include <QPointer>
#include <QThread>
#include <deque>
#include <unordered_map>

namespace os::detail {

// Lives on one target thread and runs the jobs queued for it.
class GuiCallRelay : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE void run();
};

namespace {

struct Mailbox {
    GuiCallRelay* relay = nullptr;  // kept for the life of the process
    std::deque<std::function<void()>> jobs;
};

std::mutex mailboxes_mutex;

std::unordered_map<QThread*, Mailbox>& mailboxes() {
    static auto* boxes = new std::unordered_map<QThread*, Mailbox>;
    return *boxes;
}

}  // namespace

void GuiCallRelay::run() {
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(mailboxes_mutex);
        jobs.swap(mailboxes()[thread()].jobs);
    }
    for (auto& job : jobs) job();
}

namespace {

// The relay of `target`, made when missing; mailboxes_mutex is held.
GuiCallRelay* relay_of(QThread* target) {
    Mailbox& box = mailboxes()[target];
    if (!box.relay) {
        box.relay = new GuiCallRelay;
        box.relay->moveToThread(target);
    }
    return box.relay;
}

}  // namespace

void post(QObject* context, std::function<void()> job) {
    QThread* target = context->thread();
    QPointer<QObject> guard(context);
    GuiCallRelay* relay = nullptr;
    {
        std::lock_guard lock(mailboxes_mutex);
        relay = relay_of(target);
        Mailbox& box = mailboxes()[target];
        box.jobs.push_back([guard, job = std::move(job)] {
            if (guard)
                job();
        });
    }
    QMetaObject::invokeMethod(relay, "run", Qt::QueuedConnection);
}

}  // namespace os::detail

void os::prepare_calls_to_this_thread() {
    std::lock_guard lock(detail::mailboxes_mutex);
    detail::relay_of(QThread::currentThread());
}

#include "gui_call.moc"
