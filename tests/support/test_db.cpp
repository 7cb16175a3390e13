/*
 * Helpers for the private MariaDB server of the test run. server() reads its address, port and
 * root password from PELMORA_TEST_DB_* variables, and every helper that talks to the database
 * opens its own root connection through it, so no connection outlives a call. Scripts go in either
 * split at ';' or whole, while reload_schema rebuilds the POS schema from the fixture: through the
 * mariadb client on Linux, statement by statement on Windows. load_one_store stacks a one-store
 * POS on that fresh schema, and closed_port gives a loopback port with no listener.
 */
#include "support/test_db.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <gtest/gtest.h>
#include <mysql_driver.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "os/settings_store.h"
#include "support/test_env.h"

namespace testdb {
namespace {

// Returns "" for an unset variable, so server() treats unset and empty alike.
std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Throws through server() when no test database is configured; the caller owns the connection,
// which closes when the unique_ptr goes.
std::unique_ptr<sql::Connection> admin_connection() {
    const Server s = server();
    sql::ConnectOptionsMap options;
    options["hostName"] = "tcp://" + s.host + ":" + std::to_string(s.port);
    options["userName"] = "root";
    options["password"] = s.password;
    return std::unique_ptr<sql::Connection>(sql::mysql::get_driver_instance()->connect(options));
}

}  // namespace

Server server() {
    Server s;
    s.host = env_or_empty("PELMORA_TEST_DB_HOST");
    s.password = env_or_empty("PELMORA_TEST_DB_PASSWORD");
    const std::string port = env_or_empty("PELMORA_TEST_DB_PORT");
    // All three must be set: a missing password is refused too, not tried as empty.
    if (s.host.empty() || port.empty() || s.password.empty()) {
        throw std::runtime_error(
            "no test database: run the tests through scripts/test.sh, which starts one");
    }
    // std::stoi throws on text that is not a number; "3307" gives 3307.
    s.port = std::stoi(port);
    return s;
}

os::InstallSettings settings() {
    const Server s = server();
    // The private store must be in place before the write below, or the address would land in the
    // real user's settings.
    testenv::use_private_settings_store();
    os::write_setting_string("Server", "ipno", s.host);
    os::InstallSettings settings;
    settings.DB_PASSWORD = s.password;
    settings.DB_FALLBACK_PASSWORD = "fallback-not-used";
    settings.DB_PORT = s.port;
    // Traces of tests that do not name a folder of their own; removed at exit.
    static const testenv::TempDir traces;
    settings.TRACE_BASE = traces.str();
    return settings;
}

void exec(const std::string& statements) {
    // One statement at a time, so each has run (or thrown) before the next;
    // the fixtures keep ';' out of their literals.
    auto con = admin_connection();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    std::size_t start = 0;
    // For "CREATE A; ;INSERT B" this runs "CREATE A", skips " " and runs "INSERT B"; a text
    // without ';' runs once, whole.
    while (start < statements.size()) {
        std::size_t end = statements.find(';', start);
        if (end == std::string::npos)
            end = statements.size();
        const std::string one = statements.substr(start, end - start);
        // Pieces that are only whitespace, such as after a trailing ';', are skipped instead of
        // being sent as empty statements.
        if (one.find_first_not_of(" \t\r\n") != std::string::npos)
            stmt->execute(one);
        start = end + 1;
    }
}

void exec_one(const std::string& statement) {
    auto con = admin_connection();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    stmt->execute(statement);
}

// The schema is set so unqualified table names in `query` resolve; only column 1 of each row is
// read, and NULL becomes "<null>" so it stays apart from an empty string.
std::vector<std::string> column(const std::string& schema, const std::string& query) {
    auto con = admin_connection();
    con->setSchema(schema);
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    std::unique_ptr<sql::ResultSet> rs(stmt->executeQuery(query));
    std::vector<std::string> out;
    while (rs->next()) out.push_back(rs->isNull(1) ? "<null>" : rs->getString(1).asStdString());
    return out;
}

#ifdef _WIN32
// Under Wine the MariaDB client is not at hand: the script's statements are
// sent one by one, with its DELIMITER lines obeyed as the client obeys them.
void reload_schema() {
    auto con = admin_connection();
    std::unique_ptr<sql::Statement> stmt(con->createStatement());
    std::ifstream in(PELMORA_FIXTURES_DIR "/pos_schema.sql", std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read pos_schema.sql");
    std::string delimiter = ";", statement, line;
    while (std::getline(in, line)) {
        // Strips the '\r' of CRLF lines, so a delimiter at a line's end still matches.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A DELIMITER line changes the terminator for the lines after it and is never sent itself.
        if (line.rfind("DELIMITER ", 0) == 0) {
            delimiter = line.substr(10);
            continue;
        }
        // Comment and blank lines are dropped only between statements; inside one they stay in its
        // text.
        if (statement.empty() && (line.rfind("--", 0) == 0 || line.empty()))
            continue;
        statement += line + "\n";
        const auto end = statement.find_last_not_of(" \t\n");
        // A statement ends when its last non-blank characters are the delimiter: with "$$",
        // "END$$\n" sends everything before the "$$".
        if (end != std::string::npos && end + 1 >= delimiter.size() &&
            statement.compare(end + 1 - delimiter.size(), delimiter.size(), delimiter) == 0) {
            stmt->execute(statement.substr(0, end + 1 - delimiter.size()));
            statement.clear();
        }
    }
    // A last statement lacking its delimiter still runs.
    if (statement.find_first_not_of(" \t\n") != std::string::npos)
        stmt->execute(statement);
}

int closed_port() {
    // Bind an ephemeral port, note it, close it: nothing listens there afterwards.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialised, so sin_port is 0 and bind lets the system pick a free ephemeral port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(fd);
    return ntohs(addr.sin_port);
}
#else
void reload_schema() {
    const Server s = server();
    const std::string cmd = "mariadb --protocol=TCP -h " + s.host + " -P " +
                            std::to_string(s.port) +
                            " -uroot < " PELMORA_FIXTURES_DIR "/pos_schema.sql";
    // The password goes through the environment, never the command line.
    ::setenv("MYSQL_PWD", s.password.c_str(), 1);
    // Waits for the client to finish; any non-zero result, including a failed shell, is reported
    // as a failed load.
    const int rc = std::system(cmd.c_str());
    ::unsetenv("MYSQL_PWD");
    if (rc != 0)
        throw std::runtime_error("loading the POS schema failed");
}

int closed_port() {
    // Bind an ephemeral port, note it, close it: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}
#endif

void load_one_store(const std::string& apiKey, const std::string& stocks) {
    // Starts from a fresh schema so no earlier test's rows remain.
    reload_schema();
    // All of it goes through exec, so `stocks` and `apiKey` must hold no ';'; `apiKey` must hold
    // no quote either, since it sits between single quotes. SET NAMES comes first so the non-ASCII
    // literals are stored as utf8mb4.
    exec(
        "SET NAMES utf8mb4;"
        "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
        "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,sku) VALUES " +
        stocks +
        ";"
        "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,storeGroupId,"
        "storeId,restName,domain) VALUES ('" +
        apiKey + "','s',880101,5501,1201,'Lezzet Durağı','d')");
}

}  // namespace testdb
