#pragma once

#include <string>

namespace os {

// Counts the running processes whose executable file has exactly this base
// name (case-sensitive). Processes whose executable cannot be read (other
// users', kernel threads) are not counted. Returns 1 when the process list
// itself cannot be read, so a start is never refused on a guess.
unsigned count_processes_named(const std::string& base_name);

// The base name of this process's own executable file, as the process list
// sees it; `fallback` when it cannot be read.
std::string own_executable_name(const std::string& fallback);

}  // namespace os
