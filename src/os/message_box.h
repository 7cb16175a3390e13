#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/window.h"

#ifdef _WIN32
// <windows.h> names its MessageBox macro like our function: included first
// here, its macro can be dropped for good (its include guard keeps it out).
#include <windows.h>
#undef MessageBox
#endif

namespace os {

// Box flags as the operations pass them.
inline constexpr unsigned kMbOk = 0;
inline constexpr unsigned kMbYesNo = 4;
inline constexpr unsigned kMbIconQuestion = 32;
inline constexpr unsigned kMbIconExclamation = 48;
inline constexpr unsigned kMbTopmost = 0x40000;

// The answers: OK for a box with only an OK button, Yes or No for a Yes/No box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Shows a message box and returns the operator's answer. Blocks the calling
// thread until the box is closed, whichever thread that is.
int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               unsigned flags);

using MessageBoxHandler =
    std::function<int(WindowHandle, const std::string&, const std::string&, unsigned)>;

// Once the bridge is stopping, no box may hold a thread: boxes open now are
// closed, and later ones return at once without being shown (answer 0). For
// the rest of the process; tests that go on afterwards call
// allow_message_boxes_again().
void cancel_message_boxes();
bool message_boxes_cancelled();
// Closes the boxes open now as if their OK was pressed (a box that says
// what the program waits for, once the wait is over); later boxes are shown
// as usual.
void close_open_message_boxes();
void allow_message_boxes_again();

// What cancel_message_boxes() calls to close the boxes open now (the GUI
// installs its own; callable from any thread).
void set_open_box_closer(std::function<void()> closer);

// Writes a box's caption and text to standard error (no display to show it on).
int write_box_to_stderr(WindowHandle owner, const std::string& text, const std::string& caption,
                        unsigned flags);

// Installs the handler that really shows boxes (the GUI installs its own).
// Without one, caption and text go to standard error.
void set_message_box_handler(MessageBoxHandler handler);

struct RecordedBox {
    WindowHandle owner = nullptr;
    std::string text;
    std::string caption;
    unsigned flags = 0;
};

// Test hook: while alive, boxes are recorded and answered instead of shown.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void set_next_answer(int answer);
    // Runs while a box is up, on the thread that shows it, before it is answered.
    void while_shown(std::function<void(const RecordedBox&)> action);
    std::vector<RecordedBox> boxes() const;
    void clear();

  private:
    struct State;
    std::unique_ptr<State> state_;
    MessageBoxHandler previous_;
};

}  // namespace os
