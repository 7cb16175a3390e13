// The Windows side of the os layer, run as a Windows program (under Wine in
// scripts/windows.sh --test).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/install_settings.h"
#include "os/private_files.h"
#include "os/process_list.h"
#include "os/settings_store.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The access list of a file or folder as SDDL text.
struct Acl {
    // This is left empty when the list cannot be read.
    std::wstring sddl;
};

Acl acl_of(const fs::path& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    Acl out;
    // dacl points into sd, so only sd is freed with LocalFree. When the call fails, an Acl with
    // empty text is returned.
    if (::GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return out;
    LPWSTR text = nullptr;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text,
                                                               nullptr)) {
        out.sddl = text;
        ::LocalFree(text);
    }
    ::LocalFree(sd);
    return out;
}

std::wstring user_sid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<unsigned char> buffer(256);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &size);
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// Every trustee the list grants anything to, besides this user and SYSTEM.
std::vector<std::wstring> others_in(const std::wstring& sddl) {
    std::vector<std::wstring> others;
    // The trustee is the last field of each ACE. For example, "(A;;FA;;;SY)" yields "SY", which is
    // skipped. The whole ACE text is kept so a failure shows it.
    const std::wstring me = user_sid();
    for (std::size_t open = sddl.find(L'('); open != std::wstring::npos;
         open = sddl.find(L'(', open + 1)) {
        const std::size_t close = sddl.find(L')', open);
        const std::wstring ace = sddl.substr(open + 1, close - open - 1);
        const std::wstring trustee = ace.substr(ace.find_last_of(L';') + 1);
        if (trustee != me && trustee != L"SY")
            others.push_back(ace);
    }
    return others;
}

TEST(WindowsPrivateFiles, TraceFolderAndFilesAreTheUsersAlone) {
    testenv::TempDir dir;
    const fs::path folder = dir.path() / "base" / "dedudodadoraz";
    // A false result means success here. The missing "base" parent is made along with the folder.
    ASSERT_FALSE(os::make_private_folders(folder));
    // (Whether the list is protected from inheritance Wine does not keep.)
    const Acl folderAcl = acl_of(folder);
    EXPECT_NE(folderAcl.sddl.find(user_sid()), std::wstring::npos);
    EXPECT_TRUE(others_in(folderAcl.sddl).empty());

    const std::string file = (folder / "order_1.txt").string();
    // With append true, the second record lands after the first, as "first second" shows. With
    // false, the file is replaced.
    ASSERT_EQ(os::write_private_file(file, true, "first "), 0);
    ASSERT_EQ(os::write_private_file(file, true, "second"), 0);
    EXPECT_EQ(testenv::read_file(file), "first second");
    EXPECT_TRUE(others_in(acl_of(file).sddl).empty()) << std::string(acl_of(file).sddl.begin(),
                                                                     acl_of(file).sddl.end());
    ASSERT_EQ(os::write_private_file(file, false, "replaced"), 0);
    EXPECT_EQ(testenv::read_file(file), "replaced");
    // Zero means a new file could be made in the folder.
    EXPECT_EQ(os::probe_new_file(folder), 0);
    EXPECT_TRUE(os::may_write_in(folder));
}

TEST(WindowsPrivateFiles, AnEarlierFileOpenToAllIsClosedAtItsNextRecord) {
    testenv::TempDir dir;
    const fs::path file = dir.path() / "old.txt";
    { std::ofstream(file) << "old "; }  // the runtime's default list
    ASSERT_EQ(os::write_private_file(file.string(), true, "new"), 0);
    EXPECT_EQ(testenv::read_file(file), "old new");
    EXPECT_TRUE(others_in(acl_of(file).sddl).empty());
}

TEST(WindowsInstallFile, RefusedWhileEveryAccountMayReadIt) {
    testenv::TempDir dir;
    const fs::path conf = dir.path() / "install.conf";
    { std::ofstream(conf) << "DB_PASSWORD=secret\n"; }
    // Made open to everyone, as a copy into a shared folder would be.
    PSECURITY_DESCRIPTOR open = nullptr;
    // A protected list granting full access to Everyone (WD).
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &open, nullptr));
    ASSERT_TRUE(::SetFileSecurityW(conf.wstring().c_str(), DACL_SECURITY_INFORMATION, open));
    ::LocalFree(open);
    os::InstallSettings s = os::InstallSettings::load_from(conf.string());
    EXPECT_TRUE(s.refused);
    // The advice names icacls, the Windows tool for changing the list.
    EXPECT_NE(s.problem.find("icacls"), std::string::npos) << s.problem;
    EXPECT_EQ(s.DB_PASSWORD, "");

    // The user's own, as the installer leaves it.
    const std::wstring mine = L"D:P(A;;FA;;;" + user_sid() + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    PSECURITY_DESCRIPTOR own = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(mine.c_str(),
                                                                       SDDL_REVISION_1, &own,
                                                                       nullptr));
    ASSERT_TRUE(::SetFileSecurityW(conf.wstring().c_str(), DACL_SECURITY_INFORMATION, own));
    ::LocalFree(own);
    s = os::InstallSettings::load_from(conf.string());
    EXPECT_FALSE(s.refused) << s.problem;
    EXPECT_EQ(s.DB_PASSWORD, "secret");
    // With no TRACE_BASE line, the Windows default base stands.
    EXPECT_EQ(s.TRACE_BASE, "C:\\Pelmora");
}

TEST(WindowsSettingsStore, ServerAddressIsTheRegistryValueTheSuiteReads) {
    os::write_setting_string("Server", "ipno", "192.168.1.20");
    wchar_t value[64] = {};
    // RegGetValueW takes the size in bytes, not characters.
    DWORD size = sizeof value;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Korventa\\Pelmora\\Server", L"ipno",
                             RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, L"192.168.1.20");
    std::string read;
    // 64 caps how much is read.
    EXPECT_EQ(os::read_setting_string("Server", "ipno", 64, read), os::kSettingRead);
    EXPECT_EQ(read, "192.168.1.20");
}

// Copies of a program that waits on its standard input, under one name.
class WaitingCopies {
  public:
    WaitingCopies(const fs::path& exe, int count) {
        for (int i = 0; i < count; ++i) {
            // The read end is inheritable so the child gets it as standard input. The write end is
            // made non-inheritable, so only the test holds it and "pause" keeps waiting.
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            HANDLE read = nullptr, write = nullptr;
            ::CreatePipe(&read, &write, &sa, 0);
            ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
            STARTUPINFOW si{};
            si.cb = sizeof si;
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = read;
            si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
            si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
            PROCESS_INFORMATION pi{};
            // CreateProcessW may change the command line buffer, so a mutable string is passed.
            // The path is repeated as the first word.
            std::wstring command = L"\"" + exe.wstring() + L"\" /c pause";
            if (::CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &si, &pi)) {
                ::CloseHandle(pi.hThread);
                // A copy that fails to start is skipped; started() lets the test check the count.
                processes_.push_back(pi.hProcess);
                inputs_.push_back(write);
            }
            ::CloseHandle(read);
        }
    }
    // Each copy is killed and waited on for up to a minute before the count is checked again. Then
    // the pipes' write ends are closed.
    ~WaitingCopies() {
        for (HANDLE p : processes_) {
            ::TerminateProcess(p, 0);
            ::WaitForSingleObject(p, 60000);
            ::CloseHandle(p);
        }
        for (HANDLE w : inputs_) ::CloseHandle(w);
    }
    std::size_t started() const { return processes_.size(); }

  private:
    std::vector<HANDLE> processes_;
    std::vector<HANDLE> inputs_;
};

TEST(WindowsProcessList, CountsRunningCopiesByExactBaseName) {
    testenv::TempDir dir;
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    // The process id in the name keeps it apart from other test runs. ".exe" is part of the name
    // that is counted.
    const std::string name = "pelmora-count-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    const fs::path copy = dir.path() / name;
    // A renamed copy of cmd.exe gives the running copies a name no other process has.
    fs::copy_file(fs::path(system) / L"cmd.exe", copy);

    EXPECT_EQ(os::count_processes_named(name), 0u);
    {
        WaitingCopies copies(copy, 2);
        ASSERT_EQ(copies.started(), 2u);
        EXPECT_EQ(os::count_processes_named(name), 2u);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
        // The count compares names with case, even though Windows file names ignore it.
        EXPECT_EQ(os::count_processes_named(upper), 0u) << "letter case counts";
    }
    // The destructor has waited for both copies to end, so none remain.
    EXPECT_EQ(os::count_processes_named(name), 0u);
    // The test program itself, by its own file name.
    const std::string self = os::own_executable_name("?");
    EXPECT_EQ(self, "windows_os_tests.exe");
    // Only this test program runs under its own name.
    EXPECT_EQ(os::count_processes_named(self), 1u);
}

}  // namespace
