/*
 * Checks ORDER_CLASS on its own, with no parsing or engine: default construction, the two reset
 * levels, the button rectangle setters and copying. Each test starts from either a default order
 * or filled_order(), whose fields all differ from their defaults. Each test then checks field by
 * field which values a call clears and which it leaves alone.
 */
#include "orders/order_class.h"

#include <gtest/gtest.h>

namespace {

// The rectangle a new order starts with and Reset_RECT or Reset restore, with all four coordinates
// at -100.
const RECTX kOffBoard{-100, -100, -100, -100};

// Every field gets a non-default value so the reset tests can tell cleared fields from kept ones.
// Both vectors are sized to 3 and 5, so a reset that clears them would show up as a size change.
ORDER_CLASS filled_order() {
    ORDER_CLASS order;
    order.recv_time = "14.12.2024 12:00:00";
    order.rcOrder.set(1, 2, 3, 4);
    order.transid = 1410065908;
    order.telsipid = 7;
    order.orderId = 4711;
    order.strOrderJson = "{}";
    order.strProducts = "[]";
    order.VcProductStrings = {"{}"};
    order.VcItems.resize(3);
    order.VcItems[2].sku = "700310";
    order.VcItemDetails.resize(5);
    order.VcItemDetails[4].urunnot = "note";
    order.client.carikod = 12;
    order.client.userId = 99;
    order.client.baslik = "Ali Er";
    order.client.FullName = "Ali";
    order.client.wFullName = u"Ali";
    order.client.address = "Moda";
    order.MARKED = true;
    order.id = 98765432;
    order.storeId = 1201;
    order.xApikey = "key";
    order.orderNote = "not";
    order.order_desc = "desc";
    order.createdAt = 1733140123;
    order.orderStatus = 1050;
    order.ringDoorbell = true;
    order.paymentMethod = u"Nakit";
    order.paymentType = "CASH";
    order.courierName = "Kurye";
    order.uTotalPrice = 287.5f;
    order.strOps.VcLines = {u"line"};
    return order;
}

TEST(OrderClass, StartsEmptyAndOffTheBoard) {
    const ORDER_CLASS order;
    EXPECT_EQ(order.rcOrder, kOffBoard);
    EXPECT_EQ(order.rcStatusButton, kOffBoard);
    EXPECT_EQ(order.rcRejectButton, kOffBoard);
    EXPECT_EQ(order.rcDetailsButton, kOffBoard);
    EXPECT_EQ(order.orderStatus, 0);
    EXPECT_TRUE(order.VcItems.empty());
    const ITEMDETAIL detail;
    EXPECT_TRUE(detail.sku.empty() && detail.unit.empty() && detail.wUrunnot.empty());
}

// Reset clears identity, JSON, client and payment fields and moves rcOrder off the board. It keeps
// recv_time, client.baslik and the sizes of VcItems and VcItemDetails, which are checked in the
// second block.
TEST(OrderClass, ResetKeepsTheTimeTheLinesAndTheAccountTitle) {
    ORDER_CLASS order = filled_order();
    order.Reset();
    EXPECT_EQ(order.rcOrder, kOffBoard);
    EXPECT_EQ(order.transid, 0);
    EXPECT_EQ(order.orderId, 0u);
    EXPECT_TRUE(order.strOrderJson.empty());
    EXPECT_TRUE(order.strProducts.empty());
    EXPECT_TRUE(order.VcProductStrings.empty());
    EXPECT_EQ(order.client.carikod, 0u);
    EXPECT_EQ(order.client.userId, 0);
    EXPECT_TRUE(order.client.FullName.empty());
    EXPECT_TRUE(order.client.wFullName.empty());
    EXPECT_FALSE(order.MARKED);
    EXPECT_EQ(order.id, 0);
    EXPECT_TRUE(order.xApikey.empty());
    EXPECT_TRUE(order.paymentMethod.empty());
    EXPECT_FALSE(order.ringDoorbell);
    EXPECT_EQ(order.uTotalPrice, 0.0f);

    EXPECT_EQ(order.recv_time, "14.12.2024 12:00:00");
    EXPECT_EQ(order.VcItems.size(), 3u);
    EXPECT_EQ(order.VcItemDetails.size(), 5u);
    EXPECT_EQ(order.client.baslik, "Ali Er");
}

// Reset_Buffers is narrower than Reset. Identity fields (orderId, id, xApikey, carikod), the wide
// name, ringDoorbell, paymentMethod and rcOrder survive it.
TEST(OrderClass, ResetBuffersEmptiesOnlyWhatTheReadBackRefills) {
    ORDER_CLASS order = filled_order();
    order.Reset_Buffers();
    EXPECT_EQ(order.transid, 0);
    EXPECT_EQ(order.telsipid, 0u);
    EXPECT_EQ(order.storeId, 0);
    EXPECT_EQ(order.client.userId, 0);
    EXPECT_TRUE(order.client.FullName.empty());
    EXPECT_TRUE(order.client.address.empty());
    EXPECT_TRUE(order.order_desc.empty());
    EXPECT_TRUE(order.orderNote.empty());
    EXPECT_TRUE(order.paymentType.empty());
    EXPECT_TRUE(order.courierName.empty());
    EXPECT_EQ(order.createdAt, 0);
    EXPECT_EQ(order.orderStatus, 0);
    EXPECT_EQ(order.uTotalPrice, 0.0f);

    EXPECT_EQ(order.orderId, 4711u);
    EXPECT_EQ(order.id, 98765432);
    EXPECT_EQ(order.xApikey, "key");
    EXPECT_EQ(order.client.carikod, 12u);
    EXPECT_EQ(order.client.wFullName, u"Ali");
    EXPECT_TRUE(order.ringDoorbell);
    EXPECT_EQ(order.paymentMethod, u"Nakit");
    EXPECT_EQ(order.rcOrder, (RECTX{1, 2, 3, 4}));
}

// Status and reject buttons are 120 by 20, so 302,40 gives 422,60. The details button is 27 wide,
// so 560,40 gives 587,60.
TEST(OrderClass, ButtonRectangles) {
    ORDER_CLASS order;
    order.Set_STATUS_Button(302, 40);
    order.Set_REJECT_Button(430, 40);
    order.Set_Details_Button(560, 40);
    EXPECT_EQ(order.rcStatusButton, (RECTX{302, 40, 422, 60}));
    EXPECT_EQ(order.rcRejectButton, (RECTX{430, 40, 550, 60}));
    EXPECT_EQ(order.rcDetailsButton, (RECTX{560, 40, 587, 60}));
    order.Reset_RECT();
    EXPECT_EQ(order.rcStatusButton, kOffBoard);
    EXPECT_EQ(order.rcDetailsButton, kOffBoard);
}

// Copy construction and assignment are both checked against later changes to the original's
// vectors, nested client, strings and strOps lines. This shows neither shares storage with the
// source.
TEST(OrderClass, CopiesAreIndependent) {
    ORDER_CLASS original = filled_order();
    ORDER_CLASS copy = original;
    ORDER_CLASS assigned;
    assigned = original;
    original.VcItems[2].sku = "changed";
    original.VcItemDetails[4].urunnot = "changed";
    original.VcItemDetails.pop_back();
    original.client.baslik = "changed";
    original.recv_time = "changed";
    original.strOps.VcLines.clear();
    for (const ORDER_CLASS* o : {&copy, &assigned}) {
        ASSERT_EQ(o->VcItems.size(), 3u);
        EXPECT_EQ(o->VcItems[2].sku, "700310");
        ASSERT_EQ(o->VcItemDetails.size(), 5u);
        EXPECT_EQ(o->VcItemDetails[4].urunnot, "note");
        EXPECT_EQ(o->client.baslik, "Ali Er");
        EXPECT_EQ(o->recv_time, "14.12.2024 12:00:00");
        EXPECT_EQ(o->strOps.VcLines, std::vector<std::u16string>{u"line"});
        EXPECT_EQ(o->rcOrder, (RECTX{1, 2, 3, 4}));
        EXPECT_EQ(o->uTotalPrice, 287.5f);
    }
}

}  // namespace
