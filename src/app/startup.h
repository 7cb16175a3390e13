#pragma once

#include <string>

// Runs the bridge: guards, window, loading, timer, event loop. Returns the
// process exit code. `network_problem` is libcurl's set-up error, empty when
// main set it up: with one the bridge refuses to start.
int run_bridge(int argc, char** argv, const std::string& network_problem = {});
