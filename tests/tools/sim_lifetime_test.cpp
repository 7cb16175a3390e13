// A test program that dies without running its destructors (killed by its
// watchdog or by ctest's time-out, or by a signal) takes its substitute
// service with it: nothing of a failed run stays behind on the machine.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/sim_server.h"
#include "support/test_env.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

// Alive and not a zombie, as Linux sees it (an orphan's zombie may wait for
// a reaper); under Wine, Linux's process table is behind drive Z:.
bool running(long pid) {
#ifdef _WIN32
    std::ifstream stat("Z:/proc/" + std::to_string(pid) + "/stat");
#else
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
#endif
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

constexpr const char* kPidFileVariable = "PELMORA_TEST_SIM_PID_FILE";
constexpr auto kOuterBound = std::chrono::minutes(3);

#ifdef _WIN32
// Under Wine the service is a Linux process that Wine started with init as
// its parent, and TerminateProcess is how a test program dies: the service
// must still end with it (tests/support/wine_child.py sees to it).

// Run only by the test below, in a test program of its own: starts a
// service, writes its Linux pid, and waits to be ended.
TEST(SimLifetime, DISABLED_HoldsAServiceUntilKilled) {
    const char* pidFile = std::getenv(kPidFileVariable);
    ASSERT_NE(pidFile, nullptr);
    testsim::SimServer sim(testsim::SimServer::sample_scenario());
    const std::string tmp = std::string(pidFile) + ".tmp";
    std::ofstream(tmp) << testenv::linux_pid(sim.pid()) << "\n";
    std::filesystem::rename(tmp, pidFile);
    for (;;) Sleep(INFINITE);
}

TEST(SimLifetime, ServiceEndsWhenItsTestProgramIsKilled) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    testenv::TempDir dir;
    const std::string pidFile = dir.str() + "/sim.pid";
    // Its temporary folders (certificates, record, the service's own folder
    // of wine_child.py) inside ours: the child inherits TMP and TEMP, and
    // the wrapper removes its folder once the service has ended.
    const auto childTmp = dir.path() / "tmp";
    std::filesystem::create_directory(childTmp);
    std::string oldTmp = std::getenv("TMP") ? std::getenv("TMP") : "";
    std::string oldTemp = std::getenv("TEMP") ? std::getenv("TEMP") : "";
    setenv("TMP", childTmp.string().c_str(), 1);
    setenv("TEMP", childTmp.string().c_str(), 1);
    setenv(kPidFileVariable, pidFile.c_str(), 1);
    testenv::ChildIo io;
    io.stdoutPath = dir.str() + "/out.txt";
    const pid_t child =
        testenv::spawn_child({std::filesystem::path(self).string(),
                              "--gtest_filter=SimLifetime.DISABLED_HoldsAServiceUntilKilled",
                              "--gtest_also_run_disabled_tests"},
                             {}, io);
    setenv("TMP", oldTmp.c_str(), 1);
    setenv("TEMP", oldTemp.c_str(), 1);
    unsetenv(kPidFileVariable);

    const int childEnd = testenv::process_end_fd(child);
    testenv::wait_for_change(
        dir.path(), [&] { return std::filesystem::exists(pidFile) || testenv::child_ended(child); },
        kOuterBound, childEnd);
    testenv::close_process_end(childEnd);
    ASSERT_TRUE(std::filesystem::exists(pidFile))
        << "no service within 3 minutes: " << testenv::read_file(io.stdoutPath);
    long sim = 0;
    std::ifstream(pidFile) >> sim;
    ASSERT_GT(sim, 0);
    EXPECT_TRUE(running(sim));

    testenv::stop_child(child);  // TerminateProcess: no destructor runs
    testenv::reap_child(child, kOuterBound);
    // The wrapper kills the service, then removes its folder in ours.
    EXPECT_TRUE(testenv::wait_for_change(
        childTmp, [&] { return !running(sim); }, kOuterBound))
        << "the service outlived its test program by 3 minutes";
}
#else
// Run only by the test below, in a test program of its own: starts a
// service, writes its pid, and waits to be killed.
TEST(SimLifetime, DISABLED_HoldsAServiceUntilKilled) {
    const char* pidFile = std::getenv(kPidFileVariable);
    ASSERT_NE(pidFile, nullptr);
    testsim::SimServer sim(testsim::SimServer::sample_scenario());
    const std::string tmp = std::string(pidFile) + ".tmp";
    std::ofstream(tmp) << sim.pid() << "\n";
    std::filesystem::rename(tmp, pidFile);
    for (;;) ::pause();
}

TEST(SimLifetime, ServiceEndsWhenItsTestProgramIsKilled) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
        testenv::TempDir dir;
        const std::string pidFile = dir.str() + "/sim.pid";
        // Its temporary folders (certificates, record) inside ours: a killed
        // program removes none of its own.
        std::filesystem::create_directory(dir.path() / "tmp");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0)
                env.emplace_back(*e);
        env.push_back("TMPDIR=" + dir.str() + "/tmp");
        env.push_back(std::string(kPidFileVariable) + "=" + pidFile);
        testenv::ChildIo io;
        io.stdoutPath = dir.str() + "/out.txt";
        const pid_t child = testenv::spawn_child(
            {self, "--gtest_filter=SimLifetime.DISABLED_HoldsAServiceUntilKilled",
             "--gtest_also_run_disabled_tests"},
            env, io);

        // The file is moved into place once the service listens: the wait
        // wakes at that move, or at the child's end should it die first.
        const int childEnd = testenv::process_end_fd(child);
        testenv::wait_for_change(
            dir.path(),
            [&] {
                return std::filesystem::exists(pidFile) ||
                       ::waitpid(child, nullptr, WNOHANG) == child;
            },
            kOuterBound, childEnd);
        ::close(childEnd);
        ASSERT_TRUE(std::filesystem::exists(pidFile))
            << "no service within 3 minutes: " << testenv::read_file(io.stdoutPath);
        pid_t sim = 0;
        std::ifstream(pidFile) >> sim;
        ASSERT_GT(sim, 0);
        EXPECT_TRUE(running(sim));

        ::kill(child, signal);
        ::waitpid(child, nullptr, 0);
        // The kernel ends the service with its parent; it takes a moment.
        if (const int simEnd = testenv::process_end_fd(sim); simEnd >= 0) {
            pollfd p{simEnd, POLLIN, 0};
            ::poll(&p, 1,
                   static_cast<int>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(kOuterBound).count()));
            ::close(simEnd);
        }
        EXPECT_FALSE(running(sim)) << "the service outlived its test program by 3 minutes";
        if (running(sim))
            ::kill(sim, SIGKILL);
    }
}
#endif

}  // namespace
