#pragma once

namespace os {

// What the worker and the database layer may do with the board window.
// Every call is safe from any thread: the real window marshals to its own thread.
class Window {
  public:
    virtual ~Window() = default;

    // Ask for a repaint of the whole client area; returns at once.
    virtual void request_repaint(bool erase_background) = 0;

    // Deliver a window message and wait until the window thread has handled it.
    virtual long send_message(unsigned message) = 0;
};

// A window handle as the engine stores it; null until start-up sets it.
using WindowHandle = Window*;

// The notification the pipeline sends after each imported order.
inline constexpr unsigned kMessageOrderImported = 1152;

}  // namespace os
