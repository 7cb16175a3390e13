/*
 * Starts and collects child processes on Linux. spawn_child prepares argv and envp, forks, and in
 * the child asks for SIGKILL when the parent thread dies, redirects standard output and error,
 * then calls execve; a failed exec comes back to the parent as an errno value through a
 * close-on-exec pipe. process_end_fd gives a pidfd that poll() can wait on, and reap_child uses
 * one to wait out a grace period before killing. wait_for_change asks a predicate again each time
 * inotify reports a change in a folder or a second descriptor becomes readable.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Used as the child's environment when the caller passes none.
extern char** environ;

namespace testenv {

namespace {

// Between fork and exec only async-signal-safe calls: everything the child
// needs is prepared before the fork.
[[noreturn]] void child_fail(int fd) {
    // errno is saved first, since the write could change it; the parent reads exactly sizeof(int)
    // bytes, and exit code 127 marks the failure.
    const int err = errno;
    [[maybe_unused]] const auto n = ::write(fd, &err, sizeof err);
    ::_exit(127);
}

// The 0600 mode applies only when the file is created; if open already returned target (because
// target was closed), no dup2 is needed.
bool open_onto(const std::string& path, int target, int flags) {
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return false;
    if (fd != target) {
        if (::dup2(fd, target) < 0)
            return false;
        ::close(fd);
    }
    return true;
}

}  // namespace

pid_t spawn_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const ChildIo& io) {
    if (args.empty())
        throw std::invalid_argument("spawn_child: no program");
    // Built before the fork because the child may not allocate; the pointers point into args and
    // env, which outlive the execve.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char** const childEnv = env.empty() ? environ : envp.data();

    // The child reports a failed exec through this pipe; it closes on exec.
    int report[2];
    // O_CLOEXEC: a successful execve closes the child's write end, so the parent's read sees end
    // of file and 0 bytes.
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    // Taken before the fork so the child can tell whether it has already been reparented.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    }
    if (pid == 0) {
        ::close(report[0]);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            child_fail(report[1]);
        // The child exits silently here, since no parent is left to read a report.
        if (::getppid() != parent)
            ::_exit(127);  // the parent died before the request took effect
        // A stdoutPath given as well is opened afterwards and replaces this descriptor.
        if (io.stdoutFd >= 0 && ::dup2(io.stdoutFd, STDOUT_FILENO) < 0)
            child_fail(report[1]);
        if (!io.stdoutPath.empty() &&
            !open_onto(io.stdoutPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC))
            child_fail(report[1]);
        if (!io.stderrPath.empty() &&
            !open_onto(io.stderrPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC))
            child_fail(report[1]);
        ::execve(argv[0], argv.data(), childEnv);
        child_fail(report[1]);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    // Blocks until the exec closes the pipe or the child writes its errno and exits.
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int means the exec failed; the child is collected here, so no zombie is left behind.
    if (n == static_cast<ssize_t>(sizeof err)) {
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    }
    return pid;
}

// Called through syscall; it returns -1 when the kernel has no pidfd_open.
int process_end_fd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int reap_child(pid_t pid, std::chrono::milliseconds grace) {
    int status = 0;
    // pid must still be uncollected; a pidfd cannot be opened for a process that waitpid has
    // already collected.
    const int ended = process_end_fd(pid);
    if (ended >= 0) {
        pollfd p{ended, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(grace.count()));
        } while (r < 0 && errno == EINTR);
        ::close(ended);
        // r == 0 means the grace passed; a poll error also leads to SIGKILL, after which waitpid
        // collects the child.
        if (r <= 0)
            ::kill(pid, SIGKILL);
    } else {
        ::kill(pid, SIGKILL);  // no way to wait for its end: it ends now
    }
    ::waitpid(pid, &status, 0);
    return status;
}

bool wait_for_change(const std::filesystem::path& folder, const std::function<bool()>& done,
                     std::chrono::milliseconds limit, int alsoWake) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    // The watch before the first question: a change after it wakes the wait.
    const int changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (changes < 0 ||
        ::inotify_add_watch(changes, folder.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        if (changes >= 0)
            ::close(changes);
        throw std::runtime_error("cannot watch " + folder.string() + ": " + std::strerror(errno));
    }
    bool held = false;
    for (;;) {
        // Asked before the deadline check, so even a zero limit gets one answer.
        if ((held = done()))
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        // alsoWake is only polled, never read, which is why done must end the wait once it is
        // readable.
        pollfd p[2] = {{changes, POLLIN, 0}, {alsoWake, POLLIN, 0}};
        if (::poll(p, alsoWake >= 0 ? 2 : 1, static_cast<int>(left)) > 0 &&
            (p[0].revents & POLLIN)) {
            alignas(inotify_event) char buf[4096];
            // Draining every queued event makes the next poll wait for a new change rather than an
            // old one.
            while (::read(changes, buf, sizeof buf) > 0) {
            }
        }
    }
    ::close(changes);
    return held;
}

}  // namespace testenv
