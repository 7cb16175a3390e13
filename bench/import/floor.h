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
    double statementsPerConnect = 0;  // round trips of one connect + SELECT 1 besides the handshake

    // Every connection at the price of connect + SELECT 1; every statement
    // beyond what those already hold (the driver's set-up and the SELECT) at
    // the price of a SELECT 1 on an open connection.
    double floor(const RoundTrips& t) const {
        return t.connections * connectSelect + further(t) * select1;
    }
    double further(const RoundTrips& t) const {
        return std::max(0.0, t.statements - t.connections * statementsPerConnect);
    }
};

void connect_select1(const SQL_VARIABLES& sqlObj);
void select1(sql::Statement& stmt);
// Round trips of one connect + SELECT 1, as the server counts them.
double statements_per_connect(const SQL_VARIABLES& sqlObj);

// Accumulates samples of the floor's two prices.
class FloorSampler {
  public:
    explicit FloorSampler(const SQL_VARIABLES& sqlObj) : sqlObj_(sqlObj) {
        costs_.statementsPerConnect = statements_per_connect(sqlObj_);
    }

    void sample(int connects, int selects);

    FloorCosts costs() const {
        FloorCosts c = costs_;
        c.connectSelect = connectTime_ / connects_;
        c.select1 = selectTime_ / selects_;
        return c;
    }

  private:
    const SQL_VARIABLES& sqlObj_;
    FloorCosts costs_;
    double connectTime_ = 0, selectTime_ = 0;
    int connects_ = 0, selects_ = 0;
};

// Per poll: 20 connects and 60 statements, about as many as the poll's import makes.
constexpr int kSampleConnects = 20;
constexpr int kSampleSelects = 60;

}  // namespace importbench
