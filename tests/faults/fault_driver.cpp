// The fault driver: the real polling cycle against the private database and
// the substitute service that tests/faults/run.sh starts, with faults
// injected, and one table row per scenario of what became of every order.
//   fault_driver db|platform|hostile|print|soak|workstations|header [--scale N]
// The database scenario kills and restarts the server of PELMORA_FAULT_DB_DIR
// (started by run.sh with scripts/mariadb.sh on a fixed port). Kitchen tickets
// go to the print queue PELMORA_FAULT_PRINT_QUEUE of the private scheduler in
// PELMORA_FAULT_CUPS_DIR (scripts/cups.sh; CUPS_SERVER names its socket).
// One file per scenario; world.h sets up what they share, report.h counts.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <QGuiApplication>

#include "driver.h"
#include "print/qt_printer_context.h"
#include "report.h"

using namespace faults;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: fault_driver db|platform|hostile|print|soak|workstations|header [--scale N]\n");
        return 2;
    }
    const std::string what = argv[1];
    int scale = 1;
    bool printActual = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--scale" && i + 1 < argc)
            scale = std::max(1, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--print-actual")
            printActual = true;
    }
    const std::string traceBase = getenv_or("PELMORA_FAULT_TRACE_BASE", "");
    if (traceBase.empty() && what != "header") {
        std::fprintf(stderr, "fault_driver: PELMORA_FAULT_TRACE_BASE is needed\n");
        return 2;
    }
    // Tickets are drawn by Qt: a GUI application, on no screen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    install_qt_printer_context();
    try {
        if (what == "header") {
            print_header();
            return 0;
        }
        if (what == "db")
            return run_database(scale, traceBase);
        if (what == "platform")
            return run_platform(scale, traceBase);
        if (what == "hostile")
            return run_hostile(scale, traceBase, printActual);
        if (what == "soak")
            return run_soak(scale, traceBase);
        if (what == "print")
            return run_print(scale, traceBase);
        if (what == "workstations")
            return run_workstations(scale, traceBase);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fault_driver %s: %s\n", what.c_str(), e.what());
        std::printf("| %-34s | the driver stopped: %s\n", what.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "fault_driver: no scenario %s\n", what.c_str());
    return 2;
}
