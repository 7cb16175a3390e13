#pragma once

#include <string>
#include <vector>

namespace os {

// The trace base when none is set: the user's state folder
// ($XDG_STATE_HOME/pelmoravelnar, else ~/.local/state/pelmoravelnar), which
// the user who runs the bridge can always create and write; on Windows the
// fixed folder C:\Pelmora.
std::string default_trace_base();

// Installation settings: secrets and site values that are not kept in the POS
// database. They come from a file only root (or the bridge's own user) can
// read; each value can be overridden by an environment variable PELMORA_<NAME>.
struct InstallSettings {
    std::string DB_USER = kDefaultDbUser;
    std::string DB_PASSWORD;
    std::string DB_FALLBACK_PASSWORD;
    std::string API_HOST;
    std::string AES_KEY;
    int DB_PORT = 3306;
    int API_PORT = 443;
    std::string API_CA_FILE;  // empty: the system trust store
    std::string TRACE_BASE = default_trace_base();
    // Trace files not written for this many days are removed (0: keep all).
    // Two idle stores write about 25 MiB a day.
    int TRACE_KEEP_DAYS = 14;
    // The trace folder's size limit in MiB: beyond it the oldest files go
    // first (0: no limit).
    int TRACE_MAX_MB = 500;
    // The sound of a new order: empty the built-in chime, "off" none, else a WAV file.
    std::string ORDER_SOUND;
    // This workstation's name on the other workstations' boards while it
    // takes the orders (empty: the host name).
    std::string WORKSTATION;

    // Why the file was not used or a value in it was not taken (empty when
    // it was read or simply absent).
    std::string problem;
    // The file exists but was not used (its mode lets others read it, or it
    // cannot be read): the bridge does not start on the defaults.
    bool refused = false;
    // The file that was read (or looked for).
    std::string path;
    // Its mode, when it exists (0 on Windows, where an access list decides).
    unsigned mode = 0;
    bool exists = false;
    // Lines whose name is no setting, or that hold no '=' (line number and name).
    std::vector<std::string> not_understood;
    // Set when there is no file at all: which one was looked for, and that the
    // defaults stand. Start-up says it once.
    std::string notice;

#ifdef _WIN32
    // Beside the POS suite's other machine-wide data; the installer makes the
    // folder and lets only administrators and the bridge's users in.
    static constexpr const char* kDefaultFile = "C:\\ProgramData\\Pelmora\\install.conf";
    // The installer puts the example with every setting explained beside it.
    static constexpr const char* kExampleFile = "C:\\ProgramData\\Pelmora\\install.conf.example";
#else
    static constexpr const char* kDefaultFile = "/etc/pelmoravelnar/install.conf";
    static constexpr const char* kExampleFile = "/usr/share/pelmoravelnar/install.conf.example";
#endif
    static constexpr const char* kDefaultDbUser = "root";

    // Reads the file named by PELMORA_INSTALL_FILE, or the default file, then
    // applies the environment overrides. Never fails: what is missing keeps its default.
    static InstallSettings load();

    // Reads one file (and the environment overrides) into a fresh settings value.
    static InstallSettings load_from(const std::string& path);
};

// What a user who cannot read the installation file should do about it. The
// file's group may not read it (mode 600: only its owner may), the user is
// not in that group, or was added to it after this session began.
struct UnreadableFile {
    std::string path;
    unsigned mode = 0;
    std::string owner;
    std::string group;
    std::string user;
    bool session_in_group = false;  // this process holds the file's group
    bool member_of_group = false;   // the group database lists the user
};
std::string unreadable_file_advice(const UnreadableFile& f);

// Why this user cannot read the installation file at `path`, with the fix.
std::string unreadable_installation_file(const std::string& path);

// Looks at the file `s.path` names before it is read: sets `exists` and
// `mode`, or `notice` when there is none; refuses (`refused`, `problem`) a
// file others may read or change. Returns whether the file is to be read.
bool inspect_installation_file(InstallSettings& s);

}  // namespace os
