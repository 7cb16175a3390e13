#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class SQL_VARIABLES;

namespace sql {
class Connection;
}

namespace db {

// Several workstations share one POS database; only the bridge holding this
// lease takes orders. The lease is a named lock of the database server, held
// on a connection of its own: the server releases it the moment that
// connection ends, so a killed bridge (its socket closed by the kernel) frees
// it at once. A bridge cut off without a word (network gone, machine off) is
// dropped by the server after kServerIdle of silence on the lock connection,
// while the bridge itself stops trusting its lock kValidFor after the last
// beat the server answered; kValidFor < kServerIdle, so the old holder has
// stopped taking new work before anyone else can take the lock.
class Lease {
  public:
    static constexpr const char* kLockName = "pelmoravelnar.orders";
    static constexpr std::chrono::milliseconds kBeat{1000};
    // How long the holder trusts a beat the server answered.
    static constexpr std::chrono::milliseconds kValidFor{3000};
    // How long a question on the lock connection may wait for its answer.
    static constexpr int kAnswerWithinSeconds = 2;
    // The server ends a lock connection silent this long (its wait_timeout).
    static constexpr int kServerIdleSeconds = 6;
    // A bridge that lost the lock lets the others take it first.
    static constexpr std::chrono::milliseconds kPauseAfterLoss{3000};

    // Who takes orders, as the server's lease row says; `since` in Unix seconds.
    struct Holder {
        std::string workstation;
        std::int64_t since = 0;
        bool ours = false;
    };

    Lease(const SQL_VARIABLES& settings, std::string workstation, std::string lockName = kLockName);
    ~Lease();  // stops the keeper and gives the lock back
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // The keeper: a thread of its own that beats every kBeat.
    void start();
    // Stops the keeper and releases the lock at once (a clean stop hands over
    // without waiting for anyone's time-out).
    void stop();

    // One beat on the calling thread (the keeper's, or a test's instead of
    // start()): keeps the lock alive, or tries to take it, and reads who has it.
    void beat();

    // Whether this bridge holds the lease now: it holds the lock and the
    // server confirmed it less than validFor ago.
    bool held() const;
    // How often this bridge has lost the lease so far: work begun under the
    // lease and met by a loss since is the next holder's.
    std::uint64_t losses() const { return losses_.load(); }
    // Who takes orders; empty when nobody does (as far as the last beat saw).
    std::optional<Holder> holder() const;
    const std::string& workstation() const { return workstation_; }

    // Where the lease's changes are told (standard error and a trace file by
    // the program; tests record them). Called on the beating thread.
    std::function<void(const std::string&)> report;
    // Called on the beating thread after each beat (tests wait on it).
    std::function<void()> after_beat;
    // How long after a loss this bridge leaves the lock to the others (tests
    // that take it back at once shorten it).
    std::chrono::milliseconds pauseAfterLoss = kPauseAfterLoss;
    // How long a beat the server answered is trusted, and how long the
    // server keeps a silent lock connection (set before the first beat).
    // Tests that beat by hand lengthen both: on a slow machine their beats
    // lie further apart than the keeper's ever do.
    std::chrono::milliseconds validFor = kValidFor;
    int serverIdleSeconds = kServerIdleSeconds;

    // The server's id of the lock connection, 0 while there is none (tests
    // kill it to cut this bridge off).
    long lock_connection_id() const { return connectionId_.load(); }

  private:
    void lose(const std::string& why);
    // Releases the lock (when held) and closes the lock connection.
    void give_back();
    void say(const std::string& line);
    bool ensure_connection();
    // GET_LOCK without waiting; true when this bridge has the lease now.
    bool take();
    void read_holder(sql::Connection& connection);

    const SQL_VARIABLES& settings_;
    const std::string workstation_;
    const std::string lockName_;

    std::unique_ptr<sql::Connection> connection_;  // the beating thread's
    std::atomic<long> connectionId_{0};
    std::atomic<std::uint64_t> losses_{0};
    bool holding_ = false;  // the beating thread's view
    std::chrono::steady_clock::time_point retryAfter_{};

    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point confirmedUntil_{};
    bool held_ = false;
    std::optional<Holder> holder_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread keeper_;
};

// This workstation's name as others see it on their boards: the
// installation's WORKSTATION, otherwise the host name.
std::string workstation_name(const std::string& configured);

}  // namespace db
