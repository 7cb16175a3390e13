#include "support/file_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "os/install_settings.h"

namespace {

std::mutex g_base_mutex;
std::string g_base = os::default_trace_base();

// Data texts are written up to their first zero byte, as the callers' buffers end there.
std::string_view until_nul(const std::string& data) {
    return std::string_view(data.data(), std::min(data.find('\0'), data.size()));
}

enum class Mode { Append, Truncate };

// Traces hold customers' names, phones and addresses: only the bridge's own
// user may read them, whatever the umask.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Whether the last record could be written; a change is said once on
// standard error, never once per record.
std::mutex g_state_mutex;
bool g_failing = false;

void note_write(const std::string& path, bool ok, int error) {
    std::lock_guard lock(g_state_mutex);
    if (ok == !g_failing)
        return;
    g_failing = !ok;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (ok)
        std::fprintf(stderr, "pelmoravelnar: trace files are written again in %s\n",
                     folder.c_str());
    else
        std::fprintf(stderr,
                     "pelmoravelnar: trace files cannot be written in %s: %s; their records are "
                     "lost until this changes\n",
                     folder.c_str(), std::strerror(error));
}

// One record is one write() on a file opened for appending, so a record is
// never torn by another writer or by the process ending half-way through it.
int write_record(const std::string& path, Mode mode, std::string_view data,
                 const std::string& trailer) {
    if (path.empty())
        return 0;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, kFileMode);
    if (fd < 0) {
        note_write(path, false, errno);
        return 0;  // folder missing, read-only, disk full: the record is lost
    }
    ::fchmod(fd, kFileMode);  // files written by earlier versions were readable by all
    std::string record;
    record.reserve(data.size() + trailer.size());
    record.append(data);
    record.append(trailer);
    std::string_view rest = record;
    int error = 0;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;  // disk full: what did not fit is lost
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    note_write(path, error == 0, error);
    return 0;
}

}  // namespace

FILE_CLASS::FILE_CLASS() {
    traceBase = base_folder();
    szTraceRoot = traceBase.substr(0, 511);
    const std::string folder = szTraceRoot + "/" + kSubFolder;
    // An existing folder is the normal case; one made by an earlier version
    // may still be open to everyone.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(folder.c_str(), kFolderMode);
}

std::string FILE_CLASS::prepare_folder(const std::string& base) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(base) / kSubFolder;
    std::string problem;
    // Levels made here are the user's own: 0700 like the folder itself.
    const mode_t old = ::umask(077);
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::umask(old);
    struct stat st {};
    if (ec) {
        problem = "the trace folder " + folder.string() + " cannot be created: " + ec.message();
    } else if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = "the trace folder " + folder.string() + " is not a folder";
    } else {
        if (st.st_uid == ::geteuid())
            ::chmod(folder.c_str(), kFolderMode);
        // A file made and removed again proves the folder takes new files.
        const std::string probe = (folder / (".write-test-" + std::to_string(::getpid()))).string();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0) {
            problem = "the trace folder " + folder.string() +
                      " cannot be written: " + std::strerror(errno);
        } else {
            const ssize_t n = ::write(fd, "x", 1);
            const int error = n == 1 ? 0 : (n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(probe.c_str());
            if (error != 0)
                problem = "the trace folder " + folder.string() +
                          " cannot be written: " + std::strerror(error);
        }
    }
    std::lock_guard lock(g_state_mutex);
    g_failing = !problem.empty();
    return problem;
}

void FILE_CLASS::set_base_folder(const std::string& base) {
    std::lock_guard lock(g_base_mutex);
    g_base = base;
}

std::string FILE_CLASS::base_folder() {
    std::lock_guard lock(g_base_mutex);
    return g_base;
}

std::string FILE_CLASS::trace_path(const std::string& file_name) const {
    std::string path = szTraceRoot + "/" + kSubFolder + "/" + file_name;
    if (path.size() > kMaxPath)
        return {};
    return path;
}

std::string FILE_CLASS::trailer(const std::string& date, const std::string& time) {
    return "\r\n" + std::string(58, '*') + " " + date + " " + time + " \r\n";
}

int FILE_CLASS::Write_File_APPEND_With_TIMESTAMP(const std::string& FILEX,
                                                 const std::string& data) {
    timeObj.GET_SYS_TIME();
    return write_record(FILEX, Mode::Append, until_nul(data),
                        trailer(timeObj.szDate, timeObj.szTime));
}

int FILE_CLASS::Write_File_TRUNC_With_TIMESTAMP(const std::string& FILEX, const std::string& data) {
    timeObj.GET_SYS_TIME();
    return write_record(FILEX, Mode::Truncate, until_nul(data),
                        trailer(timeObj.szDate, timeObj.szTime));
}

int FILE_CLASS::Write_File_Trunc(const std::string& FILEX, const std::string& data) {
    return write_record(FILEX, Mode::Truncate, until_nul(data), {});
}

int FILE_CLASS::remove_older_than(int keepDays, std::int64_t now) const {
    if (keepDays <= 0)
        return 0;
    const std::int64_t limit = now - static_cast<std::int64_t>(keepDays) * 86400;
    const std::string folder = szTraceRoot + "/" + kSubFolder;
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        struct stat st {};
        // lstat: a link is never followed out of the folder.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_mtime < limit && ::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}
