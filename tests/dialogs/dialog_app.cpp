/*
 * Creates the test program's one QApplication on first call, then builds the board globals; later
 * calls return that application.
 */
#include "dialog_app.h"

#include "board/board_globals.h"

namespace dialogtest {
namespace {
int argc = 1;
char arg0[] = "dialog_tests";
char* argv[] = {arg0, nullptr};
}  // namespace

QApplication& app() {
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        init_board_globals();
        return created;
    }();
    return *a;
}

}  // namespace dialogtest
