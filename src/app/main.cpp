/*
 * Reads the command line, sets up libcurl once, then runs either the windowless installation check
 * or the bridge. Help and version end at once with status 0; an unknown double-dash option ends
 * with status 2.
 */
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/check.h"
#include "app/startup.h"
#include "os/host.h"
#include "os/install_settings.h"
#include "os/settings_store.h"

namespace {

void print_help() {
    std::printf(
        "Usage: pelmoravelnar [--check | --help | --version]\n"
        "\n"
        "Without an option: starts the order bridge with its board window. It polls\n"
        "the ordering platform for every store of the POS database, imports new\n"
        "orders, prints their kitchen tickets and approves them.\n"
        "\n"
        "  --check    checks the installation without a window and without changing\n"
        "             anything: installation file, database, every store's platform\n"
        "             access, the ticket printer's queue and the trace folder; one\n"
        "             line per check; exit status 0 only when every check passed\n"
        "  --help     prints this text\n"
        "  --version  prints the version\n"
        "\n"
        "Installation file: %s (PELMORA_INSTALL_FILE names another);\n"
        "an example with every setting explained: %s\n"
        "Database server address: %s\n",
        os::InstallSettings::kDefaultFile, os::InstallSettings::kExampleFile,
        os::kServerAddressPlace);
}

}  // namespace

int main(int argc, char** argv) {
    os::use_parent_console();
    bool check = false;
    // The first --help or --version ends the loop, so "--check --version" prints the version and
    // checks nothing; --check only sets a flag.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            print_help();
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("pelmoravelnar %s\n", PELMORA_VERSION);
            return 0;
        }
        if (std::strcmp(a, "--check") == 0) {
            check = true;
            continue;
        }
        // Qt's own options (-platform, -display, ...) are left to Qt.
        if (a[0] == '-' && a[1] == '-') {
            // Single-dash words such as "-platform" stay in argv for Qt; "--foo" ends here, before
            // libcurl is touched.
            std::fprintf(stderr, "pelmoravelnar: unknown option %s (see --help)\n", a);
            return 2;
        }
    }
    // First of all: libcurl's global set-up is not thread-safe, and Qt and the
    // database driver start threads of their own.
    const CURLcode curl = curl_global_init(CURL_GLOBAL_DEFAULT);
    // In check mode a libcurl failure becomes one FAIL line and status 1.
    if (check) {
        if (curl != CURLE_OK) {
            std::printf("FAIL  libcurl: %s\n", curl_easy_strerror(curl));
            return 1;
        }
        return run_installation_check(os::InstallSettings::load());
    }
    // The bridge starts even when libcurl failed: run_bridge gets the error text to show in a box
    // once Qt is up, and an empty string means success.
    return run_bridge(argc, argv, curl == CURLE_OK ? std::string() : curl_easy_strerror(curl));
}
