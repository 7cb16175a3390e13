/*
 * Test environment helpers: temporary folders named by process id and a random number, removed
 * with all their contents on destruction; a TZ override that restores or unsets the earlier value
 * and reapplies it with tzset; a private settings store under XDG_CONFIG_HOME; whole-file reading;
 * and upper-case hex.
 */
#include "support/test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

namespace testenv {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // Draws new random names until one does not exist yet.
    do {
        path_ = base / ("pelmora-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    } while (std::filesystem::exists(path_));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
        previous_ = old;
        had_previous_ = true;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (had_previous_)
        ::setenv("TZ", previous_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

void use_private_settings_store() {
    // Removed when the test program ends, like every other temporary folder.
    static const TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.str().c_str(), 1);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace testenv
