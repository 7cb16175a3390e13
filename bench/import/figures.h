// Figures shared with the summary printed after the run
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "floor.h"
#include "round_trips.h"

namespace importbench {

enum Step {
    kPoll,
    kExists,
    kNumbers,
    kParseMatch,
    kProcess,
    kReadBack,
    kTicket,
    kApprove,
    kRecord,
    kStepCount
};
constexpr std::array<const char*, kStepCount> kStepNames = {
    "poll + cut (1/20 poll)", "existence checks",      "three counter draws",
    "parse + match",          "PROCESS_ORDER",         "read-backs",
    "ticket (recorder)",      "APPROVE_ORDER (HTTPS)", "ticket + approval state"};
constexpr bool kDatabaseStep[kStepCount] = {false, true,  true,  false, true,
                                            true,  false, false, true};

struct Figures {
    std::optional<FloorCosts> standalone;  // the two floor benchmarks on their own
    std::optional<double> existsCheck;     // s: IF_ORDER_EXISTS alone
    std::optional<double> counterDraw;     // s: GET_TELSIP_SIRANO alone
    std::optional<double> commitAlone;     // s: COMMIT after a one-row write
    std::optional<double> parseMatchCpu;   // s CPU per order

    struct Import {
        double perOrder = 0;     // s wall
        double cpuPerOrder = 0;  // s CPU of this process
        int polls = 0;
        RoundTrips trips;  // per order
        FloorCosts costs;  // sampled between the polls
    };
    std::map<std::string, Import> imports;

    struct Steps {
        double perOrder = 0;
        std::array<double, kStepCount> wall{};       // s per order
        std::array<double, kStepCount> cpu{};        // s per order
        std::array<RoundTrips, kStepCount> trips{};  // per order
        FloorCosts costs;                            // sampled between the polls

        // The import's database time: the steps that talk to the database,
        // their round trips and their floor.
        double db_time() const {
            double t = 0;
            for (int s = 0; s < kStepCount; ++s)
                if (kDatabaseStep[s])
                    t += wall[s];
            return t;
        }
        RoundTrips db_trips() const {
            RoundTrips t;
            for (int s = 0; s < kStepCount; ++s)
                if (kDatabaseStep[s])
                    t += trips[s];
            return t;
        }
    };
    std::map<std::string, Steps> steps;
    std::optional<double> workerCyclePerOrder;
    // A new customer's import with this many accounts in the POS beforehand.
    std::map<int, Import> newCustomerByAccounts;
};
extern Figures figures;

// The summary of every figure measured, printed after the benchmarks.
void print_summary();

}  // namespace importbench
