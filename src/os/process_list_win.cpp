#include "os/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string_view>

#include "os/text_codec.h"

namespace os {
namespace {

std::u16string wide(std::string_view utf8) {
    return utf8_to_utf16(utf8);
}

std::u16string_view base_of(std::u16string_view path) {
    const auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The base name of the file the process was started from, read through the
// process itself: a process that cannot be opened (another user's, a
// protected one) has none and is not counted.
bool image_base_name(DWORD pid, std::u16string& out) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    const bool ok = ::QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    ::CloseHandle(process);
    if (!ok)
        return false;
    out = std::u16string(base_of(std::u16string_view(reinterpret_cast<const char16_t*>(path), size)));
    return true;
}

}  // namespace

unsigned count_processes_named(const std::string& base_name) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 1;
    const std::u16string wanted = wide(base_name);
    unsigned count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == 0)
            continue;
        // The snapshot's name picks the candidates; the name is compared
        // exactly, letter case included.
        const std::u16string_view listed(reinterpret_cast<const char16_t*>(entry.szExeFile));
        if (base_of(listed) != wanted)
            continue;
        std::u16string name;
        if (image_base_name(entry.th32ProcessID, name) && name == wanted)
            ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

std::string own_executable_name(const std::string& fallback) {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n >= std::size(path))
        return fallback;
    const std::string name = utf16_to_utf8(
        base_of(std::u16string_view(reinterpret_cast<const char16_t*>(path), n)));
    return name.empty() ? fallback : name;
}

}  // namespace os
