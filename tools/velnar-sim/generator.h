#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "scenario.h"

namespace sim {

class Platform;

// How often new pending orders arrive: a pause drawn evenly from
// [minSeconds, maxSeconds] before each one.
struct Arrivals {
    double minSeconds = 20;
    double maxSeconds = 40;
};

// "20-40" or "30"; seconds, fractions allowed. Empty when the text is not one.
std::optional<Arrivals> parse_arrivals(const std::string& text);

// One pending order for `store`, made of its menu items, from customers with
// Turkish names, addresses and notes. Its JSON has the members and layout of
// the platform's pending orders; the totals add up. The store needs at least
// one menu item.
Order make_order(const Store& store, std::int64_t id, std::int64_t createdAtMs, std::mt19937& rng);

// A platform id that later runs do not repeat: seconds since 2023-11-14 from
// 500,000,000 on, which stays below 2^31 for another fifty years and keeps the
// low 32 bits (all a status change sends) unique.
std::int64_t fresh_order_id(std::int64_t unixSeconds);

// Adds a new pending order to a store with a menu, chosen at random, after
// every pause, until stopped.
class OrderGenerator {
  public:
    OrderGenerator(Platform& platform, const Scenario& scenario, Arrivals arrivals,
                   std::uint32_t seed);
    ~OrderGenerator();  // stops and joins
    OrderGenerator(const OrderGenerator&) = delete;
    OrderGenerator& operator=(const OrderGenerator&) = delete;

    void stop();

  private:
    void run();

    Platform& platform_;
    const Scenario stores_;
    const Arrivals arrivals_;
    std::mt19937 rng_;
    std::int64_t lastId_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The service's state kept in a file, so that approvals and status changes
// outlive a restart. A saver thread writes the file (atomically: a temporary
// file renamed over it) whenever the state changed, and once more when stopped.
class StateFile {
  public:
    // Lays the saved orders and stores' open flags over `scenario`; false (and
    // `error` set) when the file exists but cannot be used. A missing file
    // changes nothing.
    static bool restore(const std::string& path, Scenario& scenario, std::string& error);

    StateFile(Platform& platform, std::string path);
    ~StateFile();  // stops, saving once more
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    void stop();

  private:
    void run();
    void save();

    Platform& platform_;
    const std::string path_;
    std::string written_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sim
