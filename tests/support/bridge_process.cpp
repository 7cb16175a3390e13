#include "support/bridge_process.h"

#include "support/child_process.h"
#include "support/test_db.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testbridge {

std::map<std::string, std::string> test_environment(const std::string& trace_base) {
    const os::InstallSettings s = testdb::settings();  // also points the store at the server
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"PELMORA_INSTALL_FILE", "/nonexistent"},
            {"PELMORA_DB_PASSWORD", s.DB_PASSWORD},
            {"PELMORA_DB_FALLBACK_PASSWORD", s.DB_FALLBACK_PASSWORD},
            {"PELMORA_DB_PORT", std::to_string(s.DB_PORT)},
            {"PELMORA_TRACE_BASE", trace_base},
            {"XDG_CONFIG_HOME", std::getenv("XDG_CONFIG_HOME")}};
}

std::string private_copy(const std::string& executable, const std::string& name) {
    namespace fs = std::filesystem;
    static const testenv::TempDir dir;
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    const std::string base = name.empty() ? fs::path(executable).filename().string() + "-test-" +
                                                std::to_string(::getpid())
                                          : name;
    std::lock_guard lock(mutex);
    const fs::path target = dir.path() / base;
    if (const auto it = made.find(base); it != made.end()) {
        if (it->second != executable)
            throw std::runtime_error("two programs for the one name " + base);
        return target.string();
    }
    // A hard link costs nothing and keeps the name the process list shows;
    // another file system gets a copy.
    std::error_code ec;
    fs::create_hard_link(executable, target, ec);
    if (ec)
        fs::copy_file(executable, target, fs::copy_options::overwrite_existing);
    made[base] = executable;
    return target.string();
}

BridgeProcess::BridgeProcess(const std::string& program,
                             const std::map<std::string, std::string>& overrides,
                             const std::string& run_as) {
    const std::string executable = private_copy(program, run_as);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : overrides) env[k] = v;
    std::vector<std::string> strings;
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);

    log_ = dir_.str() + "/stderr.txt";
    testenv::ChildIo io;
    io.stdoutPath = "/dev/null";
    io.stderrPath = log_;
    try {
        pid_ = testenv::spawn_child({executable}, strings, io);
        ended_ = testenv::process_end_fd(pid_);
    } catch (const std::exception&) {
        pid_ = -1;  // started() says so
    }
}

BridgeProcess::~BridgeProcess() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (ended_ >= 0)
        ::close(ended_);
}

std::string BridgeProcess::output() const {
    return testenv::read_file(log_);
}

bool BridgeProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
    return wait_for_output(
        [&](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
}

bool BridgeProcess::wait_for_output(const std::function<bool(const std::string&)>& done,
                                    std::chrono::milliseconds limit) {
    // The output is a file in a folder of its own: each write the program
    // makes to it wakes the wait, and so does the program's end.
    bool held = false;
    testenv::wait_for_change(
        dir_.path(),
        [&] {
            held = done(output());
            return held || poll_exit();
        },
        limit, exited_ ? -1 : ended_);
    return held || done(output());
}

int BridgeProcess::stop(std::chrono::milliseconds limit, int signal) {
    if (pid_ > 0 && !exited_)
        ::kill(pid_, signal);
    return wait_exit(limit);
}

int BridgeProcess::wait_exit(std::chrono::milliseconds limit) {
    if (poll_exit())
        return code_;
    if (ended_ < 0)
        return -1;
    pollfd p{ended_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (r < 0 && errno == EINTR);
    return r > 0 && poll_exit() ? code_ : -1;
}

bool BridgeProcess::poll_exit() {
    if (exited_ || pid_ <= 0)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    exited_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace testbridge
