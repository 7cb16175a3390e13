/*
 * Runs a procedure call, then selects the user variable it filled, inside one run() body so both
 * use the same connection.
 */
#include "db/output_variable.h"

#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

namespace db {

int read_output_variable(const SQL_VARIABLES& settings, os::WindowHandle hWindow,
                         const Reaction& reaction, const std::string& call,
                         const std::string& select, std::int64_t& value, bool& got_row) {
    got_row = false;
    return run(settings, hWindow, reaction, [&](Session& s) {
        s.statement.execute(call);
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(select));
        // A NULL or missing row leaves value untouched and got_row false; on success run() returns
        // the body's 0.
        if (rs->next() && !rs->isNull(1)) {
            value = rs->getInt64(1);
            got_row = true;
        }
        return 0;
    });
}

}  // namespace db
