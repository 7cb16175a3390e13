#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
