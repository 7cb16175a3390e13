/*
 * Returns orders, their clients and item details to empty values and places the order's button
 * rectangles; Reset clears the order together with its client and rectangles, while Reset_Buffers
 * clears only the mirror fields a reload fills.
 */
#include "orders/order_class.h"

void CLIENT::Reset() {
    carikod = 0;
    userId = 0;
    phoneNumber.clear();
    telNo = 0;
    FullName.clear();
    wFullName.clear();
    address.clear();
    addressDirection.clear();
    wAddress.clear();
    wAddressDirection.clear();
}

void ITEMDETAIL::Reset() {
    orderid = 0;
    itemId = 0;
    itemIdx = 0;
    sku.clear();
    stcode = 0;
    stkcd = 0;
    mik = 0;
    prc = 0;
    tutar = 0;
    urunnot.clear();
    wUrunnot.clear();
    wStockName.clear();
    unit.clear();
}

void ORDER_CLASS::Reset() {
    Reset_RECT();
    transid = 0;
    telsipid = 0;
    orderId = 0;
    strOrderJson.clear();
    description.clear();
    strProducts.clear();
    summaryReply.clear();
    VcProductStrings.clear();
    client.Reset();
    MARKED = false;
    id = 0;
    storeId = 0;
    xApikey.clear();
    storeName.clear();
    order_desc.clear();
    orderNote.clear();
    createdAt = 0;
    orderStatus = 0;
    contactlessDelivery = false;
    ringDoorbell = false;
    saveGreen = false;
    paymentMethod.clear();
    paymentType.clear();
    deliveryProvider.clear();
    courierName.clear();
    uTotalPrice = 0;
    uDiscountedPrice = 0;
}

// orderId, id, xApikey, storeName, the product texts, the rectangles and the rest of the client
// stay, so a reload by orderId keeps what the mirror row does not carry.
void ORDER_CLASS::Reset_Buffers() {
    transid = 0;
    telsipid = 0;
    storeId = 0;
    client.userId = 0;
    client.FullName.clear();
    order_desc.clear();
    orderNote.clear();
    uTotalPrice = 0;
    uDiscountedPrice = 0;
    paymentType.clear();
    createdAt = 0;
    orderStatus = 0;
    client.telNo = 0;
    client.address.clear();
    client.addressDirection.clear();
    deliveryProvider.clear();
    courierName.clear();
}

void ORDER_CLASS::Reset_RECT() {
    rcOrder.unset();
    rcStatusButton.unset();
    rcRejectButton.unset();
    rcDetailsButton.unset();
}

// The status and reject buttons span 120 by 20 from the given top-left corner.
void ORDER_CLASS::Set_STATUS_Button(std::int32_t left, std::int32_t top) {
    rcStatusButton.set(left, top, left + 120, top + 20);
}

void ORDER_CLASS::Set_REJECT_Button(std::int32_t left, std::int32_t top) {
    rcRejectButton.set(left, top, left + 120, top + 20);
}

// The details button is 27 wide and the same 20 high.
void ORDER_CLASS::Set_Details_Button(std::int32_t left, std::int32_t top) {
    rcDetailsButton.set(left, top, left + 27, top + 20);
}
