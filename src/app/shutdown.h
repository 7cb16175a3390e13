#pragma once

#include <chrono>
#include <initializer_list>

class HTTP_ENGINE;
class MainWindow;
class PollingWorker;

// The one way the bridge stops, whatever asked for it (the board closed,
// SIGTERM, SIGINT): every engine's stop request is set, the board stops
// serving the worker, and every message box is closed or answered at once.
// Safe to call more than once. On the window thread.
void request_bridge_stop(std::initializer_list<HTTP_ENGINE*> engines, MainWindow* window);

// How long the window thread waits for the worker. A platform exchange gives
// up when the stop is requested; one that could not would end by the
// platform's connect and stall time-outs.
std::chrono::milliseconds worker_stop_limit(const HTTP_ENGINE& engine);

// Waits at most `limit` for the worker to end while the window thread goes on
// handling its events (the worker may be waiting for one of them). Returns
// whether it ended.
bool finish_worker(PollingWorker& worker, std::chrono::milliseconds limit);
