// The floor's prices, measured on the same server: a bare connect plus one
// statement, and one statement on an open connection.
#pragma once

#include <algorithm>

#include "app/engine.h"
#include "round_trips.h"

namespace sql {
class Statement;
}

namespace importbench {

struct FloorCosts {
    double connectSelect = 0;         // s: SQL_VARIABLES::connect() + SELECT 1 + close
    double select1 = 0;               // s: SELECT 1 on an open connection
    double commit = 0;                // s: COMMIT after a one-row write, on an open connection
    double statementsPerConnect = 0;  // round trips of one connect + SELECT 1 besides the handshake

    // Every connection at the price of connect + SELECT 1; every commit (a
    // COMMIT, or a write in autocommit: one round trip and a log flush) at
    // the price of a COMMIT after a write; every other statement beyond what
    // the connections already hold at the price of a SELECT 1 on an open
    // connection.
    double floor(const RoundTrips& t) const {
        return t.connections * connectSelect + plain(t) * select1 + t.commits * commit;
    }
    double further(const RoundTrips& t) const {
        return std::max(0.0, t.statements - t.connections * statementsPerConnect);
    }
    // The statements that are no commit.
    double plain(const RoundTrips& t) const { return std::max(0.0, further(t) - t.commits); }
};

void connect_select1(const SQL_VARIABLES& sqlObj);
void select1(sql::Statement& stmt);
// The commit's price: a one-row write in a table of its own (outside the POS
// schemas), then COMMIT; only the COMMIT is timed. Seconds per commit.
double time_commits(const SQL_VARIABLES& sqlObj, int commits);
// Round trips of one connect + SELECT 1, as the server counts them.
double statements_per_connect(const SQL_VARIABLES& sqlObj);

// Accumulates samples of the floor's two prices.
class FloorSampler {
  public:
    explicit FloorSampler(const SQL_VARIABLES& sqlObj) : sqlObj_(sqlObj) {
        costs_.statementsPerConnect = statements_per_connect(sqlObj_);
    }

    void sample(int connects, int selects, int commits = kSampleCommits);

    FloorCosts costs() const {
        FloorCosts c = costs_;
        c.connectSelect = connectTime_ / connects_;
        c.select1 = selectTime_ / selects_;
        c.commit = commits_ ? commitTime_ / commits_ : 0;
        return c;
    }

    static constexpr int kSampleCommits = 20;

  private:
    const SQL_VARIABLES& sqlObj_;
    FloorCosts costs_;
    double connectTime_ = 0, selectTime_ = 0, commitTime_ = 0;
    int connects_ = 0, selects_ = 0, commits_ = 0;
};

// Per poll: 20 connects, 60 statements and 20 commits, about as many as the
// poll's import makes.
constexpr int kSampleConnects = 20;
constexpr int kSampleSelects = 60;

}  // namespace importbench
