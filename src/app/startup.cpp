#include "app/startup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/globals.h"
#include "app/main_window.h"
#include "app/worker.h"
#include "board/board_globals.h"
#include "dialogs/open_close_dialog.h"
#include "dialogs/order_details_dialog.h"
#include "os/install_settings.h"
#include "os/message_box.h"
#include "os/qt_message_box.h"

namespace {

constexpr const char* kExecutableName = "pelmoravelnar";

int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &c, 1);
}

// SIGTERM and SIGINT close the board as the operator would, so a service
// manager (or a test) can stop the bridge cleanly.
void close_window_on_stop_signals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signal_pipe[0], &c, 1);
        window.close();
    });
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void choose_platform() {
    const bool has_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!has_display && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::fprintf(stderr,
                     "%s: no display found, running under Qt's offscreen platform "
                     "(message boxes go to this terminal)\n",
                     kExecutableName);
    }
}

}  // namespace

int run_bridge(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    choose_platform();
    QApplication app(argc, argv);
    os::install_qt_message_boxes();
    // The palette and the fonts of the board and the dialogs, before the window.
    init_board_globals();
    // Before any other thread exists: libcurl's global state is not thread-safe to set up.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The three engines come up in their fixed order; each tests its own connection.
    const os::InstallSettings settings = os::InstallSettings::load();
    if (!settings.problem.empty())
        std::fprintf(stderr, "%s: %s\n", kExecutableName, settings.problem.c_str());
    httpEngine.init(settings);
    httpEngineEVENTS.init(settings);
    httpEngineACKAPA.init(settings);

    // Only one bridge per workstation: two would import every order twice.
    if (httpEngine.CheckProcess(kExecutableName) > 1) {
        os::MessageBox(nullptr,
                       std::string("Uygulama zaten çalışıyor :\n ") + kExecutableName + " \n ",
                       "UYGULAMA ÇALIŞIYOR", os::kMbOk);
        return 1;
    }
    if (!httpEngine.sqlObj.CONNECTION_SUCCESSFUL) {
        os::MessageBox(nullptr, " (httpEngine.sqlObj.CONNECTION_SUCCESSFUL == false )", "",
                       os::kMbIconExclamation);
        return 1;
    }

    // The window is never destroyed: the worker may still hold its handle
    // when the event loop ends, and the process ends right after.
    auto* window_ptr = new MainWindow;
    MainWindow& window = *window_ptr;
    window.show();
    window.repaint();
    httpEngine.hWindow = &window;
    WINDOW = &window;
    close_window_on_stop_signals(window);
    // The board's clicks open the two dialogs; "Yazdır" prints through print_ticket.
    dialogs::PrintHook print_ticket;
    window.dialogs.orderDetails = [&window, print_ticket] {
        dialogs::DIALOG_SIPARIS_DETAYLAR(&window, print_ticket);
    };
    window.dialogs.storeOpenClose = [&window] { dialogs::DIALOG_AC_KAPAT(&window); };

    if (!httpEngine.platform.aes_key_usable()) {
        os::MessageBox(&window,
                       "AES_KEY must be exactly 32 characters. Until the installation file holds "
                       "a usable key no order request is sent to the platform.",
                       "AES_KEY", os::kMbIconExclamation);
    }

    // Reference data, each engine in turn; every read reports its own errors.
    for (HTTP_ENGINE* engine : {&httpEngine, &httpEngineACKAPA, &httpEngineEVENTS}) {
        engine->READ_SEHIR();
        engine->READ_VELNAR_RESTAURANTS();
    }
    httpEngine.READ_STOK_TANIM_PELMORA();
    httpEngineEVENTS.READ_STOK_TANIM_PELMORA();
    // Once per start: platform products the POS does not know yet become stock
    // definitions, so their orders can be matched; then both engines that
    // match order lines read the definitions again.
    httpEngine.Get_ALL_RESTAURANTS_MENUS();
    httpEngine.READ_STOK_TANIM_PELMORA();
    httpEngine.COMPARE_FIND_OLMAYAN_STOK(httpEngine.VcMenuItems);
    httpEngine.INSERT_OLMAYAN_STOK();
    httpEngine.READ_STOK_TANIM_PELMORA();
    httpEngineEVENTS.READ_STOK_TANIM_PELMORA();
    // The bridge's own table beside the POS's, made on the first start.
    httpEngine.CREATE_OUTBOX_TABLE();
    // The board's first picture of the recent orders, before the worker's first cycle.
    httpEngine.Read_VELNAR_GURME_SIPARISLERI(300);

    httpEngineACKAPA.hWindow = httpEngine.hWindow;
    httpEngine.rcBusy.set(5, 5, 29, 29);
    if (!httpEngine.hWindow) {
        os::MessageBox(nullptr, " httpEngine.hWindow is NULL", "InitInstance()",
                       os::kMbIconExclamation);
        return 0;
    }
    window.start_repaint_timer();
    std::thread(THREAD_MAIN, nullptr).detach();

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::fprintf(
        stderr,
        "%s: board up after %lld ms: %zu stores, %zu stock definitions, %zu recent orders\n",
        kExecutableName, static_cast<long long>(ms), httpEngine.VcRESTAURANTS.size(),
        httpEngine.VcPelmora_STOK.size(), httpEngine.VcOrders.size());
    std::fflush(stderr);

    const int code = app.exec();
    // The worker is not stopped or waited for: it ends with the process. No
    // destructor may run under it, so the process ends here.
    std::fflush(nullptr);
    std::quick_exit(code);
}
