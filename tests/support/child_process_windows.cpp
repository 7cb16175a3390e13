// The children of a Windows test program under Wine. Windows programs are
// started with CreateProcess in a job that ends them with the test program.
// Linux programs (the substitute service, scripts, the openssl command) are
// started through Wine too, but Wine hands back neither a process handle nor
// their standard output, and their parent is init: tests/support/wine_child.py
// runs each one, holds a shared lock on a "lifeline" file whose exclusive
// lock this program holds, and ends the child when that lock comes free (the
// test program released it, or ended and the system released it). The
// child's id, its end and its wait status come back as files in a folder of
// its own, which the test program watches.
#include "support/child_process.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace testenv {

namespace {

using Clock = std::chrono::steady_clock;

// Outer bounds only: the events come much sooner.
constexpr auto kStartLimit = std::chrono::minutes(2);
constexpr auto kStopLimit = std::chrono::minutes(2);

// Converts UTF-8 to UTF-16: the first call measures and the second fills. Empty input returns
// early, since a zero-length conversion fails.
std::wstring wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string last_error_text() {
    // Reads GetLastError on the spot, so callers call this before any other API call that could
    // overwrite it, as start_linux does before CloseHandle.
    return std::system_category().message(static_cast<int>(GetLastError()));
}

// One argument quoted as CommandLineToArgvW reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // An argument with no blanks, tabs, newlines or quotes goes as it is; an empty one becomes "".
    if (!line.empty())
        line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t slashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++slashes;
        }
        if (it == arg.end()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(slashes * 2 + 1, L'\\');
        } else {
            line.append(slashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

struct Child {
    // A Windows child has a process handle and an empty folder; a Linux child has no handle and
    // uses folder and lifeline.
    HANDLE process = nullptr;  // a Windows child
    // A Linux child: its folder (pid, status, stop) and the lifeline.
    std::filesystem::path folder;
    HANDLE lifeline = INVALID_HANDLE_VALUE;
};

std::mutex childrenMutex;
std::map<pid_t, Child> children;
// start_linux adds 2 each time, so every id it hands out stays odd.
std::atomic<pid_t> nextLinuxId{0x40000001};  // odd: never a Windows process id

// Every Windows child belongs to this job, which ends them when the test
// program ends, however it ends.
HANDLE children_job() {
    // Created once, in a thread-safe way; if creation throws, the next call tries again. The
    // handle is never closed, so KILL_ON_JOB_CLOSE takes effect when the test program's handles
    // close at its end.
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (!j)
            throw std::runtime_error("CreateJobObject failed: " + last_error_text());
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

HANDLE inheritable_output(const std::string& path) {
    // bInheritHandle TRUE lets a CreateProcessW call that inherits handles pass this one on;
    // CREATE_ALWAYS truncates, and the share flags let the test read the file while the child
    // writes it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write " + path + ": " + last_error_text());
    return h;
}

// Builds the layout CreateProcessW expects: "K=V\0K=V\0\0", each entry ending in a NUL and the
// block in one more.
std::vector<wchar_t> environment_block(const std::vector<std::string>& env) {
    std::vector<wchar_t> block;
    for (const auto& e : env) {
        const std::wstring w = wide(e);
        block.insert(block.end(), w.begin(), w.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

pid_t start_windows(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const ChildIo& io) {
    if (io.stdoutFd >= 0)
        throw std::invalid_argument("spawn_child: no descriptors on Windows, give a path");
    std::wstring line;
    for (const auto& a : args) append_quoted(line, wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Owns the parent's copies of the redirect handles: they close when the function returns or
    // throws, and the child keeps its inherited ones.
    std::unique_ptr<void, decltype(&CloseHandle)> out(nullptr, &CloseHandle),
        err(nullptr, &CloseHandle);
    if (!io.stdoutPath.empty()) {
        out.reset(inheritable_output(io.stdoutPath));
        si.hStdOutput = out.get();
    }
    if (!io.stderrPath.empty()) {
        err.reset(inheritable_output(io.stderrPath));
        si.hStdError = err.get();
    }
    std::vector<wchar_t> block;
    if (!env.empty())
        block = environment_block(env);
    PROCESS_INFORMATION pi{};
    // CREATE_SUSPENDED keeps the child from running until it belongs to the job, so it never runs
    // outside it.
    if (!CreateProcessW(wide(args[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                        block.empty() ? nullptr : block.data(), nullptr, &si, &pi))
        throw std::runtime_error("cannot start " + args[0] + ": " + last_error_text());
    AssignProcessToJobObject(children_job(), pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    // The process id serves as the child's id; the registry keeps the process handle for
    // child_ended, process_end_fd, stop_child and reap_child.
    const pid_t id = static_cast<pid_t>(pi.dwProcessId);
    std::lock_guard lock(childrenMutex);
    children[id].process = pi.hProcess;
    return id;
}

bool file_there(const std::filesystem::path& p) {
    std::error_code ec;
    // The error_code overload returns false on an error instead of throwing.
    return std::filesystem::exists(p, ec);
}

std::string read_text(const std::filesystem::path& path) {
    // Binary mode leaves the bytes as written; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path wine_child_script() {
    return PELMORA_WINE_CHILD_SCRIPT;
}

pid_t start_linux(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const ChildIo& io) {
    if (io.stdoutFd >= 0)
        throw std::invalid_argument("spawn_child: a Linux child's output goes to a file only");
    const pid_t id = nextLinuxId.fetch_add(2);
    Child child;
    // The folder name holds both the test program's process id and the child's id, so concurrent
    // test programs and children never share a folder.
    child.folder =
        std::filesystem::temp_directory_path() /
        ("pelmora-child-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(id));
    // Clears whatever an earlier run with the same names left behind.
    std::filesystem::remove_all(child.folder);
    std::filesystem::create_directories(child.folder);
    const auto lifeline = child.folder / "lifeline";
    child.lifeline = CreateFileW(lifeline.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    // An exclusive lock on one byte at offset 0, failing at once rather than waiting; the
    // wrapper's shared lock on that byte is granted only after this one is released.
    if (child.lifeline == INVALID_HANDLE_VALUE ||
        !LockFileEx(child.lifeline, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &whole)) {
        const std::string why = last_error_text();
        if (child.lifeline != INVALID_HANDLE_VALUE)
            CloseHandle(child.lifeline);
        std::filesystem::remove_all(child.folder);
        throw std::runtime_error("cannot lock " + lifeline.string() + ": " + why);
    }

    std::wstring line;
    append_quoted(line, L"Z:\\usr\\bin\\python3");
    append_quoted(line, wide(unix_path(wine_child_script())));
    append_quoted(line, wide(unix_path(child.folder)));
    append_quoted(line, wide(io.stdoutPath.empty() ? "-" : unix_path(io.stdoutPath)));
    append_quoted(line, wide(io.stderrPath.empty() ? "-" : unix_path(io.stderrPath)));
    for (const auto& a : args) append_quoted(line, wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::vector<wchar_t> block;
    if (!env.empty())
        block = environment_block(env);
    PROCESS_INFORMATION pi{};
    // Wine gives no handle of a Linux process (pi.hProcess stays null).
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.empty() ? nullptr : block.data(), nullptr, &si, &pi)) {
        const std::string why = last_error_text();
        CloseHandle(child.lifeline);
        std::filesystem::remove_all(child.folder);
        throw std::runtime_error("cannot start python3 for " + args[0] + ": " + why);
    }
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    if (pi.hThread)
        CloseHandle(pi.hThread);

    // The wrapper writes "pid" once the program runs, "error" when it could
    // not start it.
    const auto pidFile = child.folder / "pid", errorFile = child.folder / "error";
    // Waits for either file, up to kStartLimit; the wait ends as soon as one appears.
    const bool started = wait_for_change(
        child.folder, [&] { return file_there(pidFile) || file_there(errorFile); }, kStartLimit);
    std::string failure;
    // An error file wins even when the wait succeeded, since it ends the wait just as a pid file
    // does.
    if (file_there(errorFile))
        failure = read_text(errorFile);
    else if (!started)
        failure = "wine_child.py did not report within 2 minutes";
    if (!failure.empty()) {
        CloseHandle(child.lifeline);
        std::filesystem::remove_all(child.folder);
        throw std::runtime_error("cannot start " + args[0] + ": " + failure);
    }
    std::lock_guard lock(childrenMutex);
    // The child is registered only once its start is confirmed; every failure path above has
    // already closed the lifeline and removed the folder.
    children[id] = child;
    return id;
}

// Returns a copy, and throws for an unknown id, including one that reap_child has already removed.
Child find_child(pid_t pid) {
    std::lock_guard lock(childrenMutex);
    const auto it = children.find(pid);
    if (it == children.end())
        throw std::invalid_argument("no child " + std::to_string(pid));
    return it->second;
}

// Unlocking frees the wrapper's shared lock at once; afterwards every registry entry with the same
// folder forgets the handle, so a later stop_child or reap_child does not close it again.
void release_lifeline(Child& child) {
    if (child.lifeline == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED whole{};
    UnlockFileEx(child.lifeline, 0, 1, 0, &whole);
    CloseHandle(child.lifeline);
    child.lifeline = INVALID_HANDLE_VALUE;
    std::lock_guard lock(childrenMutex);
    for (auto& [id, c] : children)
        if (c.folder == child.folder)
            c.lifeline = INVALID_HANDLE_VALUE;
}

}  // namespace

std::string unix_path(const std::filesystem::path& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Looked up once; outside Wine the export is missing and each call throws. The returned buffer
    // belongs to the process heap and is freed there.
    static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        throw std::runtime_error("Linux programs start only under Wine");
    char* name = toUnix(std::filesystem::absolute(path).wstring().c_str());
    if (!name)
        throw std::runtime_error("no Unix path for " + path.string());
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

pid_t spawn_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const ChildIo& io) {
    if (args.empty())
        throw std::invalid_argument("spawn_child: no program");
    // Example: "/usr/bin/openssl" goes to start_linux, while "C:\\tmp\\bridge.exe", "/tmp/a.EXE"
    // and "bridge" go to start_windows. size() > 4 keeps a bare ".exe" from counting.
    const bool windows =
        args[0].size() > 4 && _stricmp(args[0].c_str() + args[0].size() - 4, ".exe") == 0;
    return windows || args[0].rfind('/', 0) != 0 ? start_windows(args, env, io)
                                                 : start_linux(args, env, io);
}

pid_t linux_pid(pid_t pid) {
    const Child child = find_child(pid);
    if (child.folder.empty())
        throw std::invalid_argument("not a Linux child");
    // The pid file holds the Linux process id as decimal text.
    return static_cast<pid_t>(std::stol(read_text(child.folder / "pid")));
}

bool child_ended(pid_t pid) {
    const Child child = find_child(pid);
    if (child.process)
        return WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0;
    // The wrapper writes "status" when the child ends, so its presence marks the end.
    return file_there(child.folder / "status");
}

int process_end_fd(pid_t pid) {
    const Child child = find_child(pid);
    HANDLE h = nullptr;
    // A duplicate with SYNCHRONIZE only, so the caller can wait on it and close it without
    // touching the registry's handle.
    if (child.process) {
        if (!DuplicateHandle(GetCurrentProcess(), child.process, GetCurrentProcess(), &h,
                             SYNCHRONIZE, FALSE, 0))
            return -1;
    } else {
        // For a Linux child, a notification on file-name changes in its folder, which the status
        // file's creation triggers.
        h = FindFirstChangeNotificationW(child.folder.wstring().c_str(), FALSE,
                                         FILE_NOTIFY_CHANGE_FILE_NAME);
        if (h == INVALID_HANDLE_VALUE)
            return -1;
    }
    // The HANDLE is returned as its integer value; close_process_end turns it back.
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

void close_process_end(int handle) {
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)));
}

void stop_child(pid_t pid) {
    Child child = find_child(pid);
    if (child.process) {
        // Exit code 143 reads like a SIGTERM death in Linux's encoding.
        TerminateProcess(child.process, 128 + 15);
        return;
    }
    // The wrapper sends the signal "stop" names once the lifeline is free.
    std::ofstream(child.folder / "stop") << "TERM\n";
    release_lifeline(child);
}

int reap_child(pid_t pid, std::chrono::milliseconds grace) {
    Child child = find_child(pid);
    int status = 0;
    if (child.process) {
        if (WaitForSingleObject(child.process, static_cast<DWORD>(grace.count())) !=
            WAIT_OBJECT_0) {
            // Exit code 137 reads like a SIGKILL death; the infinite wait makes the exit code
            // final before it is read.
            TerminateProcess(child.process, 128 + 9);
            WaitForSingleObject(child.process, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(child.process, &code);
        CloseHandle(child.process);
        // The exit code is placed where WEXITSTATUS reads it. Example: code 3 gives status 0x300.
        status = static_cast<int>((code & 0xff) << 8);
    } else {
        const auto statusFile = child.folder / "status";
        auto ended = [&] { return file_there(statusFile); };
        // Waits up to the grace for the status file; otherwise it asks for KILL, frees the
        // lifeline, and throws if no status appears within kStopLimit.
        if (!wait_for_change(child.folder, ended, grace)) {
            // Killed, as on Linux after the grace.
            std::ofstream(child.folder / "stop") << "KILL\n";
            release_lifeline(child);
            if (!wait_for_change(child.folder, ended, kStopLimit))
                throw std::runtime_error("child " + std::to_string(pid) + " did not end");
        }
        // The status file holds the wait status as decimal text.
        status = std::stoi(read_text(statusFile));
        release_lifeline(child);
        std::error_code ec;
        std::filesystem::remove_all(child.folder, ec);
    }
    std::lock_guard lock(childrenMutex);
    // After this, find_child throws for this id, so the id can no longer be used.
    children.erase(pid);
    return status;
}

bool wait_for_change(const std::filesystem::path& folder, const std::function<bool()>& done,
                     std::chrono::milliseconds limit, int alsoWake) {
    const auto until = Clock::now() + limit;
    // The watch before the first question: a change after it wakes the wait.
    // Wine watches the folder with inotify, so changes by Linux programs count.
    const HANDLE changes =
        FindFirstChangeNotificationW(folder.wstring().c_str(), FALSE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                         FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (changes == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot watch " + folder.string() + ": " + last_error_text());
    bool held = false;
    for (;;) {
        if ((held = done()))
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        // -1 means no second handle; it is also the value of INVALID_HANDLE_VALUE.
        HANDLE wake[2] = {changes, reinterpret_cast<HANDLE>(static_cast<intptr_t>(alsoWake))};
        const DWORD r =
            WaitForMultipleObjects(alsoWake != -1 ? 2 : 1, wake, FALSE, static_cast<DWORD>(left));
        // Only the folder notification is re-armed. When alsoWake is signalled, the loop asks done
        // again at once, as the header says.
        if (r == WAIT_OBJECT_0)
            FindNextChangeNotification(changes);
    }
    FindCloseChangeNotification(changes);
    return held;
}

}  // namespace testenv
