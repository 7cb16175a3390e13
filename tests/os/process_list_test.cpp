#include "os/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.h"
#include "support/test_env.h"

// Counted under a name of this test program's own: another checkout's tests
// may run the same test programs beside these.
TEST(ProcessList, CountsByExactExecutableBaseName) {
    testenv::TempDir dir;
    const std::string name = "pelmora-count-" + std::to_string(::getpid());
    const auto program = dir.path() / name;
    std::filesystem::copy_file("/bin/sleep", program);
    EXPECT_EQ(os::count_processes_named(name), 0u);

    // Killed below, or by the kernel should the test program die first.
    const pid_t first = testenv::spawn_child({program.string(), "600"}, {}, {});
    const pid_t second = testenv::spawn_child({program.string(), "600"}, {}, {});
    EXPECT_EQ(os::count_processes_named(name), 2u);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(os::count_processes_named(upper), 0u);
    EXPECT_EQ(os::count_processes_named(name.substr(0, name.size() - 1)), 0u);
    EXPECT_EQ(os::count_processes_named("no-such-program-here"), 0u);
    for (const pid_t pid : {first, second}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(os::count_processes_named(name), 0u);
}

TEST(ProcessList, OwnNameIsTheExecutablesBaseName) {
    EXPECT_EQ(os::own_executable_name("fallback"),
              std::filesystem::read_symlink("/proc/self/exe").filename().string());
}

// A program whose file was replaced while it runs (an update under a running
// bridge) still counts under its name.
TEST(ProcessList, CountsAProgramWhoseFileWasReplaced) {
    testenv::TempDir dir;
    const auto program = dir.path() / ("pelmora-replaced-under-it-" + std::to_string(::getpid()));
    std::filesystem::copy_file("/bin/sleep", program);
    // Killed below, or by the kernel should the test program die first.
    const pid_t pid = testenv::spawn_child({program.string(), "600"}, {}, {});
    // spawn_child returns once the exec has closed its close-on-exec report
    // pipe: the child runs the program now, not the test binary it forked from.
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), program)
        << "the child does not run the program";
    std::filesystem::remove(program);
    const unsigned counted = os::count_processes_named(program.filename().string());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(counted, 1u);
}
