#pragma once

#include <cstdint>

#include "orders/order_class.h"

// The platform's id of an order, read from its text the way the existence
// checks read it (before the order is parsed).
inline std::int64_t platform_order_id(const ORDER_CLASS& order) {
    return order.strOps.Get_INT64(',', 20, order.strOrderJson, "\"id\"");
}
