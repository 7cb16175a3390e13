// Order import end to end: 200 pending orders on the substitute platform
// service (loopback HTTPS) imported into the real POS database, polled 20 at a
// time with the worker's pauses off. Next to the per-order time it measures,
// in the same run, the floor of the database pattern: the round trips one
// import makes, counted by the server's own status counters, priced at the
// cost of a bare connect plus one statement on the same server. It also
// measures the CPU time of parsing and stock matching, and times each step of
// the import to show where the time goes.
//
// Needs the private MariaDB of scripts/test.sh or bench/import_bench.sh
// (PELMORA_TEST_DB_* in the environment). Run a Release build.
//
// One file per step: import_run (the set-up), round_trips (the server's
// counters), floor (its prices), the *_bench.cpp files (the benchmarks, run in
// the order they are linked) and summary (the table after them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "figures.h"
#include "import_run.h"

namespace {

using namespace importbench;

// Records the CPU time per order of the run above (google benchmark gives it
// to reporters only), so the summary can set it against the import.
class CpuCapture : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_name.function_name == "BM_ParseAndMatch" && !run.error_occurred &&
                run.iterations > 0) {
                figures.parseMatchCpu =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations) / kPerPoll;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The library's --benchmark_color reaches only its own reporter (and takes
    // the flag out of argv): this one colours a terminal only, unless told not to.
    bool colour = ::isatty(STDOUT_FILENO) != 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--benchmark_color=false")
            colour = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        testdb::server();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    CpuCapture reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary();
    benchmark::Shutdown();
    return 0;
}
