#pragma once

#include <cstdint>
#include <string>

// Clock readings and the time texts the bridge shows and stores. Every text
// is in the machine's local time zone.
class ZAMAN {
  public:
    ZAMAN() { Reset(); }

    // Texts of the last results (the fixed buffers of 40, 40 and 20 bytes hold
    // at most 31, 10 and 8 characters here).
    std::string szConverted;
    std::string recv_time;  // free for the owner; orders keep their receive time here
    std::string szDate;     // dd.mm.yyyy of the last clock reading
    std::string szTime;     // HH:MM:SS of the last clock reading

    // Reads the clock: "dd.mm.yyyy HH:MM:SS"; refreshes szDate and szTime.
    std::string GET_SYS_TIME();

    // "yyyy-mm-dd HH:MM:SS" (ticket), kept in szConverted.
    std::string From_UNIXTIME_to_SQLTIME(std::int64_t unixtime);

    // "dd.mm  HH:MM:SS" with two blanks (order card), kept in szConverted.
    std::string From_UNIXTIME_to_SQLTIME_EX(std::int64_t unixtime);

    void Reset();

    // The same readings for a given moment; GET_SYS_TIME uses the clock.
    std::string set_from(std::int64_t unixtime);
};
