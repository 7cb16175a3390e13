#include "os/install_settings.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace os {
namespace {

std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool parse_port(const std::string& text, int& out) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0 || value > 65535)
        return false;
    out = value;
    return true;
}

void assign(InstallSettings& s, const std::string& key, const std::string& value) {
    if (key == "DB_PASSWORD")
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
    else if (key == "WORKSTATION")
        s.WORKSTATION = value;
    else if (key == "TRACE_KEEP_DAYS") {
        int days = 0;
        const auto* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, days);
        if (ec != std::errc() || ptr != end || days < 0 || days > 36500)
            s.problem = "TRACE_KEEP_DAYS is not a number of days (0 keeps every trace file)";
        else
            s.TRACE_KEEP_DAYS = days;
    } else if (key == "DB_PORT") {
        if (!parse_port(value, s.DB_PORT))
            s.problem = "DB_PORT is not a port number";
    } else if (key == "API_PORT") {
        if (!parse_port(value, s.API_PORT))
            s.problem = "API_PORT is not a port number";
    }
}

constexpr const char* kKeys[] = {
    "DB_PASSWORD", "DB_FALLBACK_PASSWORD", "API_HOST",   "AES_KEY",         "DB_PORT",
    "API_PORT",    "API_CA_FILE",          "TRACE_BASE", "TRACE_KEEP_DAYS", "WORKSTATION"};

void read_file(InstallSettings& s, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        s.notice = "no installation file " + path +
                   ": the built-in defaults and the PELMORA_* environment values are used";
        return;
    }
    // The file holds the database passwords and the envelope key: a copy that
    // anyone else on the workstation can read is refused, not half-trusted.
    if (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) {
        s.problem = "installation file " + path +
                    " is refused: it is readable or writable by group or others (chmod 600 it)";
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        s.problem = "installation file " + path + " cannot be opened";
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        // Blanks after '=' are layout; everything else up to the line end is the
        // value, trailing blanks included: passwords may hold anything.
        std::string value = line.substr(line.find('=') + 1);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos
                           ? value.size()
                           : value.find_first_not_of(" \t"));
        assign(s, trim(t.substr(0, eq)), value);
    }
}

void apply_environment(InstallSettings& s) {
    for (const char* key : kKeys) {
        const std::string name = std::string("PELMORA_") + key;
        if (const char* v = std::getenv(name.c_str()))
            assign(s, key, v);
    }
}

}  // namespace

InstallSettings InstallSettings::load() {
    const char* path = std::getenv("PELMORA_INSTALL_FILE");
    return load_from(path && *path ? path : kDefaultFile);
}

InstallSettings InstallSettings::load_from(const std::string& path) {
    InstallSettings s;
    read_file(s, path);
    apply_environment(s);
    return s;
}

}  // namespace os
