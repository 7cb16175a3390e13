// The order summary parse and the status vocabulary over any reply text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/engine.h"
#include "orders/order_class.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Only these status codes, -1 included, pass the checks below.
bool known_code(int code) {
    switch (code) {
        case -1:
        case 1025:
        case 1030:
        case 1050:
        case 1075:
        case 1100:
        case 1110:
        case 1225:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HTTP_ENGINE engine;  // never initialised: the parse needs no database

    FuzzedDataProvider in(data, size);
    ORDER_CLASS order;
    order.orderId = in.ConsumeIntegral<std::uint32_t>();
    // The starting status is random, so it may already be a known code or any other integer.
    order.orderStatus = in.ConsumeIntegral<std::int32_t>();
    order.summaryReply = in.ConsumeRemainingBytesAsString();
    const std::int32_t before = order.orderStatus;

    const int result = engine.Parse_and_Process_SUMMARIZED_STAT(order);
    // Results run from -2 to 1; only 1 may change the status, and then to a known code different
    // from the start; any other result must leave it unchanged.
    check(result >= -2 && result <= 1);
    check(result == 1 ? known_code(order.orderStatus) && order.orderStatus != before
                      : order.orderStatus == before);
    // Determine_STATUS must map any reply text into the same vocabulary.
    check(known_code(engine.Determine_STATUS(order.summaryReply)));
    return 0;
}
