/*
 * Routes every message box through one replaceable handler, with standard error as the fallback
 * when none is installed. The handler and the closer are copied out under g_handler_mutex and
 * called only after it is released, so a box that blocks, or a closer that calls back in, holds up
 * no other thread. g_cancelled is a separate atomic flag: while it is set, MessageBox only writes
 * to standard error. MessageBoxRecorder swaps its recording handler in and puts the previous one
 * back when it ends, so nested recorders have to end in reverse order.
 */
#include "os/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace os {
namespace {

// Guards g_handler and g_closer; g_cancelled is atomic and needs no lock.
std::mutex g_handler_mutex;
MessageBoxHandler g_handler;
std::function<void()> g_closer;
std::atomic<bool> g_cancelled{false};

// Returns the handler that was installed: set_message_box_handler drops it, MessageBoxRecorder
// keeps it to restore.
MessageBoxHandler exchange_handler(MessageBoxHandler next) {
    std::lock_guard lock(g_handler_mutex);
    std::swap(g_handler, next);
    return next;
}

}  // namespace

// The low four bits choose the buttons: kMbYesNo | kMbIconQuestion is 36, and 36 & 0xF gives 4, so
// the answer is kIdNo; every other button set answers kIdOk.
int write_box_to_stderr(WindowHandle, const std::string& text, const std::string& caption,
                        unsigned flags) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    // Nobody can answer a question here: it is taken as No.
    return (flags & 0xF) == kMbYesNo ? kIdNo : kIdOk;
}

void cancel_message_boxes() {
    // The flag is set before the closer runs, so a box asked for while the others are being closed
    // already returns at once.
    g_cancelled = true;
    std::function<void()> closer;
    {
        std::lock_guard lock(g_handler_mutex);
        closer = g_closer;
    }
    if (closer)
        closer();
}

// Runs the same closer as cancel_message_boxes but leaves the flag alone, so later boxes are still
// shown.
void close_open_message_boxes() {
    std::function<void()> closer;
    {
        std::lock_guard lock(g_handler_mutex);
        closer = g_closer;
    }
    if (closer)
        closer();
}

bool message_boxes_cancelled() {
    return g_cancelled;
}

void allow_message_boxes_again() {
    g_cancelled = false;
}

void set_open_box_closer(std::function<void()> closer) {
    std::lock_guard lock(g_handler_mutex);
    g_closer = std::move(closer);
}

int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               unsigned flags) {
    // Still on standard error, so nothing the operator would have read is lost.
    if (g_cancelled) {
        write_box_to_stderr(owner, text, caption, flags);
        // 0 is neither kIdOk nor kIdNo, so a caller can tell that nobody answered.
        return 0;
    }
    MessageBoxHandler handler;
    {
        std::lock_guard lock(g_handler_mutex);
        handler = g_handler;
    }
    // The box may block for minutes; never hold the lock while it is up.
    return handler ? handler(owner, text, caption, flags)
                   : write_box_to_stderr(owner, text, caption, flags);
}

void set_message_box_handler(MessageBoxHandler handler) {
    exchange_handler(std::move(handler));
}

// Owned by the recorder and reached by the installed handler through a raw pointer; the destructor
// swaps that handler out before state_ is freed.
struct MessageBoxRecorder::State {
    mutable std::mutex mutex;
    std::vector<RecordedBox> boxes;
    int next_answer = kIdOk;
    std::function<void(const RecordedBox&)> while_shown;
};

MessageBoxRecorder::MessageBoxRecorder() : state_(std::make_unique<State>()) {
    State* state = state_.get();
    // The action and the answer are copied under the lock and the action runs without it, so the
    // action may call the recorder's own methods. The answer is read before the action runs, so
    // set_next_answer inside the action affects the next box only.
    previous_ = exchange_handler([state](WindowHandle owner, const std::string& text,
                                         const std::string& caption, unsigned flags) {
        std::function<void(const RecordedBox&)> action;
        int answer = 0;
        {
            std::lock_guard lock(state->mutex);
            state->boxes.push_back({owner, text, caption, flags});
            action = state->while_shown;
            answer = state->next_answer;
        }
        if (action)
            action({owner, text, caption, flags});
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    exchange_handler(std::move(previous_));
}

void MessageBoxRecorder::set_next_answer(int answer) {
    std::lock_guard lock(state_->mutex);
    state_->next_answer = answer;
}

void MessageBoxRecorder::while_shown(std::function<void(const RecordedBox&)> action) {
    std::lock_guard lock(state_->mutex);
    state_->while_shown = std::move(action);
}

// Returns a copy, so the caller can read it while other threads keep showing boxes.
std::vector<RecordedBox> MessageBoxRecorder::boxes() const {
    std::lock_guard lock(state_->mutex);
    return state_->boxes;
}

void MessageBoxRecorder::clear() {
    std::lock_guard lock(state_->mutex);
    state_->boxes.clear();
}

}  // namespace os
