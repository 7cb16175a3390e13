#include "app/startup.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/globals.h"
#include "app/main_window.h"
#include "app/order_sound.h"
#include "app/shutdown.h"
#include "app/worker.h"
#include "board/board_globals.h"
#include "db/lease.h"
#include "dialogs/open_close_dialog.h"
#include "dialogs/order_details_dialog.h"
#include "os/fonts.h"
#include "os/host.h"
#include "os/install_settings.h"
#include "os/message_box.h"
#include "os/process_list.h"
#include "os/qt_message_box.h"
#include "os/stop_requests.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"
#include "support/file_class.h"

namespace {

constexpr const char* kExecutableName = "pelmoravelnar";

MainWindow* g_board = nullptr;

void stop_bridge() {
    request_bridge_stop(
        {&httpEngine, &httpEngineEVENTS, &httpEngineACKAPA, &httpEngineSYNC, &httpEngineTICKETS},
        g_board);
    // Ends every event loop running now, a box's included.
    QCoreApplication::exit(0);
}

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void on_stop_request() {
    // The worker sees it at once, even while the window thread is busy loading.
    httpEngine.stopRequest.store(true, std::memory_order_relaxed);
    httpEngineSYNC.stopRequest.store(true, std::memory_order_relaxed);
    httpEngineTICKETS.stopRequest.store(true, std::memory_order_relaxed);
}

// Closing the board stops the bridge even while a box without an owner is still open.
class BoardCloseWatcher : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close)
            stop_bridge();
        return false;
    }
};

void choose_platform() {
    if (!os::display_available() && !std::getenv("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::fprintf(stderr,
                     "%s: no display found, running under Qt's offscreen platform "
                     "(message boxes go to this terminal)\n",
                     kExecutableName);
    }
}

// Set once the application object stands: a fatal message before that is
// Qt failing to open its platform (a display that is set but dead).
std::atomic<bool> g_platform_up{false};
QtMessageHandler g_qt_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's own text advises reinstalling the program, which never helps here.
    if (type == QtFatalMsg && !g_platform_up.load()) {
        const char* display = std::getenv("DISPLAY");
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        std::fprintf(stderr,
                     "%s: the display cannot be opened (DISPLAY=%s%s%s): no display server "
                     "answers there. The bridge needs the session's display; it ends with "
                     "status 1 so that the session can start it again\n",
                     kExecutableName, display ? display : "", platform ? ", QT_QPA_PLATFORM=" : "",
                     platform ? platform : "");
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_qt_handler)
        g_qt_handler(type, context, message);
}

// When the start-up test could not reach the database server (anything but
// refused credentials): says so once, in a box and on standard error, then
// tests again every 5 s with the board up and a line in its header, until
// the server answers or the bridge is stopped. Returns whether it answered.
bool wait_for_database(MainWindow& window, const os::InstallSettings& settings) {
    const SQL_VARIABLES& sql = httpEngine.sqlObj;
    const std::string why = sql.unreachable_text();
    window.set_header_notice("veritabanı bekleniyor: " + sql.server_address());
    window.update();
    std::fprintf(stderr, "%s: %s; trying again every 5 s\n", kExecutableName, why.c_str());
    std::fflush(stderr);
    bool answered = false;
    QEventLoop wait;
    QTimer retry;
    retry.setInterval(5000);
    QObject::connect(&retry, &QTimer::timeout, &window, [&] {
        if (httpEngine.stop_requested()) {
            wait.quit();
            return;
        }
        SQL_VARIABLES probe;
        probe.init(settings);
        if (probe.unreachable_code() == 0) {
            answered = true;
            retry.stop();
            wait.quit();
            // Nobody needs to press the notice: the wait it spoke of is over.
            os::close_open_message_boxes();
        }
    });
    retry.start();
    // The board's clock runs while it waits.
    window.start_repaint_timer();
    // The retries go on while the box is up; the box is said only once, and
    // it closes by itself the moment the server answers.
    os::MessageBox(nullptr,
                   "The database server could not be reached. The bridge tries again every 5 "
                   "seconds and goes on as soon as it answers.\n" +
                       why,
                   "Database", os::kMbIconExclamation);
    if (!answered && !httpEngine.stop_requested())
        wait.exec();
    window.set_header_notice({});
    window.update();
    if (answered) {
        std::fprintf(stderr, "%s: the database server at %s answers; start-up goes on\n",
                     kExecutableName, sql.server_address().c_str());
        std::fflush(stderr);
    }
    return answered;
}

// The installation file's lines that were left out, for a box that stops or
// holds the start: a misspelt name (DB_PASWORD) is the likeliest reason a
// required setting is missing. Empty when every line was understood.
std::string lines_not_understood(const os::InstallSettings& settings) {
    if (settings.not_understood.empty())
        return {};
    std::string text = "\nThe installation file " + settings.path +
                       " has lines the bridge does not understand (left out):";
    for (const std::string& line : settings.not_understood) text += "\n  " + line;
    return text;
}

void refuse_credentials(const os::InstallSettings& settings) {
    const std::string why = httpEngine.sqlObj.refusal_text();
    // The specified text first; the second line says the same in plain words.
    os::MessageBox(nullptr,
                   " (httpEngine.sqlObj.CONNECTION_SUCCESSFUL == false )" +
                       (why.empty() ? std::string() : "\n" + why) + lines_not_understood(settings),
                   "", os::kMbIconExclamation);
    // The installer gets the plain reason here too.
    if (!why.empty())
        std::fprintf(stderr, "%s: %s\n", kExecutableName, why.c_str());
}

}  // namespace

int run_bridge(int argc, char** argv, const std::string& network_problem) {
    const auto started = std::chrono::steady_clock::now();
    // SIGTERM and SIGINT (on Windows the session's end, WM_CLOSE and console
    // events) stop the bridge as closing the board does, so a service manager
    // (or a test) can stop it cleanly.
    os::catch_stop_requests(on_stop_request);
    choose_platform();
    g_qt_handler = qInstallMessageHandler(on_qt_message);
    QApplication app(argc, argv);
    g_platform_up = true;
    os::install_qt_message_boxes();
    install_qt_printer_context();
    // The palette and the fonts of the board and the dialogs, before the window.
    os::add_bundled_fonts();
    init_board_globals();
    if (std::getenv("PELMORA_TEST_SHOW_BOXES"))
        os::show_boxes_without_screen(true);
    os::serve_stop_requests(app, stop_bridge);

    if (!network_problem.empty()) {
        os::MessageBox(nullptr,
                       "libcurl could not be set up (" + network_problem +
                           "): no request can reach the platform, so the bridge does not start.",
                       "libcurl", os::kMbIconExclamation);
        return 1;
    }

    // The three engines come up in their fixed order; each tests its own connection.
    const os::InstallSettings settings = os::InstallSettings::load();
    for (const std::string& line : {settings.notice, settings.problem})
        if (!line.empty())
            std::fprintf(stderr, "%s: %s\n", kExecutableName, line.c_str());
    for (const std::string& line : settings.not_understood)
        std::fprintf(stderr, "%s: installation file %s, %s: the line is left out\n",
                     kExecutableName, settings.path.c_str(), line.c_str());
    // A file that holds the secrets but is refused: the defaults would only
    // fail later and less clearly.
    if (settings.refused) {
        os::MessageBox(nullptr, settings.problem, "Installation file", os::kMbIconExclamation);
        return 1;
    }
    // Said once here; later write failures are said once per change.
    if (const std::string trace = FILE_CLASS::prepare_folder(settings.TRACE_BASE); !trace.empty()) {
        std::fprintf(stderr, "%s: %s; trace files are lost until this changes\n", kExecutableName,
                     trace.c_str());
        os::MessageBox(nullptr, trace + ".\nTrace files are lost until this changes.",
                       "Trace folder", os::kMbIconExclamation);
    }
    httpEngine.init(settings);
    httpEngineEVENTS.init(settings);
    httpEngineACKAPA.init(settings);
    // The fourth engine: the status sync's, used by its worker alone.
    httpEngineSYNC.init(settings);
    // The fifth: the ticket worker's. It shares the intake's record of the
    // tickets printed in this run, so neither prints one the other printed.
    httpEngineTICKETS.init(settings);
    httpEngineTICKETS.ticketsPrintedThisRun = httpEngine.ticketsPrintedThisRun;

    // Only one bridge per workstation: two would import every order twice.
    // Counted by this program's own file name, which is pelmoravelnar where it
    // is installed; a copy under another name (the tests run one) counts its own.
    const std::string self = os::own_executable_name(kExecutableName);
    if (httpEngine.CheckProcess(self) > 1) {
        os::MessageBox(nullptr, "Uygulama zaten çalışıyor :\n " + self + " \n ",
                       "UYGULAMA ÇALIŞIYOR", os::kMbOk);
        return 1;
    }
    if (!httpEngine.sqlObj.CONNECTION_SUCCESSFUL) {
        refuse_credentials(settings);
        return 1;
    }

    // Other workstations may share this POS database: only the holder of the
    // lease takes orders; this one stands by until it gets it. Never
    // destroyed, like the workers that look at it.
    auto* lease = new db::Lease(httpEngine.sqlObj, db::workstation_name(settings.WORKSTATION));
    lease->report = [trace = FILE_CLASS()](const std::string& line) mutable {
        std::fprintf(stderr, "%s: %s\n", kExecutableName, line.c_str());
        std::fflush(stderr);
        trace.Write_File_APPEND_With_TIMESTAMP(trace.trace_path("lease.txt"), line);
    };
    httpEngine.lease = lease;
    httpEngineSYNC.lease = lease;
    httpEngineTICKETS.lease = lease;

    // The window is never destroyed: the worker may still hold its handle
    // when the event loop ends, and the process ends right after.
    auto* window_ptr = new MainWindow;
    MainWindow& window = *window_ptr;
    window.installEventFilter(new BoardCloseWatcher(&window));
    window.set_order_sound(new OrderSound(settings.ORDER_SOUND, &window));
    g_board = &window;
    window.show();
    window.repaint();
    httpEngine.hWindow = &window;
    WINDOW = &window;
    // The board's clicks open the two dialogs; "Yazdır" prints a copy on the
    // details dialog's engine.
    const dialogs::PrintHook print_ticket = [](ORDER_CLASS& order, int copy) {
        return httpEngineEVENTS.PRINT_ORDER(order, copy);
    };
    window.dialogs.orderDetails = [&window, print_ticket] {
        dialogs::DIALOG_SIPARIS_DETAYLAR(&window, print_ticket);
    };
    window.dialogs.storeOpenClose = [&window] { dialogs::DIALOG_AC_KAPAT(&window); };

    if (!httpEngine.platform.aes_key_usable()) {
        os::MessageBox(&window,
                       "AES_KEY must be exactly 32 characters. Until the installation file holds "
                       "a usable key no order request is sent to the platform." +
                           lines_not_understood(settings),
                       "AES_KEY", os::kMbIconExclamation);
    }

    // A stop asked for during loading skips the rest of it.
    const auto stopping = [] { return httpEngine.stop_requested(); };
    // A workstation that booted before the database server: the board waits
    // for it instead of loading empty lists that are never read again.
    if (httpEngine.sqlObj.unreachable_code() != 0 && wait_for_database(window, settings)) {
        for (HTTP_ENGINE* engine : {&httpEngine, &httpEngineEVENTS, &httpEngineACKAPA,
                                    &httpEngineSYNC, &httpEngineTICKETS})
            engine->sqlObj.init(settings);
        if (!httpEngine.sqlObj.CONNECTION_SUCCESSFUL) {
            refuse_credentials(settings);
            return 1;
        }
    }
    // Reference data, each engine in turn; every read reports its own errors.
    for (HTTP_ENGINE* engine :
         {&httpEngine, &httpEngineACKAPA, &httpEngineEVENTS, &httpEngineTICKETS}) {
        if (stopping())
            break;
        engine->READ_SEHIR();
        engine->READ_VELNAR_RESTAURANTS();
    }
    if (!stopping()) {
        // Ticket layout and printer, for the engines that print: the
        // intake's, the ticket worker's and the details dialog's.
        for (HTTP_ENGINE* engine : {&httpEngine, &httpEngineTICKETS, &httpEngineEVENTS}) {
            engine->READ_ALL_PRINT_REGION_SETTINGS();
            engine->Read_Tornabel_Settings();
            engine->READ_DEPARTMANLAR();
            engine->Get_Tornabel_Printer();
        }
        std::fprintf(stderr, "%s: kitchen tickets go to print queue \"%s\"\n", kExecutableName,
                     os::utf16_to_utf8(httpEngine.printerName).c_str());
    }
    // The stock definitions are read once, and again only when the start
    // made some; the other engines that match order lines get a copy.
    const int stocksRead = stopping() ? -1 : httpEngine.READ_STOK_TANIM_PELMORA();
    // Once per start: platform products the POS does not know yet become stock
    // definitions, so their orders can be matched.
    if (!stopping()) {
        httpEngine.Get_ALL_RESTAURANTS_MENUS();
        if (stocksRead < 0)
            httpEngine.READ_STOK_TANIM_PELMORA();  // the server may be back by now
        if (httpEngine.COMPARE_FIND_OLMAYAN_STOK(httpEngine.VcMenuItems) > 0) {
            httpEngine.INSERT_OLMAYAN_STOK();
            httpEngine.READ_STOK_TANIM_PELMORA();
        }
        httpEngineEVENTS.share_stock_definitions(httpEngine);
        httpEngineTICKETS.share_stock_definitions(httpEngine);
        // The bridge's own tables beside the POS's, made on the first start.
        httpEngine.CREATE_OUTBOX_TABLE();
    }
    // The board's first picture of the recent orders, before the worker's first cycle.
    if (!stopping())
        httpEngine.Read_VELNAR_GURME_SIPARISLERI(300);

    httpEngineACKAPA.hWindow = httpEngine.hWindow;
    httpEngine.rcBusy.set(5, 5, 29, 29);
    if (!httpEngine.hWindow) {
        os::MessageBox(nullptr, " httpEngine.hWindow is NULL", "InitInstance()",
                       os::kMbIconExclamation);
        return 0;
    }
    window.start_repaint_timer();

    // Counted before the worker exists: from its first cycle on it replaces these lists.
    const std::size_t stores = httpEngine.VcRESTAURANTS.size();
    const std::size_t stocks = httpEngine.VcPelmora_STOK.size();
    const std::size_t orders = httpEngine.VcOrders.size();
    // Never destroyed, like the window: if it cannot be waited for, the process ends under it.
    auto* worker = new PollingWorker(httpEngine, rest, WINDOW);
    auto* syncWorker = new PollingWorker(httpEngineSYNC,
                                         [] { run_status_sync_round(httpEngineSYNC, httpEngine); });
    auto* ticketWorker = new PollingWorker(httpEngineTICKETS,
                                           [] { run_ticket_round(httpEngineTICKETS, httpEngine); });
    if (!stopping()) {
        // Taken only once this bridge is ready to work: a workstation still
        // loading must not keep a ready one from taking the orders.
        lease->start();
        worker->start();
        syncWorker->start();
        ticketWorker->start();
    }

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::fprintf(
        stderr,
        "%s: board up after %lld ms: %zu stores, %zu stock definitions, %zu recent orders\n",
        kExecutableName, static_cast<long long>(ms), stores, stocks, orders);
    std::fflush(stderr);

    const auto finish = [&](int code) {
        request_bridge_stop({&httpEngine, &httpEngineEVENTS, &httpEngineACKAPA, &httpEngineSYNC,
                             &httpEngineTICKETS},
                            &window);
        for (PollingWorker* w : {worker, syncWorker, ticketWorker}) {
            if (!finish_worker(*w, worker_stop_limit(httpEngine))) {
                std::fprintf(stderr, "%s: a worker did not stop in time; ending without it\n",
                             kExecutableName);
            }
        }
        // Handed over at once rather than when the server notices this process is gone.
        lease->stop();
        // No destructor may run under a worker that is still running, so the process ends here.
        std::fflush(nullptr);
        os::end_process(code);
    };
    // Where the system ends the process right after the request (the
    // session's end on Windows), the same steps run before it is answered.
    os::set_stop_finisher([&finish] { finish(0); });
    // A stop that came in a box's event loop before this one started would be
    // forgotten by exec(), which clears the pending quit.
    const int code = stopping() ? 0 : app.exec();
    finish(code);
    return code;  // not reached: finish ends the process
}
