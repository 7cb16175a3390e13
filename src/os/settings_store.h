#pragma once

#include <cstddef>
#include <string>

namespace os {

// The per-user settings store of the POS suite (organisation "Korventa",
// application "Pelmora"): the registry on Windows, ~/.config/Korventa/Pelmora.conf here.

// Where the database server's address (value "ipno" of group "Server") is,
// as a user finds it with the system's own tools (for --help).
#ifdef _WIN32
inline constexpr const char* kServerAddressPlace =
    "registry value ipno under\nHKEY_CURRENT_USER\\Software\\Korventa\\Pelmora\\Server";
#else
inline constexpr const char* kServerAddressPlace =
    "value ipno of group [Server] in\n~/.config/Korventa/Pelmora.conf";
#endif

inline constexpr int kSettingRead = 0;
inline constexpr int kSettingValueUnreadable = -1;  // group there, value missing or too long
inline constexpr int kSettingGroupMissing = -2;

// Reads a text value into `out`. The value must fit a buffer of `buffer_bytes`
// with its terminating zero, as the reader of the registry value expects;
// a longer one counts as unreadable and leaves `out` unchanged.
int read_setting_string(const std::string& group, const std::string& key, std::size_t buffer_bytes,
                        std::string& out);

// Stores a text value (installation and test set-up).
void write_setting_string(const std::string& group, const std::string& key,
                          const std::string& value);

}  // namespace os
