#include "support/file_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "os/install_settings.h"

namespace {

std::mutex g_base_mutex;
std::string g_base = os::InstallSettings::kDefaultTraceBase;

// Data texts are written up to their first zero byte, as the callers' buffers end there.
std::string_view until_nul(const std::string& data) {
    return std::string_view(data.data(), std::min(data.find('\0'), data.size()));
}

enum class Mode { Append, Truncate };

// Traces hold customers' names, phones and addresses: only the bridge's own
// user may read them, whatever the umask.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// One record is one write() on a file opened for appending, so a record is
// never torn by another writer or by the process ending half-way through it.
int write_record(const std::string& path, Mode mode, std::string_view data,
                 const std::string& trailer) {
    if (path.empty())
        return 0;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, kFileMode);
    if (fd < 0)
        return 0;             // folder missing, read-only, disk full: the record is lost
    ::fchmod(fd, kFileMode);  // files written by earlier versions were readable by all
    std::string record;
    record.reserve(data.size() + trailer.size());
    record.append(data);
    record.append(trailer);
    std::string_view rest = record;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // disk full: what did not fit is lost
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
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
