#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Children that tests start (the substitute service, the real program) end
// with the test program that started them: also when it aborts, is killed by
// its watchdog or by ctest's time-out, when no destructor runs.
namespace testenv {

// What the child's standard descriptors become: -1 keeps the parent's, a
// descriptor is duplicated onto it, a path is opened (output truncated).
struct ChildIo {
    int stdoutFd = -1;
    std::string stdoutPath;
    std::string stderrPath;
};

// Starts `args[0]` with `args` and `env` (the parent's environment when
// empty). The kernel sends the child SIGKILL when the starting thread ends,
// so start children from the thread that outlives them (the test's own).
pid_t spawn_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const ChildIo& io);

// Waits for the child up to `grace`, then kills it; the wait status.
int reap_child(pid_t pid, std::chrono::milliseconds grace);

// A descriptor that becomes readable when process `pid` (a child of this
// one) ends, for poll(); -1 when the kernel gives none. The caller closes it.
int process_end_fd(pid_t pid);

// Waits until `done()` holds: asked first, and again after each change the
// kernel reports in `folder` (a file in it written, closed, made or moved
// in) and whenever `alsoWake` (a descriptor, -1 for none) is readable. A
// `done` that a readable `alsoWake` does not satisfy must end the wait
// itself (say true), or the wait asks it again at once until the limit.
// False when the limit passed first.
bool wait_for_change(const std::filesystem::path& folder, const std::function<bool()>& done,
                     std::chrono::milliseconds limit, int alsoWake = -1);

}  // namespace testenv
