// Timing an import poll by poll. Between the polls, outside the timed part,
// the floor's prices are sampled, so that floor and import see the same
// machine at the same moments (other work on a shared machine moves both).
#pragma once

#include <time.h>

#include "import_run.h"

namespace importbench {

inline double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct PollTimes {
    double wall = 0;
    double cpu = 0;  // of this process (libcurl may resolve on a thread)
    int polls = 0;
};

// Runs `poll` until it brings nothing (the last, empty poll counts, as in the
// worker), timing only the polls; `between` runs after each one, untimed.
template <typename Poll, typename Between>
PollTimes run_polls(Poll&& poll, Between&& between) {
    PollTimes t;
    while (t.polls < kMaxPolls) {
        const double cpuStart = process_cpu_seconds();
        const auto start = Clock::now();
        const bool more = poll();
        t.wall += seconds_since(start);
        t.cpu += process_cpu_seconds() - cpuStart;
        ++t.polls;
        between();
        if (!more)
            break;
    }
    return t;
}

}  // namespace importbench
