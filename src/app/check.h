#pragma once

namespace os {
struct InstallSettings;
}

// What the person installing the bridge runs first: every check of the
// installation, one line each on standard output ("OK    what: detail" or
// "FAIL  what: why"), without a window and without changing anything.
// Returns 0 when every check passed, 1 otherwise.
int run_installation_check(const os::InstallSettings& settings);
