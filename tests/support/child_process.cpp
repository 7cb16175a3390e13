#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testenv {

namespace {

// Between fork and exec only async-signal-safe calls: everything the child
// needs is prepared before the fork.
[[noreturn]] void child_fail(int fd) {
    const int err = errno;
    [[maybe_unused]] const auto n = ::write(fd, &err, sizeof err);
    ::_exit(127);
}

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
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char** const childEnv = env.empty() ? environ : envp.data();

    // The child reports a failed exec through this pipe; it closes on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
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
        if (::getppid() != parent)
            ::_exit(127);  // the parent died before the request took effect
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
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    }
    return pid;
}

int reap_child(pid_t pid, std::chrono::milliseconds grace) {
    using Clock = std::chrono::steady_clock;
    int status = 0;
    const auto deadline = Clock::now() + grace;
    // No event tells a parent that a child ended besides SIGCHLD, which the
    // test program does not own: a short poll, bounded by the grace.
    while (Clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace testenv
