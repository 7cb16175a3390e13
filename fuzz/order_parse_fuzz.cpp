// Parsing one order text of any shape: no crash, and every stored text
// within its field's limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "orders/order_class.h"

namespace {

// Traps so that libFuzzer reports a failed property as a crash and keeps the input.
void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ORDER_CLASS order;
    // FuzzedDataProvider takes the integral id from the end of the input; every remaining byte
    // becomes the order text.
    order.orderId = in.ConsumeIntegral<std::uint32_t>();
    order.strOrderJson = in.ConsumeRemainingBytesAsString();
    order.Parse_Order();

    // Limits differ by field: the narrow and wide names share 79, while the address allows 299
    // bytes narrow but 255 units wide.
    check(order.description.size() <= 299 && order.orderNote.size() <= 299);
    check(order.client.FullName.size() <= 79 && order.client.wFullName.size() <= 79);
    check(order.client.address.size() <= 299 && order.client.wAddress.size() <= 255);
    check(order.client.addressDirection.size() <= 299);
    check(order.courierName.size() <= 49);
    check(order.paymentType.size() <= 256 && order.deliveryProvider.size() <= 256);
    // Each item has its own product string, and there is at least one detail for each item.
    check(order.VcItems.size() == order.VcProductStrings.size());
    check(order.VcItemDetails.size() >= order.VcItems.size());
    for (const PELMORA_STOK& item : order.VcItems) {
        check(item.sku.size() <= PELMORA_STOK::kSkuBytes);
    }
    for (const ITEMDETAIL& detail : order.VcItemDetails) {
        check(detail.urunnot.size() <= 511 && detail.wUrunnot.size() <= 255);
        check(detail.sku.size() <= ITEMDETAIL::kSkuBytes);
    }

    // Copies carry the whole record.
    const ORDER_CLASS copy = order;
    check(copy.VcItemDetails.size() == order.VcItemDetails.size());
    return 0;
}
