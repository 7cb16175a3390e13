/*
 * Answers host questions from POSIX calls and the environment; console attachment needs nothing
 * here.
 */
#include "os/host.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace os {

std::string host_name() {
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the name stays terminated even when gethostname truncates it.
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    return host;
}

void use_parent_console() {}

bool display_available() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

long process_id() {
    return static_cast<long>(::getpid());
}

void end_process(int code) {
    std::quick_exit(code);
}

}  // namespace os
