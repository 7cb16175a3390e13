#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Tickets this bridge printed, with the claim they were printed under, kept
// until their state is surely recorded: a ticket printed while the database
// was away is recorded later instead of printed twice. A ticket older than the
// retry window is never printed again anyway, so entries older than it go,
// and at most kLimit are kept (the oldest go first): a bridge that runs for
// months holds no more than a few hours' worth. Shared by the engines of one
// bridge, each on its own thread.
class PrintedTickets {
  public:
    static constexpr std::size_t kLimit = 4096;

    explicit PrintedTickets(std::int64_t keepSeconds = 2 * 3600) : keep_(keepSeconds) {}

    struct Printed {
        std::string owner;  // the claim it was printed under
        int job = 0;        // the print system's job; 0 none
        std::int64_t at = 0;
    };

    void insert(std::int64_t id, const std::string& owner, int job, std::int64_t now) {
        std::lock_guard lock(mutex_);
        ++successes_;
        prune(now);
        owners_[id] = Printed{owner, job, now};
        order_.push_back({now, id});
        while (order_.size() > kLimit) drop_oldest();
    }
    // How it was printed; nullopt when not printed in this run.
    std::optional<Printed> find(std::int64_t id, std::int64_t now) {
        std::lock_guard lock(mutex_);
        prune(now);
        const auto it = owners_.find(id);
        if (it == owners_.end())
            return std::nullopt;
        return it->second;
    }
    void erase(std::int64_t id) {
        std::lock_guard lock(mutex_);
        owners_.erase(id);  // its place in order_ goes when it is the oldest
    }
    // Grows with every ticket printed: a change says the printer took a job
    // since the caller last looked.
    std::uint64_t successes() const {
        std::lock_guard lock(mutex_);
        return successes_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return owners_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        owners_.clear();
        order_.clear();
    }

  private:
    struct Entry {
        std::int64_t at;
        std::int64_t id;
    };
    void prune(std::int64_t now) {
        while (!order_.empty() && order_.front().at < now - keep_) drop_oldest();
    }
    void drop_oldest() {
        // An id printed again since has a later entry of its own.
        const auto it = owners_.find(order_.front().id);
        if (it != owners_.end() && it->second.at == order_.front().at)
            owners_.erase(it);
        order_.pop_front();
    }

    mutable std::mutex mutex_;
    std::uint64_t successes_ = 0;
    std::int64_t keep_;
    std::map<std::int64_t, Printed> owners_;
    std::deque<Entry> order_;
};
