#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/install_settings.h"

// The private MariaDB server the test command starts (scripts/test.sh). Its
// address, port and root password arrive in PELMORA_TEST_DB_* variables.
namespace testdb {

struct Server {
    std::string host;
    int port = 0;
    std::string password;  // root's real password
};

// The server of this test run; fails the calling test when there is none.
Server server();

// Installation settings that reach the test server with the right password,
// and the settings store pointed at its address.
os::InstallSettings settings();

// Runs administrative statements as root, one after another (';'-separated).
void exec(const std::string& statements);

// Runs one statement as root, ';' inside it and all (triggers, procedures).
void exec_one(const std::string& statement);

// The first column of every row of a query, as text (NULL as "<null>").
std::vector<std::string> column(const std::string& schema, const std::string& query);

// Reloads the whole POS schema from the fixture (all data goes).
void reload_schema();

// A fresh POS schema with the city, the given stock rows (VALUES tuples of
// stcode,stname,unit,sellp1,sku) and store 1201 "Lezzet Durağı" whose API key
// is `apiKey`: the one-store POS most intake tests start from.
inline constexpr const char* kAdanaKebap = "(5001,'Adana Kebap','Porsiyon',180,'700101')";
void load_one_store(const std::string& apiKey, const std::string& stocks = kAdanaKebap);

// A loopback port nothing listens on.
int closed_port();

}  // namespace testdb
