#include <cppconn/connection.h>
#include <gtest/gtest.h>

#include "db/sql_variables.h"
#include "os/settings_store.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

struct PasswordCase {
    const char* name;
    bool primary_right;
    bool fallback_right;
    bool successful;
    int attempts;
    bool uses_fallback;
};

// The server's root password is the right one; anything else is refused with 1045.
const PasswordCase kPasswordCases[] = {
    {"primary accepted", true, false, true, 1, false},
    {"primary refused, fallback accepted", false, true, true, 2, true},
    {"both refused", false, false, false, 2, true},
};

TEST(ConnectionTest, PrimaryAndFallbackPasswords) {
    const std::string right = testdb::server().password;
    for (const PasswordCase& c : kPasswordCases) {
        SCOPED_TRACE(c.name);
        os::InstallSettings settings = testdb::settings();
        settings.DB_PASSWORD = c.primary_right ? right : "wrong-primary";
        settings.DB_FALLBACK_PASSWORD = c.fallback_right ? right : "wrong-fallback";
        SQL_VARIABLES sqlObj;
        sqlObj.init(settings);
        EXPECT_EQ(sqlObj.CONNECTION_SUCCESSFUL, c.successful);
        EXPECT_EQ(sqlObj.test_attempts(), c.attempts);
        EXPECT_EQ(sqlObj.password,
                  c.uses_fallback ? settings.DB_FALLBACK_PASSWORD : settings.DB_PASSWORD);
        EXPECT_EQ(sqlObj.hostName,
                  "tcp://" + testdb::server().host + ":" + std::to_string(testdb::server().port));
        // Later connections use whichever password the test left behind.
        if (c.successful) {
            EXPECT_NO_THROW(sqlObj.connect());
        }
        // Only refused credentials get the installer's plain line, and it
        // names where and who, never a password.
        const std::string why = sqlObj.refusal_text();
        EXPECT_EQ(why.empty(), c.successful) << why;
        if (!c.successful) {
            const std::string where =
                testdb::server().host + ":" + std::to_string(testdb::server().port);
            EXPECT_NE(why.find("at " + where + " refused user root with both"), std::string::npos)
                << why;
            EXPECT_EQ(why.find("wrong-"), std::string::npos) << why;
        }
    }
}

TEST(ConnectionTest, UnreachableServerIsNoReasonToStop) {
    os::InstallSettings settings = testdb::settings();
    settings.DB_PORT = testdb::closed_port();
    SQL_VARIABLES sqlObj;
    sqlObj.init(settings);
    EXPECT_TRUE(sqlObj.CONNECTION_SUCCESSFUL);
    EXPECT_EQ(sqlObj.test_attempts(), 1);
    EXPECT_EQ(sqlObj.password, settings.DB_PASSWORD);
    EXPECT_EQ(sqlObj.refusal_text(), "");
}

TEST(ConnectionTest, ServerAddressFromTheSettingsStore) {
    os::InstallSettings settings = testdb::settings();
    SQL_VARIABLES sqlObj;
    // 39 characters fit the value buffer; 40 do not and count as unreadable.
    const std::string fits(39, 'h');
    os::write_setting_string("Server", "ipno", fits);
    EXPECT_EQ(sqlObj.GET_SERVERIP_FROM_REGISTRY(), 0);
    EXPECT_EQ(sqlObj.serverIP, fits);

    os::write_setting_string("Server", "ipno", std::string(40, 'h'));
    SQL_VARIABLES tooLong;
    EXPECT_EQ(tooLong.GET_SERVERIP_FROM_REGISTRY(), -1);
    EXPECT_EQ(tooLong.serverIP, "");
    tooLong.init(settings);
    EXPECT_EQ(tooLong.hostName, "tcp://:" + std::to_string(settings.DB_PORT));
    EXPECT_TRUE(tooLong.CONNECTION_SUCCESSFUL);  // not a refusal of the credentials

    testdb::settings();  // the store points at the test server again
}

}  // namespace
