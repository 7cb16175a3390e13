#pragma once

#include <string>
#include <vector>

#include "scenario.h"

// The reply bodies of the platform's API, shaped like the platform's own so
// the bridge's text scanner finds what it looks for.
namespace sim {

std::string ok_reply();
std::string error_reply(const std::string& message);
std::string pending_reply(const Store& store, const std::vector<const Order*>& orders);
std::string detail_reply(const Store& store);
std::string summary_reply(const Order& order);
std::string menu_reply(const Store& store);

}  // namespace sim
