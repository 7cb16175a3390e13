/*
 * Counts the running processes whose executable has a given base name by walking /proc. Only
 * all-digit entries are read, and each one's exe link is resolved. A /proc that cannot be opened
 * gives 1, and a link that cannot be read is skipped.
 */
#include "os/process_list.h"

#include <filesystem>
#include <system_error>

namespace os {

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
        // The link's last component is compared exactly, letter case included.
        if (exe.filename().string() == base_name)
            ++count;
    }
    return count;
}

}  // namespace os
