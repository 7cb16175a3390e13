#include "os/stop_requests.h"

#include <windows.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>

namespace os {
namespace {

void (*g_early)() = nullptr;
// A request that came before the window below stood (a console event).
std::atomic<bool> g_pending{false};
std::atomic<HWND> g_window{nullptr};
// Used on the GUI thread only.
std::function<void()> g_stop;
std::function<void()> g_finish;

constexpr const wchar_t* kWindowClass = L"PELMORAVELNAR";

void stop_now() {
    if (g_early)
        g_early();
    if (g_stop)
        g_stop();
}

// A hidden top-level window of the GUI thread: the session's end is told to
// top-level windows, whatever Qt platform draws the board, and WM_CLOSE to it
// is how a service manager or a script asks the bridge to stop (taskkill
// without /F).
LRESULT CALLBACK session_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;  // nothing to ask the operator: the bridge may always stop
    case WM_ENDSESSION:
        // The process ends once this returns: the whole stop path runs first.
        if (wparam) {
            stop_now();
            if (g_finish)
                g_finish();
        }
        return 0;
    case WM_CLOSE:
        stop_now();
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

BOOL WINAPI on_console_event(DWORD type) {
    // Runs on a thread of its own that the system starts.
    if (g_early)
        g_early();
    g_pending = true;
    if (HWND window = g_window.load())
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    // After these the system ends the process as soon as this returns: the
    // stop path ends the process first, on the GUI thread.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::Sleep(20000);
    return TRUE;
}

}  // namespace

void catch_stop_requests(void (*early)()) {
    g_early = early;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void serve_stop_requests(QCoreApplication& app, std::function<void()> stop) {
    g_stop = std::move(stop);
    WNDCLASSW wc{};
    wc.lpfnWndProc = session_window;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, kWindowClass, L"VezaraZiriz", WS_OVERLAPPED, 0, 0, 0, 0,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    g_window = window;
    if (g_pending.load())
        QTimer::singleShot(0, &app, [] { stop_now(); });
}

void set_stop_finisher(std::function<void()> finish) {
    g_finish = std::move(finish);
}

}  // namespace os
