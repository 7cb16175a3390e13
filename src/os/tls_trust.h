#pragma once

// The certificates the platform's chain is checked against. Here: the
// configured CA file, else the system's bundle (libcurl's default). On
// Windows: the Windows certificate store always, and the configured CA file
// besides it.
namespace os {

// Adds the system's own trust to a libcurl easy handle (a CURL*).
void add_system_trust(void* curl_handle);

}  // namespace os
