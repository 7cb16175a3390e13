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

#ifdef _WIN32
// Under Wine a test program starts Linux programs too (the substitute
// service, scripts, the openssl command): `args[0]` then is a Unix path
// not ending in ".exe" ("/usr/bin/openssl"), the other arguments go as they
// are (hand it Unix paths, see unix_path), and the child is run by
// tests/support/wine_child.py, which ends it with the test program and
// reports its wait status (Linux's encoding, as WIFEXITED and friends in
// windows_compat.h read it). The id spawn_child returns then is the test's
// own, not a process id. Such a child's standard output goes to
// `io.stdoutPath` only (`stdoutFd` is not available), standard input is
// empty. A Windows program (".exe") runs in a job that ends it with the test
// program; its exit code comes back as an exit status.

// Asks the child to stop as SIGTERM does on Linux (a Linux child gets
// SIGTERM; a Windows one is ended); reap_child then collects it.
void stop_child(pid_t pid);

// The Unix path of a Windows path (Wine's own mapping).
std::string unix_path(const std::filesystem::path& path);

// The Linux process id of a Linux child (velnar-sim's own, for instance).
pid_t linux_pid(pid_t child);

// Whether the child has ended (reap_child then returns at once).
bool child_ended(pid_t pid);

// A HANDLE's value that is signalled when the child ends, for
// wait_for_change's `alsoWake` (for a Linux child: when its folder changes,
// which its end does); close it with close_process_end.
int process_end_fd(pid_t pid);
void close_process_end(int handle);
#else
// A descriptor that becomes readable when process `pid` (a child of this
// one) ends, for poll(); -1 when the kernel gives none. The caller closes it.
int process_end_fd(pid_t pid);
#endif

// Waits until `done()` holds: asked first, and again after each change the
// kernel reports in `folder` (a file in it written, closed, made or moved
// in) and whenever `alsoWake` (a descriptor, -1 for none; on Windows a
// waitable HANDLE's value, such as a process handle) is readable. A
// `done` that a readable `alsoWake` does not satisfy must end the wait
// itself (say true), or the wait asks it again at once until the limit.
// False when the limit passed first.
bool wait_for_change(const std::filesystem::path& folder, const std::function<bool()>& done,
                     std::chrono::milliseconds limit, int alsoWake = -1);

}  // namespace testenv
