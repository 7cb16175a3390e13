#pragma once

#include <cstdint>
#include <string>

// How the platform answered a store's last pending-orders poll. The worker
// keeps one per store (keyed by store id) under the engine's board lock, and
// the board draws it in its header strip. A store is "working" while its
// last poll got a usable reply.
struct StoreHealth {
    enum class Failure {
        None,
        Connection,   // no answer at all: refused, unreachable, reset, timed out
        Certificate,  // the platform's certificate did not verify
        HttpStatus,   // an answer with a status other than 2xx
        KeyRefused,   // the platform could not decrypt the envelope, or refused the API key
        BadReply,     // 2xx, but not a pending-orders reply
    };

    std::int64_t storeId = 0;
    std::string storeName;          // UTF-8, as on the board
    std::int64_t lastSuccess = 0;   // seconds since 1970 of the last good poll; 0 never
    std::int64_t failingSince = 0;  // seconds since 1970; 0 while working
    Failure failure = Failure::None;
    std::string reason;  // short words for the board: "HTTP 500", "certificate refused", ...
    std::string detail;  // libcurl's error text, or the platform's message

    bool failing() const { return failure != Failure::None; }
};
