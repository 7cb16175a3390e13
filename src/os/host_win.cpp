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
