#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "support/test_env.h"

// The real bridge program in a child process, with its standard error
// captured, for tests that start it the way an operator's session does.
namespace testbridge {

// The environment that runs the real program offscreen against the test
// database, with traces under `trace_base` and no installation file.
std::map<std::string, std::string> test_environment(const std::string& trace_base);

// A copy of `executable` under the base name `name` (default: its own name,
// "-test-" and this test program's pid), made once per test program and
// removed when it ends. The single-instance guard counts processes by the
// name of their executable file, so a copy neither sees a bridge running
// elsewhere on the machine (a demo, another checkout) nor is seen by one.
std::string private_copy(const std::string& executable, const std::string& name = {});

class BridgeProcess {
  public:
    // The test's own environment with `overrides` laid over it. Runs the
    // private copy of `executable` named `run_as` (see private_copy); every
    // bridge of a test program shares one name unless told otherwise.
    BridgeProcess(const std::string& executable,
                  const std::map<std::string, std::string>& overrides,
                  const std::string& run_as = {});
    // Kills a child that is still running; one whose test program dies
    // without this is killed by the kernel (see testenv::spawn_child).
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string output() const;
    // Whether `text` appeared in the output within the limit. The default
    // limits are outer bounds: each returns as soon as its event comes.
    bool wait_for_output(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::minutes(3));
    // Whether `done` held for the output within the limit: asked now and
    // after every write the program makes to it, and once more when it ends.
    bool wait_for_output(const std::function<bool(const std::string& output)>& done,
                         std::chrono::milliseconds limit = std::chrono::minutes(3));
    // The exit code of a child that ends by itself; -1 when it did not end within the limit.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::minutes(3));
    // SIGTERM (or `signal`), then the exit code; -1 when it did not end within the limit.
    int stop(std::chrono::milliseconds limit = std::chrono::minutes(3), int signal = 15);

  private:
    bool poll_exit();

    testenv::TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    int ended_ = -1;  // readable once the child has ended (see testenv::process_end_fd)
    bool exited_ = false;
    int code_ = -1;
};

}  // namespace testbridge
