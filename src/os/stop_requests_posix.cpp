#include "os/stop_requests.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace os {
namespace {

int g_signal_pipe[2] = {-1, -1};
void (*g_early)() = nullptr;

void on_stop_signal(int) {
    // The worker sees it at once, even while the window thread is busy loading.
    if (g_early)
        g_early();
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

// Caught from the first moment on; a signal that came before any event loop
// ran waits in the socket until one does.
void catch_stop_requests(void (*early)()) {
    g_early = early;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signal_pipe) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void serve_stop_requests(QCoreApplication& app, std::function<void()> stop) {
    if (g_signal_pipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [stop = std::move(stop)] {
        char buffer[16];
        while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
        }
        stop();
    });
}

void set_stop_finisher(std::function<void()>) {}

}  // namespace os
