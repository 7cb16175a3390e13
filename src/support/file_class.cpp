#include "support/file_class.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "os/install_settings.h"

namespace {

std::mutex g_base_mutex;
std::string g_base = os::InstallSettings::kDefaultTraceBase;

// Data texts are written up to their first zero byte, as the callers' buffers end there.
std::string_view until_nul(const std::string& data) {
    return std::string_view(data.data(), std::min(data.find('\0'), data.size()));
}

int write_record(const std::string& path, const char* mode, std::string_view data,
                 const std::string& trailer) {
    if (path.empty())
        return 0;
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f)
        return 0;  // folder missing, read-only, disk full: the record is lost
    std::fwrite(data.data(), 1, data.size(), f);
    if (!trailer.empty())
        std::fwrite(trailer.data(), 1, trailer.size(), f);
    std::fclose(f);
    return 0;
}

}  // namespace

FILE_CLASS::FILE_CLASS() {
    traceBase = base_folder();
    szTraceRoot = traceBase.substr(0, 511);
    const std::string folder = szTraceRoot + "/" + kSubFolder;
    ::mkdir(folder.c_str(), 0755);  // an existing folder is the normal case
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
    return write_record(FILEX, "ab", until_nul(data), trailer(timeObj.szDate, timeObj.szTime));
}

int FILE_CLASS::Write_File_TRUNC_With_TIMESTAMP(const std::string& FILEX, const std::string& data) {
    timeObj.GET_SYS_TIME();
    return write_record(FILEX, "wb", until_nul(data), trailer(timeObj.szDate, timeObj.szTime));
}

int FILE_CLASS::Write_File_Trunc(const std::string& FILEX, const std::string& data) {
    return write_record(FILEX, "wb", until_nul(data), {});
}
