#include "os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/host.h"

namespace os {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

}  // namespace

std::error_code make_private_folders(const std::filesystem::path& folder) {
    // Levels made here are the user's own: 0700 like the folder itself.
    const mode_t old = ::umask(077);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::umask(old);
    return ec;
}

int make_private_folder(const std::filesystem::path& folder) {
    // An existing folder is the normal case; one made by an earlier version
    // may still be open to everyone.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return errno;
    restrict_private_folder(folder);
    return 0;
}

void restrict_private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(folder.c_str(), kFolderMode);
}

bool is_folder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int write_private_file(const std::string& path, bool append, std::string_view bytes) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, kFileMode);
    if (fd < 0)
        return errno;
    ::fchmod(fd, kFileMode);  // files written by earlier versions were readable by all
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;  // disk full: what did not fit is lost
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return error;
}

int probe_new_file(const std::filesystem::path& folder) {
    const std::string probe = (folder / (".write-test-" + std::to_string(process_id()))).string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return errno;
    const ssize_t n = ::write(fd, "x", 1);
    const int error = n == 1 ? 0 : (n < 0 ? errno : ENOSPC);
    ::close(fd);
    ::unlink(probe.c_str());
    return error;
}

int remove_files_older_than(const std::filesystem::path& folder, std::int64_t limit) {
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

bool may_write_in(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string error_text(int error) {
    return std::strerror(error);
}

}  // namespace os
