/*
 * Checks that loading the installation file turns its NAME=value lines into settings. It also
 * checks that a file whose mode lets others read it, or lets the group write it, is refused.
 * Values from PELMORA_* environment variables take precedence, and each bad value is reported with
 * its line or variable while the default stays. A missing file is reported as a notice, not a
 * problem. Each fixture test gets a fresh TempDir and clears the PELMORA_* variables, then writes
 * the file with an exact mode through write().
 */
#include "os/install_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

// Every write() in one test goes to the same install.conf, so a later call replaces the file an
// earlier call made.
class InstallFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Environment values override the file, so a PELMORA_* variable left by the shell or an
        // earlier test would mask what the file says.
        for (const char* k :
             {"DB_PASSWORD", "DB_FALLBACK_PASSWORD", "API_HOST", "AES_KEY", "DB_PORT", "API_PORT",
              "API_CA_FILE", "TRACE_BASE", "TRACE_KEEP_DAYS", "TRACE_MAX_MB"}) {
            ::unsetenv((std::string("PELMORA_") + k).c_str());
        }
    }
    // The file is written in binary mode so a "\r\n" line ending reaches the loader as written.
    // chmod then sets the mode exactly, whatever the umask gave the new file.
    std::string write(const std::string& text, mode_t mode) {
        const std::string path = dir.str() + "/install.conf";
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    testenv::TempDir dir;
};

TEST_F(InstallFile, ReadsEveryKeyWithValuesKeptWhole) {
    // A value is split at the first '=' only. "p=a ss#1 " keeps its inner '=', its '#' and its
    // trailing space, while " old\r" loses the space after '=' and the carriage return of the CRLF
    // line.
    const auto s = os::InstallSettings::load_from(
        write("# installation\n"
              "DB_PASSWORD=p=a ss#1 \n"
              "DB_FALLBACK_PASSWORD = old\r\n"
              "API_HOST=api.example.test\nAES_KEY=0123456789abcdef0123456789abcdef\n"
              "DB_PORT=3307\nAPI_PORT=8443\nAPI_CA_FILE=/etc/ca.pem\nTRACE_BASE=/srv/trace\n",
              0600));
    // An empty problem means every line was accepted.
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.DB_PASSWORD, "p=a ss#1 ");
    EXPECT_EQ(s.DB_FALLBACK_PASSWORD, "old");
    EXPECT_EQ(s.API_HOST, "api.example.test");
    EXPECT_EQ(s.AES_KEY, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(s.DB_PORT, 3307);
    EXPECT_EQ(s.API_PORT, 8443);
    EXPECT_EQ(s.API_CA_FILE, "/etc/ca.pem");
    EXPECT_EQ(s.TRACE_BASE, "/srv/trace");
}

// Others may neither read nor write it, the group may not write it; the
// group of the users who run the bridge may read it.
TEST_F(InstallFile, FileReadableByOthersIsRefused) {
    // Each mode here is refused: 0604 and 0602 let others read or write, and 0620 and 0660 let the
    // group write.
    for (mode_t mode : {0604, 0620, 0660, 0602}) {
        const auto s = os::InstallSettings::load_from(write("DB_PASSWORD=secret\n", mode));
        EXPECT_EQ(s.DB_PASSWORD, "") << mode;
        EXPECT_TRUE(s.refused) << mode;
        // The message says the file was refused, but it must never repeat the file's contents, so
        // the password cannot leak into what is shown or logged.
        EXPECT_NE(s.problem.find("refused"), std::string::npos);
        EXPECT_EQ(s.problem.find("secret"), std::string::npos);
    }
    // Owner-only and group-read modes are accepted, with or without the owner's write bit.
    for (mode_t mode : {0600, 0640, 0400, 0440}) {
        const auto s = os::InstallSettings::load_from(write("DB_PASSWORD=secret\n", mode));
        EXPECT_EQ(s.DB_PASSWORD, "secret") << mode;
        EXPECT_FALSE(s.refused) << mode;
    }
}

TEST_F(InstallFile, DatabaseUserAndLinesNotUnderstood) {
    const auto s = os::InstallSettings::load_from(
        write("DB_USER=kasa\nDB_PASWORD=typo\nno equals sign\n# DB_USER=comment\n", 0600));
    EXPECT_EQ(s.DB_USER, "kasa");
    EXPECT_EQ(s.not_understood, (std::vector<std::string>{"line 2: DB_PASWORD is no setting",
                                                          "line 3 holds no '='"}));
    // With no DB_USER line the user falls back to root.
    const auto defaults = os::InstallSettings::load_from(write("DB_PORT=3306\n", 0600));
    EXPECT_EQ(defaults.DB_USER, "root");
    EXPECT_TRUE(defaults.not_understood.empty());
}

// Each refused value is named with its line (or variable), a name set twice
// included, and none is taken.
TEST_F(InstallFile, EveryBadValueIsNamedWithItsLine) {
    ::setenv("PELMORA_API_PORT", "https", 1);
    // All three file lines fail: "abc" is no number, "2w" has a suffix, and 70000 is above the
    // largest port. The environment's "https" fails too. The four reports are joined with "; ",
    // file lines first and the variable last, and the defaults 3306 and 443 stand.
    const auto s = os::InstallSettings::load_from(
        write("DB_PORT=abc\nTRACE_KEEP_DAYS=2w\nDB_PORT=70000\n", 0600));
    ::unsetenv("PELMORA_API_PORT");
    EXPECT_EQ(s.problem,
              "line 1: DB_PORT is not a port number; line 2: TRACE_KEEP_DAYS is not a number of "
              "days (0 keeps every trace file); line 3: DB_PORT is not a port number; "
              "PELMORA_API_PORT: API_PORT is not a port number");
    EXPECT_EQ(s.DB_PORT, 3306);
    EXPECT_EQ(s.API_PORT, 443);
}

// The fix offered to a user who cannot read the file fits why.
TEST(UnreadableInstallFile, AdviceFitsTheCause) {
    // session says whether the running session already has the group; member says whether the user
    // belongs to it at all. The two differ right after the user was added.
    const struct {
        unsigned mode;
        bool session, member;
        const char* says;
    } cases[] = {
        {0600, true, true, ": only its owner may read it (fix: chmod 640 "},
        {0600, false, false, ": only its owner may read it"},
        {0640, false, false, " (fix: sudo adduser kasa pelmoravelnar, then log in again)"},
        {0640, false, true,
         ": the user was added to group pelmoravelnar after this session "
         "began (fix: log out and in again)"},
        {0640, true, true, " although this session is in group pelmoravelnar"},
    };
    // Traced: with mode 640 and no membership, the advice is to join the group. A member whose
    // session predates joining is told to log in again. A mode of 600 calls for chmod 640 instead.
    for (const auto& c : cases) {
        os::UnreadableFile f;
        f.path = "/etc/pelmoravelnar/install.conf";
        f.mode = c.mode;
        f.owner = "root";
        f.group = "pelmoravelnar";
        f.user = "kasa";
        f.session_in_group = c.session;
        f.member_of_group = c.member;
        const std::string advice = os::unreadable_file_advice(f);
        SCOPED_TRACE(advice);
        // rfind(..., 0) == 0 is a prefix test. Every piece of advice must begin with the path,
        // owner, group, octal mode and user.
        EXPECT_EQ(advice.rfind("installation file /etc/pelmoravelnar/install.conf (owner root, "
                               "group pelmoravelnar, mode " +
                                   std::string(c.mode == 0600 ? "600" : "640") +
                                   ") cannot be read by user kasa",
                               0),
                  0u);
        EXPECT_NE(advice.find(c.says), std::string::npos);
        // A user already in the group is never told to join it.
        if (c.member) {
            EXPECT_EQ(advice.find("adduser"), std::string::npos);
        }
    }
}

TEST_F(InstallFile, TracesDefaultToTheUsersStateFolder) {
    // The environment is shared by the whole process, so the caller's XDG_STATE_HOME is saved and
    // put back at the end.
    const char* old_state = std::getenv("XDG_STATE_HOME");
    const std::string saved = old_state ? old_state : "";
    ::setenv("XDG_STATE_HOME", "/home/kasa/.state", 1);
    EXPECT_EQ(os::default_trace_base(), "/home/kasa/.state/pelmoravelnar");
    ::unsetenv("XDG_STATE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Without XDG_STATE_HOME the base is HOME/.local/state/pelmoravelnar. That is checked only
    // when HOME is set.
    if (!home.empty()) {
        EXPECT_EQ(os::default_trace_base(), home + "/.local/state/pelmoravelnar");
    }
    // An empty TRACE_BASE value does not give an empty path; it falls back to the default base.
    const auto s = os::InstallSettings::load_from(write("TRACE_BASE=\n", 0600));
    EXPECT_EQ(s.TRACE_BASE, os::default_trace_base());
    if (old_state)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

// The file's password loses to the variable. The unusable API_PORT variable is rejected with its
// name, and 443 stays.
TEST_F(InstallFile, EnvironmentOverridesAndDefaultsStand) {
    ::setenv("PELMORA_DB_PASSWORD", "from-env", 1);
    ::setenv("PELMORA_API_PORT", "not-a-port", 1);
    const auto s = os::InstallSettings::load_from(write("DB_PASSWORD=from-file\n", 0600));
    EXPECT_EQ(s.DB_PASSWORD, "from-env");
    EXPECT_EQ(s.API_PORT, 443);
    EXPECT_EQ(s.problem, "PELMORA_API_PORT: API_PORT is not a port number");
    EXPECT_EQ(s.DB_PORT, 3306);
    EXPECT_EQ(s.TRACE_BASE, os::default_trace_base());
    ::unsetenv("PELMORA_DB_PASSWORD");
    ::unsetenv("PELMORA_API_PORT");
    // A missing file is not a problem, once the variables are gone.
    const auto missing = os::InstallSettings::load_from(dir.str() + "/absent.conf");
    EXPECT_EQ(missing.problem, "");
}

TEST_F(InstallFile, AMissingFileIsNamedWithTheDefaultsThatStand) {
    const auto missing = os::InstallSettings::load_from(dir.str() + "/absent.conf");
    EXPECT_EQ(missing.notice, "no installation file " + dir.str() +
                                  "/absent.conf: the built-in defaults and the PELMORA_* "
                                  "environment values are used");
    const auto present = os::InstallSettings::load_from(write("DB_PORT=3307\n", 0600));
    EXPECT_EQ(present.notice, "");
    // A file refused for its mode reports through problem, not through notice.
    const auto refused = os::InstallSettings::load_from(write("DB_PORT=3307\n", 0644));
    EXPECT_EQ(refused.notice, "");
}

// Empty text leaves the default of 14. Zero is accepted, and the message says it keeps every trace
// file. A negative number, a suffix and an oversized count like 99999 are each refused, leaving
// 14.
TEST_F(InstallFile, TraceKeepDaysIsANumberOfDays) {
    const struct {
        const char* text;
        int days;
        bool refused;
    } cases[] = {{"", 14, false},
                 {"TRACE_KEEP_DAYS=30\n", 30, false},
                 {"TRACE_KEEP_DAYS=0\n", 0, false},
                 {"TRACE_KEEP_DAYS=-1\n", 14, true},
                 {"TRACE_KEEP_DAYS=30d\n", 14, true},
                 {"TRACE_KEEP_DAYS=99999\n", 14, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = os::InstallSettings::load_from(write(c.text, 0600));
        EXPECT_EQ(s.TRACE_KEEP_DAYS, c.days);
        // problem is empty exactly when the value was accepted.
        EXPECT_EQ(s.problem.empty(), !c.refused) << s.problem;
    }
}

}  // namespace
