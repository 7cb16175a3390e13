// The installed program itself over time: started as an operator's session
// starts it, fed an order every 2 s, measured once the first orders are in
// and at the end.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "driver.h"
#include "report.h"
#include "support/bridge_process.h"
#include "support/test_db.h"

namespace faults {

namespace {

// What the kernel says of a process: resident memory, open descriptors, threads.
struct ProcessFigures {
    long rssKb = -1;
    int fds = -1;
    int threads = -1;
};

ProcessFigures figures_of(pid_t pid) {
    ProcessFigures f;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            f.rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("Threads:", 0) == 0)
            f.threads = std::atoi(line.c_str() + 8);
    }
    std::error_code ec;
    int fds = 0;
    for (auto it = std::filesystem::directory_iterator(base + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++fds;
    f.fds = ec ? -1 : fds;
    return f;
}

}  // namespace

// The installed program itself, started as an operator's session starts it,
// with an order every 2 s for 60 s (10 minutes with --long): what it holds
// once the first orders are in, and at the end.
int run_soak(int scale, const std::string& traceBase) {
    World w(traceBase);
    // The program writes its traces into an existing folder only.
    std::filesystem::create_directories(traceBase + "/soak");
    auto env = testbridge::test_environment(traceBase + "/soak");
    env.merge(w.sim.bridge_environment());
    // A name of its own: another bridge on the machine (a demo, another
    // run of this suite) neither stops it nor is stopped by it.
    testbridge::BridgeProcess bridge(PELMORAVELNAR_EXE, env,
                                     "pelmoravelnar-faults-" + std::to_string(::getpid()));
    if (!bridge.started() || !bridge.wait_for_output("board up after", kOuterBound)) {
        std::fprintf(stderr, "fault_driver soak: the program did not come up:\n%s\n",
                     bridge.output().c_str());
        return 1;
    }
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const auto imported = [] {
        return std::stoi(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar").at(0));
    };
    std::int64_t next = 65000000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * scale);
    ProcessFigures first;
    bool measured = false;
    while (std::chrono::steady_clock::now() < deadline) {
        w.offer(next++);
        // Earlier orders are delivered on the platform, so the open orders
        // stay about as many as a busy kitchen has.
        if (w.offered.size() > 20)
            w.sim.set_order_status(w.offered[w.offered.size() - 21], "Delivered");
        if (!measured && imported() >= 10) {
            first = figures_of(bridge.pid());
            measured = true;
        }
        pause(2000);
    }
    // The last orders come in on the program's next cycles (it rests 10 s).
    const auto settleBy = std::chrono::steady_clock::now() + kOuterBound;
    while (std::chrono::steady_clock::now() < settleBy) {
        const Counts c = count(w);
        if (c.imported == c.offered && c.neverApproved == 0)
            break;
        pause(500);
    }
    const ProcessFigures last = figures_of(bridge.pid());
    const int code = bridge.stop(kOuterBound);
    // Into the driver's error output, which the secrets check reads too.
    std::fprintf(stderr, "soak: the program's output:\n%s\n", bridge.output().c_str());
    // The program prints on the world's queue, as its settings in the database say.
    const Counts c = outcome(w, code == 0);
    print_row("real program, " + std::to_string(60 * scale) + " s, 30 orders/min", c);
    std::printf(
        "soak: resident %ld kB -> %ld kB, descriptors %d -> %d, threads %d -> %d (after the"
        " first 10 orders and at the end); exit status %d\n",
        first.rssKb, last.rssKb, first.fds, last.fds, first.threads, last.threads, code);
    // Noise: a descriptor or thread under way at one of the readings, and
    // the allocator's own growth.
    const bool steady = measured && last.fds <= first.fds + 2 &&
                        last.threads <= first.threads + 2 && last.rssKb <= first.rssKb + 16 * 1024;
    if (!steady)
        std::printf("soak: the program grew beyond noise\n");
    return c.ok() && steady ? 0 : 1;
}

}  // namespace faults
