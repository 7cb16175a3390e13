#include "support/file_class.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "os/install_settings.h"
#include "os/private_files.h"

namespace {

std::mutex g_base_mutex;
std::string g_base = os::default_trace_base();

// Data texts are written up to their first zero byte, as the callers' buffers end there.
std::string_view until_nul(const std::string& data) {
    return std::string_view(data.data(), std::min(data.find('\0'), data.size()));
}

enum class Mode { Append, Truncate };

// Traces hold customers' names, phones and addresses: only the bridge's own
// user may read them (os/private_files.h).

// Whether records can be written; a lasting change is said once on
// standard error, never once per record.
std::mutex g_state_mutex;
TraceWriteHealth g_health;

void note_write(const std::string& path, bool ok, int error) {
    std::lock_guard lock(g_state_mutex);
    const TraceWriteHealth::Say say = g_health.on_write(ok, TraceWriteHealth::Clock::now());
    if (say == TraceWriteHealth::Say::Nothing)
        return;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (say == TraceWriteHealth::Say::Working)
        std::fprintf(stderr, "pelmoravelnar: trace files are written again in %s\n",
                     folder.c_str());
    else
        std::fprintf(stderr,
                     "pelmoravelnar: trace files cannot be written in %s: %s; their records are "
                     "lost until this changes\n",
                     folder.c_str(), os::error_text(error).c_str());
}

// One record is one write() on a file opened for appending, so a record is
// never torn by another writer or by the process ending half-way through it.
int write_record(const std::string& path, Mode mode, std::string_view data,
                 const std::string& trailer) {
    if (path.empty())
        return 0;
    std::string record;
    record.reserve(data.size() + trailer.size());
    record.append(data);
    record.append(trailer);
    // Folder missing, read-only, disk full: the record (or what did not fit) is lost.
    const int error = os::write_private_file(path, mode == Mode::Append, record);
    note_write(path, error == 0, error);
    return 0;
}

}  // namespace

FILE_CLASS::FILE_CLASS() {
    traceBase = base_folder();
    szTraceRoot = traceBase.substr(0, 511);
    // An existing folder is the normal case; one made by an earlier version
    // may still be open to everyone.
    os::make_private_folder(szTraceRoot + "/" + kSubFolder);
}

std::string FILE_CLASS::prepare_folder(const std::string& base) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(base) / kSubFolder;
    std::string problem;
    if (const std::error_code ec = os::make_private_folders(folder)) {
        problem = "the trace folder " + folder.string() + " cannot be created: " + ec.message();
    } else if (!os::is_folder(folder)) {
        problem = "the trace folder " + folder.string() + " is not a folder";
    } else {
        os::restrict_private_folder(folder);
        // A file made and removed again proves the folder takes new files.
        if (const int error = os::probe_new_file(folder); error != 0)
            problem = "the trace folder " + folder.string() +
                      " cannot be written: " + os::error_text(error);
    }
    std::lock_guard lock(g_state_mutex);
    g_health.set_failing(!problem.empty());
    return problem;
}

TraceWriteHealth::Say TraceWriteHealth::on_write(bool ok, Clock::time_point now) {
    if (!ok) {
        workingSince_.reset();
        if (failing_)
            return Say::Nothing;
        failing_ = true;
        return Say::Failing;
    }
    if (!failing_)
        return Say::Nothing;
    if (!workingSince_)
        workingSince_ = now;
    if (now - *workingSince_ < kSteady)
        return Say::Nothing;
    failing_ = false;
    workingSince_.reset();
    return Say::Working;
}

void TraceWriteHealth::set_failing(bool failing) {
    failing_ = failing;
    workingSince_.reset();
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

int FILE_CLASS::remove_oldest_beyond(std::uint64_t maxBytes) const {
    namespace fs = std::filesystem;
    if (maxBytes == 0)
        return 0;
    struct Entry {
        fs::file_time_type written;
        std::uint64_t size;
        fs::path path;
    };
    std::vector<Entry> files;
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(szTraceRoot + "/" + kSubFolder, ec)) {
        // symlink_status: a link is never followed out of the folder.
        if (!fs::is_regular_file(entry.symlink_status(ec)))
            continue;
        Entry e{entry.last_write_time(ec), entry.file_size(ec), entry.path()};
        if (ec)
            continue;
        total += e.size;
        files.push_back(std::move(e));
    }
    std::sort(files.begin(), files.end(),
              [](const Entry& a, const Entry& b) { return a.written < b.written; });
    int removed = 0;
    for (const Entry& e : files) {
        if (total <= maxBytes)
            break;
        if (fs::remove(e.path, ec)) {
            total -= e.size;
            ++removed;
        }
    }
    return removed;
}

int FILE_CLASS::remove_older_than(int keepDays, std::int64_t now) const {
    if (keepDays <= 0)
        return 0;
    const std::int64_t limit = now - static_cast<std::int64_t>(keepDays) * 86400;
    const std::string folder = szTraceRoot + "/" + kSubFolder;
    return os::remove_files_older_than(folder, limit);
}
