#pragma once

#include <atomic>

namespace os {

// Pauses of the polling cycle. The real one sleeps; tests pass one that
// records the pauses and returns at once.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleep_ms(int ms) = 0;
    // Like sleep_ms, but returns as soon as `stop` is set. Sleepers that
    // return at once anyway need not override it.
    virtual void sleep_until_stop(int ms, const std::atomic<bool>& stop);

    // The one that really sleeps.
    static Sleeper& real();
};

}  // namespace os
