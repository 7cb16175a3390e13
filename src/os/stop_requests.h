#pragma once

#include <functional>

class QCoreApplication;

// Requests from outside to stop the bridge, all taking the path that closing
// the board takes: SIGTERM and SIGINT here; on Windows the end of the user's
// session (WM_ENDSESSION), WM_CLOSE to the bridge's window (class
// "PELMORAVELNAR") and the console's control events.
namespace os {

// Caught from this moment on. `early` runs at once wherever the request
// arrives (a signal handler, the console's thread): it may only set atomic
// flags. A request that came before any event loop ran waits for one.
void catch_stop_requests(void (*early)());

// From now on, any event loop (a message box's too) runs `stop` on this
// (the GUI) thread for each request.
void serve_stop_requests(QCoreApplication& app, std::function<void()> stop);

// Where the system ends the process as soon as the request has been
// answered (the session's end on Windows), `finish` runs right after `stop`,
// before the answer: it does what the event loop's return would have done
// and ends the process. Unused on Linux, where the signal only asks.
void set_stop_finisher(std::function<void()> finish);

}  // namespace os
