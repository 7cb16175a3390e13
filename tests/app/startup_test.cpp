// Starts the real program under the offscreen platform against the test
// database, the way an operator's session starts it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/test_db.h"
#include "support/test_env.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class Bridge {
  public:
    explicit Bridge(const std::map<std::string, std::string>& env_overrides) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos)
                env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : env_overrides) env[k] = v;
        std::vector<std::string> strings;
        for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);

        log_ = log_dir_.str() + "/stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(PELMORAVELNAR_EXE), nullptr};
        if (posix_spawn(&pid_, PELMORAVELNAR_EXE, &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Bridge() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string output() const { return testenv::read_file(log_); }

    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos)
                return true;
            if (poll_exit())
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The exit code, or -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (poll_exit())
                return code_;
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    void terminate() { ::kill(pid_, SIGTERM); }
    bool started() const { return pid_ > 0; }

  private:
    bool poll_exit() {
        if (exited_)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    testenv::TempDir log_dir_;
    std::string log_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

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
            "INSERT INTO oturum.z_velnar (orderId,telsipid,storeId) VALUES (501,1,3);");
    }

    std::map<std::string, std::string> env() {
        const os::InstallSettings s = testdb::settings();  // also points the store at the server
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"PELMORA_INSTALL_FILE", "/nonexistent"},
                {"PELMORA_DB_PASSWORD", s.DB_PASSWORD},
                {"PELMORA_DB_FALLBACK_PASSWORD", s.DB_FALLBACK_PASSWORD},
                {"PELMORA_DB_PORT", std::to_string(s.DB_PORT)},
                {"PELMORA_TRACE_BASE", trace.str()},
                {"XDG_CONFIG_HOME", std::getenv("XDG_CONFIG_HOME")}};
    }
    testenv::TempDir trace;
};

constexpr const char* kBoardUp = "board up after";

TEST_F(Startup, StartsAgainstTheDatabaseAndExitsCleanlyWhenTheWindowCloses) {
    Bridge bridge(env());
    ASSERT_TRUE(bridge.started());
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    EXPECT_NE(bridge.output().find("1 stores, 1 stock definitions, 1 recent orders"),
              std::string::npos)
        << bridge.output();
    EXPECT_TRUE(std::filesystem::is_directory(trace.path() / "dedudodadoraz"));
    bridge.terminate();
    EXPECT_EQ(bridge.wait_exit(), 0) << bridge.output();
    // No box was raised: every read succeeded.
    EXPECT_EQ(bridge.output().find("[READ_"), std::string::npos) << bridge.output();
    // No envelope key is installed here, and the operator is told so.
    EXPECT_NE(bridge.output().find("[AES_KEY] AES_KEY must be exactly 32 characters"),
              std::string::npos)
        << bridge.output();
}

TEST_F(Startup, SecondInstanceIsRefused) {
    Bridge first(env());
    ASSERT_TRUE(first.wait_for_output(kBoardUp)) << first.output();
    Bridge second(env());
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(
        second.output().find("[UYGULAMA ÇALIŞIYOR] Uygulama zaten çalışıyor :\n pelmoravelnar \n "),
        std::string::npos)
        << second.output();
    EXPECT_EQ(second.output().find(kBoardUp), std::string::npos);
    first.terminate();
    EXPECT_EQ(first.wait_exit(), 0);
}

TEST_F(Startup, RefusedCredentialsStopBeforeAnyWindow) {
    auto e = env();
    e["PELMORA_DB_PASSWORD"] = "wrong-one";
    e["PELMORA_DB_FALLBACK_PASSWORD"] = "wrong-two";
    Bridge bridge(e);
    EXPECT_EQ(bridge.wait_exit(), 1);
    const std::string out = bridge.output();
    EXPECT_NE(out.find("[]  (httpEngine.sqlObj.CONNECTION_SUCCESSFUL == false )"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(kBoardUp), std::string::npos);
    EXPECT_EQ(out.find("wrong-"), std::string::npos);  // no password is ever printed
}

TEST_F(Startup, FallbackPasswordIsUsedWhenThePrimaryIsRefused) {
    auto e = env();
    e["PELMORA_DB_FALLBACK_PASSWORD"] = e["PELMORA_DB_PASSWORD"];
    e["PELMORA_DB_PASSWORD"] = "old-primary";
    Bridge bridge(e);
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    EXPECT_NE(bridge.output().find("1 stores"), std::string::npos) << bridge.output();
    bridge.terminate();
    EXPECT_EQ(bridge.wait_exit(), 0);
}

TEST_F(Startup, UnreachableServerStillBringsTheBoardUp) {
    auto e = env();
    e["PELMORA_DB_PORT"] = std::to_string(testdb::closed_port());
    Bridge bridge(e);
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    const std::string out = bridge.output();
    EXPECT_NE(out.find("0 stores, 0 stock definitions"), std::string::npos) << out;
    EXPECT_NE(out.find("[READ_SEHIR]"), std::string::npos) << out;
    EXPECT_NE(out.find("[READ_VELNAR_RESTAURANTS]"), std::string::npos) << out;
    EXPECT_NE(out.find("[Read_Defined_Stocks_VELNAR()]"), std::string::npos) << out;
    bridge.terminate();
    EXPECT_EQ(bridge.wait_exit(), 0);
}

}  // namespace
