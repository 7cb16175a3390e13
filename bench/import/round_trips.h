// Round trips, counted by the server

// The server's global counters that tell round trips: connections, and
// Questions, which on this server counts every command a client sends except
// prepares and statement closes: queries, executes, long-data packets and
// quits (checked against the general log: a bare connect + SELECT 1 counts 5,
// the driver's three set-up statements, the SELECT and the quit).
//
// They are read over one connection kept open for the whole program, so a
// reading adds the same to them every time (its own SELECT) and never a
// connection or a quit of its own. A connection's quit reaches the server
// after the client has moved on: a reading waits until the server has
// finished the connections the measured step closed, or their quits would
// land in the next step's figures (that was the source of negative
// statement counts and of absurd ratios for steps without any).
#pragma once

#include <map>
#include <string>

namespace importbench {

using Status = std::map<std::string, long long>;

// A reading of the counters, taken once the server has settled.
Status read_status();

// Round trips between two readings, the readings' own taken off. A round
// trip is a command that waits for the server's answer: a connection (its
// handshake), a query, a prepare, an execute. Long-data packets (the latin5
// texts travel as blobs), statement closes and quits get no answer.
struct RoundTrips {
    double connections = 0;
    double statements = 0;  // commands that wait for an answer, besides the handshake
    double unanswered = 0;  // long data, closes, quits
    // Transactions that wrote and were committed, each a log flush: the
    // server's redo log writes (a read-only statement makes none, an
    // autocommit write or a COMMIT after writes one)
    double commits = 0;
    Status commands;  // Com_* with a difference

    static RoundTrips between(const Status& before, const Status& after);

    RoundTrips& operator+=(const RoundTrips& o) {
        connections += o.connections;
        statements += o.statements;
        unanswered += o.unanswered;
        commits += o.commits;
        for (const auto& [name, value] : o.commands) commands[name] += value;
        return *this;
    }
    RoundTrips per(double n) const {
        RoundTrips r = *this;
        r.connections /= n;
        r.statements /= n;
        r.unanswered /= n;
        r.commits /= n;
        return r;  // commands stay totals; print_commands divides them
    }
};

}  // namespace importbench
