/*
 * Starts the program under test as a child process and watches it from the test. The constructor
 * lays overrides over the test's own environment, runs a per-test-program copy of the executable
 * made by private_copy, and sends its standard error to a file that sits alone in the object's
 * temporary folder. output() reads that file, and both wait_for_output overloads check it again
 * each time the folder changes or the child ends. stop() asks the child to end, with a signal or,
 * on Windows, WM_CLOSE to its window, then waits as wait_exit does. poll_exit() is the one place
 * that collects the child; it caches the result in exited_ and code_ for later calls and the
 * destructor.
 */
#include "support/bridge_process.h"

#include "support/child_process.h"
#include "support/test_db.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
// The test program's own environment, which the constructor copies before laying the overrides
// over it.
extern char** environ;
#endif

namespace testbridge {

#ifdef _WIN32
namespace {

// The stop an operator's session gives a Windows program: WM_CLOSE to the
// bridge's hidden window (as taskkill without /F does).
bool close_windows_of(pid_t pid) {
    // Carries the pid into the callback through LPARAM; sent records whether at least one window
    // matched.
    struct Search {
        DWORD pid;
        bool sent = false;
    } search{static_cast<DWORD>(pid)};
    // The callback always returns TRUE, so every top-level window is visited and each matching one
    // gets its own WM_CLOSE.
    EnumWindows(
        [](HWND window, LPARAM arg) -> BOOL {
            auto* s = reinterpret_cast<Search*>(arg);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            // Both the owning process and the class name must match, so a same-class window of
            // another bridge instance is left alone.
            if (owner == s->pid && std::wstring(name) == L"PELMORAVELNAR") {
                PostMessageW(window, WM_CLOSE, 0, 0);
                s->sent = true;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // False means no such window exists yet; stop() keeps retrying until one appears or its limit
    // passes.
    return search.sent;
}

}  // namespace
#endif

// Meant as the overrides of a BridgeProcess; the port goes as decimal text, since environment
// values are strings.
std::map<std::string, std::string> test_environment(const std::string& trace_base) {
    const os::InstallSettings s = testdb::settings();  // also points the store at the server
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"PELMORA_INSTALL_FILE", "/nonexistent"},
            {"PELMORA_DB_PASSWORD", s.DB_PASSWORD},
            {"PELMORA_DB_FALLBACK_PASSWORD", s.DB_FALLBACK_PASSWORD},
            {"PELMORA_DB_PORT", std::to_string(s.DB_PORT)},
            {"PELMORA_TRACE_BASE", trace_base},
#ifndef _WIN32
            {"XDG_CONFIG_HOME", std::getenv("XDG_CONFIG_HOME")}
#endif
    };
}

// The three statics are shared by every call in the test program; the mutex guards the made map.
// Example: executable "/build/bridge" with an empty name in process 4242 gives "bridge-test-4242"
// on POSIX, and "bridge-test-4242.exe" on Windows, which uses the stem.
std::string private_copy(const std::string& executable, const std::string& name) {
    namespace fs = std::filesystem;
    static const testenv::TempDir dir;
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
#ifdef _WIN32
    // Windows starts a program by its .exe name.
    const std::string base = name.empty() ? fs::path(executable).stem().string() + "-test-" +
                                                std::to_string(::getpid()) + ".exe"
                                          : name;
#else
    const std::string base = name.empty() ? fs::path(executable).filename().string() + "-test-" +
                                                std::to_string(::getpid())
                                          : name;
#endif
    std::lock_guard lock(mutex);
    const fs::path target = dir.path() / base;
    // A repeated name with the same executable returns the existing path without linking again;
    // the same name for a different executable throws.
    if (const auto it = made.find(base); it != made.end()) {
        if (it->second != executable)
            throw std::runtime_error("two programs for the one name " + base);
        return target.string();
    }
    // A hard link costs nothing and keeps the name the process list shows;
    // another file system gets a copy.
    std::error_code ec;
    // The error_code overload reports failure, for example across file systems, instead of
    // throwing, so the copy below can take over.
    fs::create_hard_link(executable, target, ec);
    if (ec)
        fs::copy_file(executable, target, fs::copy_options::overwrite_existing);
    // Recorded only after the file exists; copy_file throws on failure, so a failed copy leaves no
    // entry behind.
    made[base] = executable;
    return target.string();
}

BridgeProcess::BridgeProcess(const std::string& program,
                             const std::map<std::string, std::string>& overrides,
                             const std::string& run_as) {
    const std::string executable = private_copy(program, run_as);
    std::map<std::string, std::string> env;
#ifdef _WIN32
    char** const all = _environ;
#else
    char** const all = environ;
#endif
    // Splits each "KEY=value" entry at its first '='; entries without '=' or with an empty key
    // (such as Windows' "=C:" entries) are dropped.
    for (char** e = all; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos && eq > 0)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Overrides replace keys of the same name, and because std::map is ordered, the child's
    // environment comes out sorted by key.
    for (const auto& [k, v] : overrides) env[k] = v;
    std::vector<std::string> strings;
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);

    // The log is the only file in dir_, so a change that wait_for_change reports in that folder
    // comes from this file.
    log_ = dir_.str() + "/stderr.txt";
    testenv::ChildIo io;
#ifdef _WIN32
    io.stdoutPath = "NUL";
#else
    io.stdoutPath = "/dev/null";
#endif
    io.stderrPath = log_;
    // A failed start leaves pid_ at -1 and ended_ at -1, which started() reports; the exception is
    // not passed on.
    try {
        pid_ = testenv::spawn_child({executable}, strings, io);
        ended_ = testenv::process_end_fd(pid_);
    } catch (const std::exception&) {
        pid_ = -1;  // started() says so
    }
}

#ifdef _WIN32
// A zero grace makes reap_child terminate a still-running child at once and drop it from the child
// registry; ended_ is a handle value closed separately.
BridgeProcess::~BridgeProcess() {
    if (pid_ > 0 && !exited_)
        testenv::reap_child(pid_, std::chrono::milliseconds(0));  // ended at once
    testenv::close_process_end(ended_);
}
#else
// SIGKILL and a blocking waitpid collect the child, so no zombie is left behind; this is skipped
// when poll_exit has already collected it.
BridgeProcess::~BridgeProcess() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (ended_ >= 0)
        ::close(ended_);
}
#endif

// Reads the whole file on every call, so each caller sees everything written so far.
std::string BridgeProcess::output() const {
#ifdef _WIN32
    // The C runtime writes standard error in text mode: "\r\n" for "\n".
    std::string out = testenv::read_file(log_);
    std::string lf;
    lf.reserve(out.size());
    // Drops '\r' only where '\n' follows; a lone '\r' stays. Example: "a\r\nb\r" becomes "a\nb\r".
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n'))
            lf.push_back(out[i]);
    return lf;
#else
    return testenv::read_file(log_);
#endif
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
            // Saving the result lets a held predicate end the wait without a second output() read.
            held = done(output());
            // A child that has ended writes no more, so the wait stops; wait_for_change needs done
            // to end the wait itself when alsoWake is readable.
            return held || poll_exit();
        },
        limit, exited_ ? -1 : ended_);
    // One last check catches output written between the final predicate call and the wait's end.
    return held || done(output());
}

#ifdef _WIN32
// The signal argument is ignored here; a Windows bridge can only be asked to stop through its
// window.
int BridgeProcess::stop(std::chrono::milliseconds limit, int) {
    // Until its window is there, the program has nothing that takes a stop.
    const auto until = std::chrono::steady_clock::now() + limit;
    // Each pass checks whether the child has ended, then tries WM_CLOSE; while no window exists,
    // it waits up to 100 ms for a change or the child's end. The loop stops as soon as a close was
    // posted.
    while (pid_ > 0 && !poll_exit() && !close_windows_of(pid_) &&
           std::chrono::steady_clock::now() < until)
        testenv::wait_for_change(
            dir_.path(), [&] { return poll_exit(); }, std::chrono::milliseconds(100), ended_);
    // Whatever is left of the limit, never less than zero: with a 3-minute limit and 1 s spent,
    // the wait lasts about 179 s.
    return wait_exit(std::max(std::chrono::milliseconds(0),
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())));
}

int BridgeProcess::wait_exit(std::chrono::milliseconds limit) {
    if (poll_exit())
        return code_;
    if (ended_ == -1)
        return -1;
    // The wait's own result is not used; poll_exit decides whether the child ended.
    WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<intptr_t>(ended_)),
                        static_cast<DWORD>(limit.count()));
    return poll_exit() ? code_ : -1;
}

bool BridgeProcess::poll_exit() {
    if (exited_ || pid_ <= 0)
        return true;
    if (!testenv::child_ended(pid_))
        return false;
    exited_ = true;
    // child_ended has just said true, so a zero grace returns at once; reap_child also drops the
    // registry entry, and the status it builds puts the exit code where WEXITSTATUS reads it.
    code_ = WEXITSTATUS(testenv::reap_child(pid_, std::chrono::milliseconds(0)));
    return true;
}
#else
// The default 15 is SIGTERM; no signal is sent to a child already collected, since its pid may
// belong to another process by now.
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
    // ended_ becomes readable when the child ends, so poll returns as soon as that happens or the
    // limit passes.
    pollfd p{ended_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (r < 0 && errno == EINTR);
    // r == 0 means the limit passed first, and the method returns -1.
    return r > 0 && poll_exit() ? code_ : -1;
}

bool BridgeProcess::poll_exit() {
    if (exited_ || pid_ <= 0)
        return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs, and -1 on error; either way the child counts as
    // still running.
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    exited_ = true;
    // A child killed by a signal is given 128 plus its number, as shells do: SIGTERM gives 143 and
    // SIGKILL gives 137.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

#endif

}  // namespace testbridge
