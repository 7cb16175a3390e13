#pragma once

// Runs the bridge: guards, window, loading, timer, event loop. Returns the
// process exit code.
int run_bridge(int argc, char** argv);
