#include "db/sql_variables.h"

#include <cppconn/connection.h>
#include <cppconn/driver.h>
#include <cppconn/exception.h>
#include <mysql_driver.h>

#include "os/install_settings.h"
#include "os/settings_store.h"

namespace {

sql::Driver* process_driver() {
    // The accessor initialises the client library; start-up calls it on the
    // main thread before any other thread exists, after that it only returns the instance.
    static sql::Driver* driver = sql::mysql::get_driver_instance();
    return driver;
}

}  // namespace

int SQL_VARIABLES::init() {
    return init(os::InstallSettings::load());
}

int SQL_VARIABLES::init(const os::InstallSettings& settings) {
    hostName.clear();
    serverIP.clear();
    password.clear();
    CONNECTION_SUCCESSFUL = false;
    test_attempts_ = 0;
    both_refused_ = false;

    GET_SERVERIP_FROM_REGISTRY();
    hostName = ("tcp://" + serverIP + ":" + std::to_string(settings.DB_PORT)).substr(0, 255);

    password = settings.DB_PASSWORD;
    const int first = Init_SQLDriver();
    if (first != kAccessDenied) {
        // Anything but refused credentials (an unreachable server included)
        // lets the program start; each operation then reports its own error.
        CONNECTION_SUCCESSFUL = true;
        return 0;
    }
    password = settings.DB_FALLBACK_PASSWORD;
    const int second = Init_SQLDriver();
    CONNECTION_SUCCESSFUL = second == 0;
    both_refused_ = second == kAccessDenied;
    return 0;
}

std::string SQL_VARIABLES::refusal_text() const {
    if (!both_refused_)
        return {};
    const std::string address = hostName.substr(hostName.find("://") + 3);
    const std::string where =
        serverIP.empty() ? "localhost" + address + " (no server address in the settings store)"
                         : address;
    return "the database server at " + where + " refused user " + kUser +
           " with both the password (DB_PASSWORD) and the fallback password "
           "(DB_FALLBACK_PASSWORD) of the installation settings";
}

int SQL_VARIABLES::GET_SERVERIP_FROM_REGISTRY() {
    std::string value;
    const int rc = os::read_setting_string("Server", "ipno", kServerIpBuffer, value);
    if (rc == os::kSettingRead)
        serverIP = value;
    return rc;
}

int SQL_VARIABLES::Init_SQLDriver() {
    ++test_attempts_;
    try {
        driver = process_driver();
        connect();
        return 0;
    } catch (const sql::SQLException& e) {
        return e.getErrorCode() != 0 ? e.getErrorCode() : -1;
    }
}

std::unique_ptr<sql::Connection> SQL_VARIABLES::connect() const {
    sql::Driver* d = driver ? driver : process_driver();
    return std::unique_ptr<sql::Connection>(d->connect(hostName, kUser, password));
}

void SQL_VARIABLES::thread_init() const {
    (driver ? driver : process_driver())->threadInit();
}

void SQL_VARIABLES::thread_end() const {
    (driver ? driver : process_driver())->threadEnd();
}
