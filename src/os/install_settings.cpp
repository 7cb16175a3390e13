/*
 * Loads the installation settings from a key=value file and then from environment variables,
 * collecting refusals and unreadable lines instead of failing. load_from runs read_file, which
 * first lets inspect_installation_file decide whether the file may be read at all, and then
 * apply_environment, so an environment value overwrites the file's. Both sources go through
 * assign, the one place that maps a name to a field and checks numbers; a refused number keeps the
 * field's earlier value and adds a note to problem. Last, an empty TRACE_BASE gets the default
 * trace base again.
 */
#include "os/install_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace os {
namespace {

// Strips spaces, tabs and carriage returns at both ends; a string holding only those becomes
// empty, e.g. " \tA B\r" gives "A B".
std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The whole text must be a decimal number in 0..65535: from_chars takes no '+' or leading blank,
// and ptr != end refuses trailing text such as "80x". On failure out is untouched, so the field
// keeps its earlier port.
bool parse_port(const std::string& text, int& out) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0 || value > 65535)
        return false;
    out = value;
    return true;
}

// Every refused value is named with where it came from: a file may set one
// name twice, and the environment may override it.
void refuse_value(InstallSettings& s, const std::string& where, const std::string& why) {
    s.problem += (s.problem.empty() ? "" : "; ") + where + ": " + why;
}

// Returns false for a name that is no setting. `where` is "line N" or the
// environment variable's name.
bool assign(InstallSettings& s, const std::string& key, const std::string& value,
            const std::string& where) {
    // A name set twice simply overwrites the earlier value. An empty DB_USER falls back to
    // kDefaultDbUser, while the other text settings take empty as given. A known name returns true
    // even when its number is refused.
    if (key == "DB_USER")
        s.DB_USER = value.empty() ? InstallSettings::kDefaultDbUser : value;
    else if (key == "DB_PASSWORD")
        s.DB_PASSWORD = value;
    else if (key == "DB_FALLBACK_PASSWORD")
        s.DB_FALLBACK_PASSWORD = value;
    else if (key == "API_HOST")
        s.API_HOST = value;
    else if (key == "AES_KEY")
        s.AES_KEY = value;
    else if (key == "API_CA_FILE")
        s.API_CA_FILE = value;
    else if (key == "TRACE_BASE")
        s.TRACE_BASE = value;
    else if (key == "ORDER_SOUND")
        s.ORDER_SOUND = value;
    else if (key == "WORKSTATION")
        s.WORKSTATION = value;
    else if (key == "TRACE_KEEP_DAYS") {
        int days = 0;
        const auto* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, days);
        // Accepts 0..36500 days; a refused value leaves TRACE_KEEP_DAYS at the default 14 or at
        // what an earlier line set.
        if (ec != std::errc() || ptr != end || days < 0 || days > 36500)
            refuse_value(s, where,
                         "TRACE_KEEP_DAYS is not a number of days (0 keeps every trace file)");
        else
            s.TRACE_KEEP_DAYS = days;
    } else if (key == "TRACE_MAX_MB") {
        int mb = 0;
        const auto* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, mb);
        // The upper bound, 1048576 MiB, is 1 TiB.
        if (ec != std::errc() || ptr != end || mb < 0 || mb > 1048576)
            refuse_value(s, where,
                         "TRACE_MAX_MB is not a size in MiB (0 sets no limit on the trace folder)");
        else
            s.TRACE_MAX_MB = mb;
    } else if (key == "DB_PORT") {
        // parse_port writes the field only on success.
        if (!parse_port(value, s.DB_PORT))
            refuse_value(s, where, "DB_PORT is not a port number");
    } else if (key == "API_PORT") {
        if (!parse_port(value, s.API_PORT))
            refuse_value(s, where, "API_PORT is not a port number");
    } else {
        // The caller decides what an unknown name means: a file line goes to not_understood, and
        // no environment name reaches here.
        return false;
    }
    return true;
}

// The names apply_environment looks up, each prefixed with PELMORA_; it holds exactly the thirteen
// names assign knows.
constexpr const char* kKeys[] = {
    "DB_USER",      "DB_PASSWORD", "DB_FALLBACK_PASSWORD", "API_HOST",   "AES_KEY",
    "DB_PORT",      "API_PORT",    "API_CA_FILE",          "TRACE_BASE", "TRACE_KEEP_DAYS",
    "TRACE_MAX_MB", "ORDER_SOUND", "WORKSTATION"};

void read_file(InstallSettings& s, const std::string& path) {
    s.path = path;
    // s.path is set first because inspect_installation_file reads it; a missing or refused file
    // leaves every default standing.
    if (!inspect_installation_file(s))
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The file exists but cannot be opened: it counts as refused, like a file others may read,
        // so start-up does not go on with the defaults.
        s.refused = true;
        s.problem = unreadable_installation_file(path);
        return;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The trimmed copy serves the blank and '#' tests and the key; the value is cut from the
        // raw line below.
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            s.not_understood.push_back("line " + std::to_string(number) + " holds no '='");
            continue;
        }
        // Blanks after '=' are layout; everything else up to the line end is the
        // value, trailing blanks included: passwords may hold anything.
        std::string value = line.substr(line.find('=') + 1);
        // getline leaves a CRLF file's '\r' on the line; only that one character goes, so other
        // trailing blanks stay in the value.
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        // Splitting at the first '=' lets a value hold '=' (a=b=c gives value b=c); leading blanks
        // go, e.g. "KEY =  ab " gives "ab ", and an all-blank value becomes empty.
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos
                           ? value.size()
                           : value.find_first_not_of(" \t"));
        // Blanks around the name go, so "DB_PORT =" and "DB_PORT=" name the same setting.
        const std::string key = trim(t.substr(0, eq));
        if (!assign(s, key, value, "line " + std::to_string(number)))
            s.not_understood.push_back("line " + std::to_string(number) + ": " + key +
                                       " is no setting");
    }
}

void apply_environment(InstallSettings& s) {
    // A variable that is set but empty still counts: it empties a text setting, restores the
    // default DB_USER, and is refused for a number.
    for (const char* key : kKeys) {
        const std::string name = std::string("PELMORA_") + key;
        if (const char* v = std::getenv(name.c_str()))
            assign(s, key, v, name);
    }
}

}  // namespace

// Picks one cause, in this order: the group cannot read it; the process already holds the group,
// so the folders above block it; the user was added to the group after this session began;
// otherwise the user is not in the group.
std::string unreadable_file_advice(const UnreadableFile& f) {
    char mode[8];
    // Only the permission bits are kept, as three octal digits: mode 0100640 prints "640", which
    // fits the buffer with its terminator.
    std::snprintf(mode, sizeof mode, "%03o", f.mode & 0777);
    const std::string head = "installation file " + f.path + " (owner " + f.owner + ", group " +
                             f.group + ", mode " + mode + ") cannot be read by user " + f.user;
    if ((f.mode & 0040) == 0)
        return head + ": only its owner may read it (fix: chmod 640 " + f.path + " lets group " +
               f.group + " read it, or run the bridge as " + f.owner + ")";
    if (f.session_in_group)
        return head + " although this session is in group " + f.group +
               " (fix: let the user into the folders above it)";
    if (f.member_of_group)
        return head + ": the user was added to group " + f.group +
               " after this session began (fix: log out and in again)";
    return head + " (fix: sudo adduser " + f.user + " " + f.group + ", then log in again)";
}

// An empty PELMORA_INSTALL_FILE is treated as unset.
InstallSettings InstallSettings::load() {
    const char* path = std::getenv("PELMORA_INSTALL_FILE");
    return load_from(path && *path ? path : kDefaultFile);
}

// The default TRACE_BASE is set again after both sources because either one may have set it to
// empty.
InstallSettings InstallSettings::load_from(const std::string& path) {
    InstallSettings s;
    read_file(s, path);
    apply_environment(s);
    if (s.TRACE_BASE.empty())
        s.TRACE_BASE = default_trace_base();
    return s;
}

}  // namespace os
