/*
 * Turns Unix times into local-time texts with strftime and keeps the latest results in ZAMAN's
 * members. GET_SYS_TIME reads the clock and goes through set_from, which fills szDate and szTime;
 * the two SQL-time conversions fill szConverted.
 */
#include "support/zaman.h"

#include <ctime>

namespace {

// Formats a moment in local time. A value the C library cannot break down
// gives an empty text instead of garbage.
std::string format_local(std::int64_t unixtime, const char* format, std::size_t room) {
    const std::time_t t = static_cast<std::time_t>(unixtime);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    std::string out(room, '\0');
    const std::size_t n = std::strftime(out.data(), out.size(), format, &tm);
    // strftime returns 0 when the text and its terminator do not fit the room, so that also gives
    // an empty text; otherwise resize drops the unused zero bytes.
    out.resize(n);
    return out;
}

}  // namespace

void ZAMAN::Reset() {
    szConverted.clear();
    recv_time.clear();
    szDate.clear();
    szTime.clear();
}

std::string ZAMAN::set_from(std::int64_t unixtime) {
    szDate = format_local(unixtime, "%d.%m.%Y", 11);
    szTime = format_local(unixtime, "%H:%M:%S", 20);
    return szDate + " " + szTime;
}

std::string ZAMAN::GET_SYS_TIME() {
    return set_from(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string ZAMAN::From_UNIXTIME_to_SQLTIME(std::int64_t unixtime) {
    szConverted = format_local(unixtime, "%Y-%m-%d %H:%M:%S", 32);
    return szConverted;
}

std::string ZAMAN::From_UNIXTIME_to_SQLTIME_EX(std::int64_t unixtime) {
    szConverted = format_local(unixtime, "%d.%m  %H:%M:%S", 32);
    return szConverted;
}
