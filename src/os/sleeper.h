#pragma once

namespace os {

// Pauses of the polling cycle. The real one sleeps; tests pass one that
// records the pauses and returns at once.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleep_ms(int ms) = 0;

    // The one that really sleeps.
    static Sleeper& real();
};

}  // namespace os
