#pragma once

#include <cstdint>

// Order status codes as the mirror table and the board keep them.
namespace order_status {

inline constexpr std::int32_t kNew = 0;          // a reset record
inline constexpr std::int32_t kUnknown = -1;     // no status word recognised
inline constexpr std::int32_t kAwaiting = 1000;  // only ever found in the table
inline constexpr std::int32_t kApproved = 1025;
inline constexpr std::int32_t kCollecting = 1030;
inline constexpr std::int32_t kPrepared = 1050;
inline constexpr std::int32_t kDelivery = 1075;
inline constexpr std::int32_t kCompleted = 1100;
inline constexpr std::int32_t kDelivered = 1110;
inline constexpr std::int32_t kRejected = 1225;

// From here on an order is final and no longer synchronised.
inline constexpr std::int32_t kFirstFinal = kCompleted;

}  // namespace order_status
