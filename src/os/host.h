#pragma once

#include <string>

namespace os {

// This workstation's network name; empty when it cannot be read.
std::string host_name();

// Whether a display can show the board: X11 or Wayland named in the
// environment here; always on Windows.
bool display_available();

// A window program's text output (--check, --help) reaches the console it
// was started from; nothing to do where every program has its standard
// descriptors.
void use_parent_console();

// This process's identifier, as the system's process list shows it.
long process_id();

// Ends the process now, without destroying any global that a thread still
// running may use (quick_exit; on Windows the system stops the other threads
// before anything is torn down).
[[noreturn]] void end_process(int code);

}  // namespace os
