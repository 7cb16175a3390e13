#include "os/private_files.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

#include "os/host.h"
#include "os/text_codec.h"

namespace os {
namespace {

std::wstring wide(const std::filesystem::path& path) {
    return path.wstring();
}

std::wstring wide(const std::string& utf8) {
    const std::u16string w = utf8_to_utf16(utf8);
    return std::wstring(w.begin(), w.end());
}

// The SID of the user this process runs as.
struct UserSid {
    std::vector<unsigned char> token_user;
    PSID sid() const {
        return token_user.empty() ? nullptr
                                  : reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid;
    }
};

const UserSid& current_user() {
    static const UserSid user = [] {
        UserSid u;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return u;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        u.token_user.resize(size);
        if (size == 0 ||
            !::GetTokenInformation(token, TokenUser, u.token_user.data(), size, &size))
            u.token_user.clear();
        ::CloseHandle(token);
        return u;
    }();
    return user;
}

// An access list with one entry: this user, full control, inherited by every
// file and folder below. Protected, so nothing is inherited from above.
struct OwnerOnlyAcl {
    PACL acl = nullptr;
    OwnerOnlyAcl() {
        PSID sid = current_user().sid();
        if (!sid)
            return;
        EXPLICIT_ACCESSW ea{};
        ea.grfAccessPermissions = FILE_ALL_ACCESS;
        ea.grfAccessMode = SET_ACCESS;
        ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        ea.Trustee.TrusteeType = TRUSTEE_IS_USER;
        ea.Trustee.ptstrName = static_cast<LPWSTR>(sid);
        if (::SetEntriesInAclW(1, &ea, nullptr, &acl) != ERROR_SUCCESS)
            acl = nullptr;
    }
    ~OwnerOnlyAcl() {
        if (acl)
            ::LocalFree(acl);
    }
    OwnerOnlyAcl(const OwnerOnlyAcl&) = delete;
    OwnerOnlyAcl& operator=(const OwnerOnlyAcl&) = delete;
};

// The owner-only list as the security of a new file or folder: given
// explicitly, not left to inheritance, which Wine does not apply.
struct PrivateSecurity {
    OwnerOnlyAcl acl;
    SECURITY_DESCRIPTOR sd;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    PrivateSecurity() {
        if (acl.acl && ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
            ::SetSecurityDescriptorDacl(&sd, TRUE, acl.acl, FALSE) &&
            ::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            sa.lpSecurityDescriptor = &sd;
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
};

// Creates one folder with the owner-only list; 0 or the system's error.
int create_private(const std::filesystem::path& folder) {
    PrivateSecurity security;
    if (::CreateDirectoryW(wide(folder).c_str(), &security.sa))
        return 0;
    return static_cast<int>(::GetLastError());
}

bool owned_by_user(const std::filesystem::path& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                &owner, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const bool mine = owner && current_user().sid() && ::EqualSid(owner, current_user().sid());
    ::LocalFree(sd);
    return mine;
}

}  // namespace

std::error_code make_private_folders(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return {};
    // The levels that are missing, from the top down.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const int error = create_private(*it);
        if (error != 0 && error != ERROR_ALREADY_EXISTS)
            return std::error_code(error, std::system_category());
    }
    return {};
}

int make_private_folder(const std::filesystem::path& folder) {
    const int error = create_private(folder);
    if (error == ERROR_ALREADY_EXISTS) {
        restrict_private_folder(folder);
        return 0;
    }
    return error;
}

void restrict_private_folder(const std::filesystem::path& folder) {
    if (!is_folder(folder) || !owned_by_user(folder))
        return;
    PrivateSecurity security;
    if (!security.sa.lpSecurityDescriptor)
        return;
    // Files already there are closed at their next record (write_private_file).
    ::SetFileSecurityW(wide(folder).c_str(),
                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                       &security.sd);
}

bool is_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}

int write_private_file(const std::string& path, bool append, std::string_view bytes) {
    PrivateSecurity security;
    const std::wstring name = wide(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD disposition = append ? OPEN_ALWAYS : CREATE_ALWAYS;
    // A handle for appending only: the system puts every write at the end of
    // the file as it is then, also when another writer appended in between.
    const DWORD access = append ? (FILE_APPEND_DATA | SYNCHRONIZE) : GENERIC_WRITE;
    // WRITE_DAC to close a file of an earlier version to others, as the
    // folder is; a file of another owner is written without.
    HANDLE file = ::CreateFileW(name.c_str(), access | WRITE_DAC, share, &security.sa,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool may_change_list = file != INVALID_HANDLE_VALUE;
    if (!may_change_list)
        file = ::CreateFileW(name.c_str(), access, share, &security.sa, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    // The descriptor as it stands (SetSecurityInfo would read the old one
    // first, which this handle may not).
    if (may_change_list && security.sa.lpSecurityDescriptor)
        ::SetKernelObjectSecurity(file,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  &security.sd);
    int error = 0;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            error = static_cast<int>(::GetLastError());
            if (error == 0)
                error = ERROR_DISK_FULL;
            break;  // disk full: what did not fit is lost
        }
        bytes.remove_prefix(written);
    }
    ::CloseHandle(file);
    return error;
}

int probe_new_file(const std::filesystem::path& folder) {
    const std::filesystem::path probe =
        folder / (".write-test-" + std::to_string(process_id()));
    PrivateSecurity security;
    HANDLE file = ::CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, &security.sa, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    DWORD written = 0;
    const bool ok = ::WriteFile(file, "x", 1, &written, nullptr) && written == 1;
    const int error = ok ? 0 : static_cast<int>(::GetLastError());
    ::CloseHandle(file);
    return ok ? 0 : (error == 0 ? ERROR_DISK_FULL : error);
}

int remove_files_older_than(const std::filesystem::path& folder, std::int64_t limit) {
    // FILETIME counts 100 ns steps from 1601.
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        const std::wstring name = entry.path().wstring();
        if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
            continue;
        // A link (reparse point) is never followed out of the folder.
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::int64_t ticks =
            (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime;
        const std::int64_t seconds = ticks / 10000000 - kEpochDifference;
        if (seconds < limit && ::DeleteFileW(name.c_str()))
            ++removed;
    }
    return removed;
}

bool may_write_in(const std::filesystem::path& folder) {
    // The access list decides; trying is the one sure answer.
    return probe_new_file(folder) == 0;
}

std::string error_text(int error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        std::u16string w(reinterpret_cast<const char16_t*>(text), n);
        while (!w.empty() && (w.back() == u'\n' || w.back() == u'\r' || w.back() == u'.'))
            w.pop_back();
        out = utf16_to_utf8(w);
    }
    if (text)
        ::LocalFree(text);
    return out.empty() ? "system error " + std::to_string(error) : out;
}

}  // namespace os
