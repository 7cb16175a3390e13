#pragma once

#include <atomic>
#include <cassert>
#include <thread>

// Debug builds check that an engine's connections are used by one thread at a
// time: the database and libcurl handles behind them are not thread-safe, and
// each engine belongs to one thread. Nested use on the same thread is fine.
// Release builds keep nothing.
class SingleUser {
  public:
    SingleUser() = default;
    // A copy is a new object, used by nobody yet.
    SingleUser(const SingleUser&) {}
    SingleUser& operator=(const SingleUser&) { return *this; }

    class Scope {
      public:
        explicit Scope([[maybe_unused]] const SingleUser& user)
#ifndef NDEBUG
            : user_(user) {
            std::thread::id nobody;
            const std::thread::id me = std::this_thread::get_id();
            if (!user_.owner_.compare_exchange_strong(nobody, me))
                assert(nobody == me && "an engine is used by two threads at once");
            ++user_.depth_;
        }
        ~Scope() {
            if (--user_.depth_ == 0)
                user_.owner_.store(std::thread::id());
        }

      private:
        const SingleUser& user_;
#else
        {
        }
#endif
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

  private:
#ifndef NDEBUG
    mutable std::atomic<std::thread::id> owner_{};
    mutable int depth_ = 0;  // only its owner touches it
#endif
};
