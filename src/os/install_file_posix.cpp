#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "os/install_settings.h"

namespace os {

std::string default_trace_base() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/pelmoravelnar";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // A service started without HOME: the account's own home folder.
        const passwd* pw = ::getpwuid(::getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/";
    }
    return std::string(home) + "/.local/state/pelmoravelnar";
}

namespace {

std::string user_name(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw && pw->pw_name ? pw->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr && gr->gr_name ? gr->gr_name : std::to_string(gid);
}

}  // namespace

std::string unreadable_installation_file(const std::string& path) {
    UnreadableFile f;
    f.path = path;
    f.user = user_name(::geteuid());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "installation file " + path + " cannot be read by user " + f.user;
    f.mode = st.st_mode & 07777;
    f.owner = user_name(st.st_uid);
    f.group = group_name(st.st_gid);
    std::vector<gid_t> held(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
    const int n = ::getgroups(static_cast<int>(held.size()), held.data());
    for (int i = 0; i < n; ++i)
        f.session_in_group |= held[static_cast<std::size_t>(i)] == st.st_gid;
    f.session_in_group |= ::getegid() == st.st_gid;
    if (const passwd* pw = ::getpwuid(::geteuid())) {
        int count = 64;
        std::vector<gid_t> listed(static_cast<std::size_t>(count));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &count) < 0) {
            listed.resize(static_cast<std::size_t>(count));
            ::getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &count);
        }
        for (int i = 0; i < count && i < static_cast<int>(listed.size()); ++i)
            f.member_of_group |= listed[static_cast<std::size_t>(i)] == st.st_gid;
    }
    return unreadable_file_advice(f);
}

bool inspect_installation_file(InstallSettings& s) {
    const std::string& path = s.path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        s.notice = "no installation file " + path +
                   ": the built-in defaults and the PELMORA_* environment values are used";
        return false;
    }
    s.exists = true;
    s.mode = st.st_mode & 07777;
    // The file holds the database passwords and the envelope key: a copy that
    // anyone else on the workstation can read, or that the group can change,
    // is refused, not half-trusted. The group may read it: the package gives
    // it to the group of the users who run the bridge.
    if (st.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) {
        s.refused = true;
        s.problem = "installation file " + path +
                    " is refused: others can read it or group or others can write it (fix: "
                    "chmod 640 " +
                    path + ", owned by root and the group of the users who run the bridge)";
        return false;
    }
    return true;
}

}  // namespace os
