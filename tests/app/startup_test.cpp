// Starts the real program under the offscreen platform against the test
// database, the way an operator's session starts it.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "support/bridge_process.h"
#include "support/child_process.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Bridge = testbridge::BridgeProcess;

class Startup : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testdb::reload_schema();
        testdb::exec(
            "SET NAMES utf8mb4;"
            "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
            "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,"
            "storeId,restName,domain) VALUES ('k','s',1,2,3,'Köşe','d');"
            "INSERT INTO stocks.stckdef (stcode,stname,sku) VALUES (1,'Ayran','71');"
            "INSERT INTO oturum.z_velnar (orderId,telsipid,storeId) VALUES (501,1,3);"
            "INSERT INTO stocks.depart (departid,name,printer) VALUES (1,'Mutfak','Mutfak_Q'),"
            "(2,'TORNABEL Paket','Paket_Q');");
    }

    std::map<std::string, std::string> env() { return testbridge::test_environment(trace.str()); }
    testenv::TempDir trace;
};

constexpr const char* kBoardUp = "board up after";

TEST_F(Startup, StartsAgainstTheDatabaseAndExitsCleanlyWhenTheWindowCloses) {
    Bridge bridge(PELMORAVELNAR_EXE, env());
    ASSERT_TRUE(bridge.started());
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    EXPECT_NE(bridge.output().find("1 stores, 1 stock definitions, 1 recent orders"),
              std::string::npos)
        << bridge.output();
    EXPECT_TRUE(std::filesystem::is_directory(trace.path() / "dedudodadoraz"));
    // The ticket printer was chosen from the departments at start-up.
    EXPECT_NE(bridge.output().find("kitchen tickets go to print queue \"Paket_Q\""),
              std::string::npos)
        << bridge.output();
    EXPECT_EQ(bridge.stop(), 0) << bridge.output();
    // No box was raised: every read succeeded.
    EXPECT_EQ(bridge.output().find("[READ_"), std::string::npos) << bridge.output();
    // No envelope key is installed here, and the operator is told so.
    EXPECT_NE(bridge.output().find("[AES_KEY] AES_KEY must be exactly 32 characters"),
              std::string::npos)
        << bridge.output();
}

TEST_F(Startup, SecondInstanceIsRefused) {
    // Both run as this test program's copy, so they count each other and
    // nothing else on the machine.
    const std::string name =
        std::filesystem::path(testbridge::private_copy(PELMORAVELNAR_EXE)).filename().string();
    Bridge first(PELMORAVELNAR_EXE, env());
    ASSERT_TRUE(first.wait_for_output(kBoardUp)) << first.output();
    Bridge second(PELMORAVELNAR_EXE, env());
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(
        second.output().find("[UYGULAMA ÇALIŞIYOR] Uygulama zaten çalışıyor :\n " + name + " \n "),
        std::string::npos)
        << second.output();
    EXPECT_EQ(second.output().find(kBoardUp), std::string::npos);
    EXPECT_EQ(first.stop(), 0);
}

// Programs called pelmoravelnar elsewhere on the machine (a demo, another
// checkout) do not count against a bridge that runs under another name: the
// guard counts its own name.
#ifdef _WIN32
// The impostors below on Windows: this test program under the bridge's
// name, waiting to be ended.
TEST(StartupImpostor, DISABLED_Waits) {
    for (;;) Sleep(INFINITE);
}
#endif

TEST_F(Startup, ProcessesOfAnotherNameDoNotCount) {
    testenv::TempDir dir;
#ifdef _WIN32
    // A Windows program, as the process list there shows Windows programs.
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const auto impostor = dir.path() / "pelmoravelnar.exe";
    std::filesystem::copy_file(self, impostor);
    const std::vector<std::string> args = {impostor.string(),
                                           "--gtest_filter=StartupImpostor.DISABLED_Waits",
                                           "--gtest_also_run_disabled_tests"};
#else
    const auto impostor = dir.path() / "pelmoravelnar";
    std::filesystem::copy_file("/bin/sleep", impostor);
    const std::vector<std::string> args = {impostor.string(), "600"};
#endif
    std::vector<pid_t> others;
    for (int i = 0; i < 2; ++i) {
        // Killed below, or by the kernel should the test program die first.
        others.push_back(testenv::spawn_child(args, {}, {}));
    }
    Bridge bridge(PELMORAVELNAR_EXE, env());
    const bool up = bridge.wait_for_output(kBoardUp);
    const int code = bridge.stop();
    for (pid_t pid : others) {
#ifdef _WIN32
        testenv::reap_child(pid, std::chrono::milliseconds(0));  // ended at once
#else
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
#endif
    }
    EXPECT_TRUE(up) << bridge.output();
    EXPECT_EQ(code, 0) << bridge.output();
}

TEST_F(Startup, RefusedCredentialsStopBeforeAnyWindow) {
    auto e = env();
    e["PELMORA_DB_PASSWORD"] = "wrong-one";
    e["PELMORA_DB_FALLBACK_PASSWORD"] = "wrong-two";
    Bridge bridge(PELMORAVELNAR_EXE, e);
    EXPECT_EQ(bridge.wait_exit(), 1);
    const std::string out = bridge.output();
    EXPECT_NE(out.find("[]  (httpEngine.sqlObj.CONNECTION_SUCCESSFUL == false )"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(kBoardUp), std::string::npos);
    EXPECT_EQ(out.find("wrong-"), std::string::npos);  // no password is ever printed
    // After the box, the installer reads what failed in plain words.
    const std::string port = e["PELMORA_DB_PORT"];
    const auto box = out.find("CONNECTION_SUCCESSFUL == false");
    const auto plain = out.find("pelmoravelnar: the database server at 127.0.0.1:" + port +
                                " refused user root with both the password (DB_PASSWORD) and "
                                "the fallback password (DB_FALLBACK_PASSWORD)");
    EXPECT_NE(plain, std::string::npos) << out;
    EXPECT_GT(plain, box) << out;
}

TEST_F(Startup, AMissingInstallationFileIsSaidOnce) {
    Bridge bridge(PELMORAVELNAR_EXE, env());  // points at /nonexistent
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    EXPECT_EQ(bridge.stop(), 0);
    const std::string out = bridge.output();
    const std::string line =
        "pelmoravelnar: no installation file /nonexistent: the built-in defaults and the "
        "PELMORA_* environment values are used\n";
    const auto first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
}

TEST_F(Startup, FallbackPasswordIsUsedWhenThePrimaryIsRefused) {
    auto e = env();
    e["PELMORA_DB_FALLBACK_PASSWORD"] = e["PELMORA_DB_PASSWORD"];
    e["PELMORA_DB_PASSWORD"] = "old-primary";
    Bridge bridge(PELMORAVELNAR_EXE, e);
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    EXPECT_NE(bridge.output().find("1 stores"), std::string::npos) << bridge.output();
    EXPECT_EQ(bridge.stop(), 0);
}

// A misspelt name leaves its setting at the default, and the start that then
// fails says which lines were left out: on standard error at once, and in the
// box that stops it.
TEST_F(Startup, LinesNotUnderstoodAreNamedByTheStart) {
#ifdef _WIN32
    GTEST_SKIP() << "the file's access list, not its mode, decides on Windows";
#else
    auto e = env();
    const std::string password = e["PELMORA_DB_PASSWORD"];
    const std::filesystem::path file = trace.path() / "install.conf";
    {
        std::ofstream out(file);
        out << "# a site's file\nDB_PASWORD=" << password
            << "\nDB_FALLBACK_PASSWORD=\nAPI_HOST localhost\n";
    }
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    e["PELMORA_INSTALL_FILE"] = file.string();
    e.erase("PELMORA_DB_PASSWORD");
    e.erase("PELMORA_DB_FALLBACK_PASSWORD");
    Bridge bridge(PELMORAVELNAR_EXE, e);
    EXPECT_EQ(bridge.wait_exit(), 1);
    const std::string out = bridge.output();
    for (const std::string line : {"line 2: DB_PASWORD is no setting", "line 4 holds no '='"}) {
        EXPECT_NE(out.find("pelmoravelnar: installation file " + file.string() + ", " + line +
                           ": the line is left out\n"),
                  std::string::npos)
            << line << out;
        const auto box = out.find("CONNECTION_SUCCESSFUL == false");
        ASSERT_NE(box, std::string::npos) << out;
        EXPECT_NE(out.find("\n  " + line, box), std::string::npos) << line << out;
    }
    EXPECT_EQ(out.find(password), std::string::npos);  // the value is never shown
#endif
}

// A server that cannot be reached is waited for with the board up (one box,
// one line), not read into empty lists box after box.
TEST_F(Startup, UnreachableServerIsWaitedForWithoutABoxPerRead) {
    auto e = env();
    const std::string port = std::to_string(testdb::closed_port());
    e["PELMORA_DB_PORT"] = port;
    Bridge bridge(PELMORAVELNAR_EXE, e);
    ASSERT_TRUE(bridge.wait_for_output("pelmoravelnar: the database server at 127.0.0.1:" + port +
                                       " could not be reached as user root: "))
        << bridge.output();
    ASSERT_TRUE(bridge.wait_for_output("[Database] The database server could not be reached"))
        << bridge.output();
    EXPECT_EQ(bridge.stop(), 0);
    const std::string out = bridge.output();
    // The stop came while it waited: nothing was read, so no read said an error.
    for (const char* caption : {"[READ_SEHIR]", "[READ_VELNAR_RESTAURANTS]",
                                "[Read_Defined_Stocks_VELNAR()]", "[READ_DEPARTMANLAR]"})
        EXPECT_EQ(out.find(caption), std::string::npos) << caption << out;
}

}  // namespace
