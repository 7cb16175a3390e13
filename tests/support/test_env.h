#pragma once

#include <filesystem>
#include <string>

namespace testenv {

// A fresh, empty folder under the build's temporary area, removed at scope exit.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// Sets TZ for the scope (POSIX rule texts such as "UTC0" or "UTC-3").
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();

  private:
    std::string previous_;
    bool had_previous_ = false;
};

// Points the per-user settings store at a private folder, so tests never read
// or write the real user's settings.
void use_private_settings_store();

std::string read_file(const std::filesystem::path& path);

// Upper-case hexadecimal of bytes, as the server's HEX() writes them.
std::string hex(const std::string& bytes);

}  // namespace testenv
