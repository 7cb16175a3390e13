// The real program started the way a workstation's session starts it, with
// the set-ups an installer meets first: a database server that comes up
// after the workstation, a trace folder that cannot be made or written, a
// refused installation file, a dead display.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bridge_process.h"
#include "support/child_process.h"
#include "support/db_link.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Bridge = testbridge::BridgeProcess;

constexpr const char* kBoardUp = "board up after";

// A loopback port where a database server is still starting: each
// connection is taken and closed before any greeting, and counted, so the
// test sees every retry the program makes.
class StartingServer {
  public:
    explicit StartingServer(int port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ =
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listener_, 64) == 0;
    }
    ~StartingServer() { ::close(listener_); }
    StartingServer(const StartingServer&) = delete;
    StartingServer& operator=(const StartingServer&) = delete;

    // Whether `count` connections came (and were turned away) within the limit.
    bool turn_away(int count, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (int n = 0; listening_ && n < count;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{listener_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) < 0)
                return false;
            if (const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                client >= 0) {
                ::close(client);
                ++n;
            }
        }
        return listening_;
    }

  private:
    int listener_ = -1;
    bool listening_ = false;
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Boxes show as "[caption] text" lines on standard error under the offscreen platform.
std::size_t boxes(const std::string& output) {
    std::size_t n = output.rfind('[', 0) == 0 ? 1 : 0;
    return n + count(output, "\n[");
}

int imported_orders() {
    const auto rows = testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar");
    return rows.empty() ? 0 : std::stoi(rows[0]);
}

class WorkstationStart : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::reload_schema();
        testdb::exec(
            sim.sample_stores_sql() +
            "INSERT INTO stocks.depart (departid,name,printer) VALUES (1,'TORNABEL Paket','" +
            queue + "');");
        // The tickets' queue on the test command's print scheduler, printing into nothing.
        const std::string add = "lpadmin -p " + queue +
                                " -E -v file:/dev/null"
                                " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
                                " 2>/dev/null";
        ASSERT_EQ(std::system(add.c_str()), 0);
    }
    void TearDown() override {
        [[maybe_unused]] int rc = std::system(("lpadmin -x " + queue + " 2>/dev/null").c_str());
    }
    std::map<std::string, std::string> env() {
        auto e = testbridge::test_environment(trace.str());
        e.merge(sim.bridge_environment());
        return e;
    }
    // Whether the first poll's orders arrived in the POS tables within the
    // limit: asked again at each request the service records (the bridge
    // approves what it imported, and polls on).
    bool wait_for_import(std::chrono::seconds limit = 120s) {
        return testenv::wait_for_change(
            sim.recordFile().parent_path(), [] { return imported_orders() > 0; }, limit);
    }

    const std::string queue = "Paket_Q_" + std::to_string(::getpid());
    testsim::SimServer sim{testsim::SimServer::sample_scenario()};
    testenv::TempDir trace;
};

TEST_F(WorkstationStart, ADatabaseThatComesUpLateIsWaitedForWithOneBox) {
    const int port = testdb::closed_port();
    auto e = env();
    const int real_port = std::stoi(e["PELMORA_DB_PORT"]);
    e["PELMORA_DB_PORT"] = std::to_string(port);
    Bridge bridge(PELMORAVELNAR_EXE, e);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(bridge.wait_for_output("[Database] The database server could not be reached"))
        << bridge.output();
    ASSERT_TRUE(bridge.wait_for_output("pelmoravelnar: the database server at " + where +
                                       " could not be reached as user root: "))
        << bridge.output();
    // The server stays down for four more retries, each one seen: its port
    // now takes connections and closes them, as a server still starting does.
    {
        StartingServer starting(port);
        ASSERT_TRUE(starting.turn_away(4, 3min)) << bridge.output();
    }
    EXPECT_EQ(bridge.output().find(kBoardUp), std::string::npos) << bridge.output();
    // Then it answers, through a relay on that port.
    testdb::CuttableLink server(real_port, port);
    ASSERT_TRUE(bridge.wait_for_output("2 stores", 180s)) << bridge.output();
    EXPECT_TRUE(wait_for_import()) << bridge.output();
    EXPECT_EQ(bridge.stop(), 0) << bridge.output();
    const std::string out = bridge.output();
    EXPECT_EQ(boxes(out), 1u) << out;
    EXPECT_EQ(
        count(out, "pelmoravelnar: the database server at " + where + " could not be reached"), 1u)
        << out;
    EXPECT_NE(out.find("the database server at " + where + " answers; start-up goes on"),
              std::string::npos)
        << out;
}

// On a display the notice is a real box, and nobody is there to press it at
// dawn: the start goes on the moment the server answers, and the box closes.
// (A real box that only a stop can close stands in for the display's.)
TEST_F(WorkstationStart, ADatabaseThatComesUpLateNeedsNoBoxPressed) {
    const int port = testdb::closed_port();
    auto e = env();
    const int real_port = std::stoi(e["PELMORA_DB_PORT"]);
    e["PELMORA_DB_PORT"] = std::to_string(port);
    e["PELMORA_TEST_SHOW_BOXES"] = "1";
    Bridge bridge(PELMORAVELNAR_EXE, e);
    ASSERT_TRUE(bridge.wait_for_output("message box waiting: [Database]")) << bridge.output();
    testdb::CuttableLink server(real_port, port);
    ASSERT_TRUE(bridge.wait_for_output("2 stores", 180s)) << bridge.output();
    EXPECT_TRUE(wait_for_import()) << bridge.output();
    EXPECT_EQ(bridge.stop(), 0) << bridge.output();
    EXPECT_EQ(count(bridge.output(), "message box waiting:"), 1u) << bridge.output();
}

// The trace folder's problems are said once; orders are imported all the same.
TEST_F(WorkstationStart, ATraceFolderThatCannotBeWrittenIsSaidOnceAndIntakeGoesOn) {
    struct Case {
        const char* name;
        const char* mount;  // tmpfs options, or null for a base under a plain file
        bool fill;
        const char* said;
    };
    for (const Case c : {Case{"missing", nullptr, false, "cannot be created: "},
                         Case{"unwritable", "ro,size=1m", false, "cannot be"},
                         Case{"full", "size=64k", true, "cannot be written: No space left"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        testenv::TempDir dir;
        std::string base = (dir.path() / "base").string();
        bool mounted = false;
        if (!c.mount) {
            std::ofstream(dir.path() / "file") << "x";
            base = (dir.path() / "file" / "traces").string();
        } else {
            std::filesystem::create_directory(base);
            if (c.fill && ::mount("tmpfs", base.c_str(), "tmpfs", 0, c.mount) == 0) {
                mounted = true;
                // The trace folder exists; nothing more fits on the file system.
                std::filesystem::create_directory(base + "/dedudodadoraz", base);
                std::ofstream fill(base + "/filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (fill.write(block.data(), block.size())) {
                }
            } else if (!c.fill &&
                       ::mount("tmpfs", base.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0) {
                mounted = true;
            }
            if (!mounted)
                GTEST_SKIP() << "mounting a small file system needs root";
        }
        auto e = env();
        e["PELMORA_TRACE_BASE"] = base;
        {
            Bridge bridge(PELMORAVELNAR_EXE, e);
            ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
            EXPECT_TRUE(wait_for_import()) << bridge.output();
            EXPECT_EQ(bridge.stop(), 0);
            const std::string out = bridge.output();
            EXPECT_EQ(
                count(out, "[Trace folder] the trace folder " + base + "/dedudodadoraz " + c.said),
                1u)
                << out;
            // Its line on standard error, and not a word per lost record.
            EXPECT_EQ(count(out, "pelmoravelnar: the trace folder"), 1u) << out;
            EXPECT_EQ(count(out, "trace files cannot be written"), 0u) << out;
        }
        if (mounted)
            ::umount(base.c_str());
    }
}

TEST_F(WorkstationStart, WriteFailuresAfterTheStartAreSaidOncePerChange) {
    testenv::TempDir dir;
    const std::string base = (dir.path() / "base").string();
    std::filesystem::create_directory(base);
    if (::mount("tmpfs", base.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    auto e = env();
    e["PELMORA_TRACE_BASE"] = base;
    Bridge bridge(PELMORAVELNAR_EXE, e);
    ASSERT_TRUE(bridge.wait_for_output(kBoardUp)) << bridge.output();
    // The file system fills up under the running bridge.
    {
        std::ofstream fill(base + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    EXPECT_TRUE(wait_for_import()) << bridge.output();
    EXPECT_TRUE(bridge.wait_for_output("trace files cannot be written in " + base +
                                       "/dedudodadoraz: No space left on device"))
        << bridge.output();
    // Said once per change: a write that still fits in a page the full file
    // system had given may succeed between two that fail, and then the change
    // back is said too, but never the same state twice in a row.
    const auto states = [](const std::string& out) {
        std::vector<bool> said;  // true: cannot be written
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("trace files cannot be written") != std::string::npos)
                said.push_back(true);
            else if (line.find("trace files are written again") != std::string::npos)
                said.push_back(false);
        }
        return said;
    };
    std::filesystem::remove(base + "/filler");
    // With room again, the last word is that they are written again.
    EXPECT_TRUE(bridge.wait_for_output(
        [&](const std::string& out) {
            const std::vector<bool> s = states(out);
            return !s.empty() && !s.back();
        },
        3min))
        << "never said to be written again within 3 minutes";
    EXPECT_EQ(bridge.stop(), 0);
    ::umount(base.c_str());
    const std::string out = bridge.output();
    const std::vector<bool> said = states(out);
    ASSERT_GE(said.size(), 2u) << out;
    EXPECT_TRUE(said.front()) << out;
    EXPECT_FALSE(said.back()) << out;
    for (std::size_t i = 1; i < said.size(); ++i) EXPECT_NE(said[i], said[i - 1]) << out;
    EXPECT_EQ(count(out, "[Trace folder]"), 0u) << out;
}

TEST_F(WorkstationStart, ARefusedInstallationFileStopsTheStartWithItsFix) {
    testenv::TempDir dir;
    const std::string path = (dir.path() / "install.conf").string();
    std::ofstream(path) << "DB_PASSWORD=secret-in-file\n";
    for (mode_t mode : {0644, 0604, 0660}) {
        SCOPED_TRACE(mode);
        ::chmod(path.c_str(), mode);
        auto e = env();
        e["PELMORA_INSTALL_FILE"] = path;
        Bridge bridge(PELMORAVELNAR_EXE, e);
        EXPECT_EQ(bridge.wait_exit(), 1) << bridge.output();
        const std::string out = bridge.output();
        EXPECT_NE(out.find("[Installation file] installation file " + path +
                           " is refused: others can read it or group or others can write it "
                           "(fix: chmod 640 " +
                           path),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find(kBoardUp), std::string::npos) << out;
        EXPECT_EQ(out.find("secret-in-file"), std::string::npos) << out;
    }
}

TEST_F(WorkstationStart, TheDatabaseUserIsASetting) {
    auto e = env();
    e["PELMORA_DB_USER"] = "kasa_kopru";
    Bridge bridge(PELMORAVELNAR_EXE, e);
    EXPECT_EQ(bridge.wait_exit(), 1) << bridge.output();
    const std::string out = bridge.output();
    // The specified text, then the plain line in the same box.
    EXPECT_NE(out.find("[]  (httpEngine.sqlObj.CONNECTION_SUCCESSFUL == false )\nthe database "
                       "server at 127.0.0.1:" +
                       e["PELMORA_DB_PORT"] +
                       " refused user kasa_kopru with both the password (DB_PASSWORD) and "
                       "the fallback password (DB_FALLBACK_PASSWORD)"),
              std::string::npos)
        << out;
}

TEST_F(WorkstationStart, ADeadDisplayEndsWithStatusOneAndSaysWhy) {
    auto e = env();
    e["QT_QPA_PLATFORM"] = "xcb";
    e["DISPLAY"] = ":" + std::to_string(7000 + ::getpid() % 1000);
    Bridge bridge(PELMORAVELNAR_EXE, e);
    EXPECT_EQ(bridge.wait_exit(), 1) << bridge.output();
    const std::string out = bridge.output();
    EXPECT_NE(out.find("pelmoravelnar: the display cannot be opened (DISPLAY=" + e["DISPLAY"]),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Reinstalling"), std::string::npos) << out;
}

}  // namespace
