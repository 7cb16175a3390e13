#include "os/host.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "os/text_codec.h"

namespace os {

std::string host_name() {
    // The NetBIOS name, as the workstation's own dialogs show it.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return {};
    return utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name), size));
}

void use_parent_console() {
    // Started with its output redirected (a script, Wine from a shell), the
    // program has it already; from a console window it has none of its own.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

bool display_available() {
    return true;
}

long process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

void end_process(int code) {
    // No quick_exit in this runtime: _Exit runs no handler and no destructor
    // of the program's, and the system ends the other threads first.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace os
