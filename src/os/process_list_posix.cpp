#include "os/process_list.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace os {
namespace {

// The kernel marks the link of an executable replaced since it started (an
// update installed under a running bridge) with this suffix.
std::string base_name_of(const std::filesystem::path& exe) {
    std::string name = exe.filename().string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted))
        name.resize(name.size() - kDeleted.size());
    return name;
}

}  // namespace

unsigned count_processes_named(const std::string& base_name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec)
        return 1;
    unsigned count = 0;
    for (const auto& entry : it) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The exe link gives the full name; comm would be cut at 15 characters.
        std::error_code link_ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
        if (link_ec)
            continue;
        if (base_name_of(exe) == base_name)
            ++count;
    }
    return count;
}

std::string own_executable_name(const std::string& fallback) {
    std::error_code ec;
    const std::string name = base_name_of(std::filesystem::read_symlink("/proc/self/exe", ec));
    return ec || name.empty() ? fallback : name;
}

}  // namespace os
