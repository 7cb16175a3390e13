#include <aclapi.h>
#include <windows.h>

#include "os/install_settings.h"
#include "os/text_codec.h"

namespace os {
namespace {

// Everyone, Authenticated Users, Users, Guests, Interactive: groups that take
// in any account of the workstation.
bool is_broad_group(PSID sid) {
    static const WELL_KNOWN_SID_TYPE kBroad[] = {WinWorldSid,        WinAuthenticatedUserSid,
                                                 WinBuiltinUsersSid, WinBuiltinGuestsSid,
                                                 WinInteractiveSid,  WinAnonymousSid};
    for (WELL_KNOWN_SID_TYPE type : kBroad)
        if (::IsWellKnownSid(sid, type))
            return true;
    return false;
}

constexpr ACCESS_MASK kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
constexpr ACCESS_MASK kWrites =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

}  // namespace

std::string default_trace_base() {
    // The fixed base folder of the POS suite's workstation files.
    return "C:\\Pelmora";
}

bool inspect_installation_file(InstallSettings& s) {
    const std::string& path = s.path;
    const std::u16string w = utf8_to_utf16(path);
    const std::wstring name(w.begin(), w.end());
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        s.notice = "no installation file " + path +
                   ": the built-in defaults and the PELMORA_* environment values are used";
        return false;
    }
    s.exists = true;
    // The file holds the database passwords and the envelope key: a copy that
    // every account of the workstation may read or change is refused, not
    // half-trusted. Administrators, SYSTEM and named users may read it.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return true;  // unreadable list: reading the file itself will tell
    // No list at all grants everything to everyone.
    bool exposed = dacl == nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount && !exposed; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (is_broad_group(sid) && (allowed->Mask & (kReads | kWrites)))
            exposed = true;
    }
    ::LocalFree(sd);
    if (exposed) {
        s.refused = true;
        s.problem = "installation file " + path +
                    " is refused: every account of the workstation can read or change it (fix: "
                    "icacls \"" +
                    path +
                    "\" /inheritance:r /grant:r *S-1-5-32-544:F *S-1-5-18:F "
                    "<the user who runs the bridge>:R)";
        return false;
    }
    return true;
}

std::string unreadable_installation_file(const std::string& path) {
    return "installation file " + path +
           " cannot be read by this user (fix: give the user who runs the bridge read access: "
           "icacls \"" +
           path + "\" /grant <the user who runs the bridge>:R)";
}

}  // namespace os
