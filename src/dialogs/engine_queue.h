#pragma once

#include <QThreadPool>
#include <functional>

class HTTP_ENGINE;
class QObject;

namespace dialogs {

// The dialogs' requests run here, off the window thread, so a silent platform
// or database never freezes the board. Each dialog engine has one queue with
// one thread: its requests run one after another, so the engine is used by one
// thread at a time even when a dialog is closed (or opened again) while a
// request of it is still under way.
class EngineQueue {
  public:
    static EngineQueue& of(HTTP_ENGINE& engine);

    // Runs `work` on the engine's thread, then `done` on `owner`'s thread,
    // unless `owner` is gone by then. `work` must not touch `owner`.
    void run(QObject* owner, std::function<void()> work, std::function<void()> done);

    // Waits until every request given so far has ended (tests, shut-down).
    void wait_idle();

    explicit EngineQueue(HTTP_ENGINE& engine);
    EngineQueue(const EngineQueue&) = delete;
    EngineQueue& operator=(const EngineQueue&) = delete;

  private:
    HTTP_ENGINE& engine_;
    QThreadPool pool_;
};

}  // namespace dialogs
