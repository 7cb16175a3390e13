#pragma once

#include <cstdint>
#include <string>

class SQL_VARIABLES;

namespace db {

// Whether the database server could be reached by the operations made with
// one engine's settings: every statement's outcome files it, the board reads
// it. A refused statement still reached the server; only a connection error
// (the server gone, a lost or refused connection) counts as unreachable.
struct DbHealth {
    std::int64_t failingSince = 0;  // seconds since 1970; 0 while reachable
    std::string reason;             // the client library's words for the last failure

    bool failing() const { return failingSince != 0; }
};

void note_reachable(const SQL_VARIABLES& settings);
void note_unreachable(const SQL_VARIABLES& settings, const std::string& reason);
DbHealth db_health(const SQL_VARIABLES& settings);
// The settings are going away (their address may be used again).
void forget_health(const SQL_VARIABLES& settings);

}  // namespace db
