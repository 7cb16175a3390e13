#pragma once

#include <cstdint>
#include <string>

#include "db/query.h"

class SQL_VARIABLES;

namespace db {

// A procedure that leaves one number in a user variable: the call runs with
// execute, then the variable is selected on the same connection. Returns the
// reaction's results; the number read (when a row came) goes to `value`.
int read_output_variable(const SQL_VARIABLES& settings, os::WindowHandle hWindow,
                         const Reaction& reaction, const std::string& call,
                         const std::string& select, std::int64_t& value, bool& got_row);

}  // namespace db
