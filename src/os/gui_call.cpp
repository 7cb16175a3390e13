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

void post(QObject* context, std::function<void()> job) {
    QThread* target = context->thread();
    QPointer<QObject> guard(context);
    GuiCallRelay* relay = nullptr;
    {
        std::lock_guard lock(mailboxes_mutex);
        Mailbox& box = mailboxes()[target];
        if (!box.relay) {
            box.relay = new GuiCallRelay;
            box.relay->moveToThread(target);
        }
        box.jobs.push_back([guard, job = std::move(job)] {
            if (guard)
                job();
        });
        relay = box.relay;
    }
    QMetaObject::invokeMethod(relay, "run", Qt::QueuedConnection);
}

}  // namespace os::detail

#include "gui_call.moc"
