#include "platform/order_status.h"

#include <gtest/gtest.h>

#include <string>

#include "app/engine.h"
#include "orders/order_class.h"

namespace {

TEST(StatusStrings, HoldTheUpperCaseWordsInSlotOrder) {
    HTTP_ENGINE engine;  // the words are there from construction on
    const std::array<std::string, 8> expected = {
        "PREPARED",  "APPROVED",  "REJECTED",   "DELIVERY",
        "COMPLETED", "DELIVERED", "COLLECTING", "COLLECTION_APPROVED",
    };
    EXPECT_EQ(engine.statusStrings, expected);
    engine.statusStrings.fill("");
    EXPECT_EQ(engine.Prep_Status_Strings(), 0);
    EXPECT_EQ(engine.statusStrings, expected);
}

TEST(DetermineStatus, MapsPlatformWordsInAnyCase) {
    struct Case {
        std::string text;
        int code;
    };
    const Case cases[] = {
        {"Approved", 1025},
        {"APPROVED", 1025},
        {"\"Approved\"", 1025},
        {" \"approved\",", 1025},
        {"Collecting", 1030},
        {"Prepared", 1050},
        // Holds APPROVED too, but its own word is searched last.
        {"COLLECTION_APPROVED", 1050},
        {"\"collection_approved\"", 1050},
        {"Delivery", 1075},
        {"Delivered", 1110},
        {"Completed", 1100},
        {"Rejected", 1225},
        // Hits follow the search order, not the order in the text.
        {"REJECTED APPROVED", 1225},
        {"DELIVERED DELIVERY", 1110},
        {"", -1},
        {"WAITING_FOR_APPROVAL", -1},
        {"null,\"storeId\"", -1},
        // Only the first 63 characters are looked at.
        {std::string(55, ' ') + "APPROVED", 1025},
        {std::string(56, ' ') + "APPROVED", -1},
        {"\xc5\x9f approved", 1025},
    };
    HTTP_ENGINE engine;
    for (const auto& c : cases) {
        EXPECT_EQ(engine.Determine_STATUS(c.text), c.code) << c.text;
    }
}

TEST(SummarizedStat, UpdatesTheStatusOfTheSameOrderOnly) {
    struct Case {
        const char* reply;
        std::uint32_t orderId;
        std::int32_t before;
        int result;
        std::int32_t after;
    };
    const Case cases[] = {
        {R"({"data":{"id":4711,"status":"DELIVERY","x":1}})", 4711, 1025, 1, 1075},
        {R"({"data":{"id":"4711","status":"Approved"}})", 4711, 1000, 1, 1025},
        {R"({"data":{"id":4711,"status":"Approved"}})", 4711, 1025, -2, 1025},
        {R"({"data":{"id":4712,"status":"Rejected"}})", 4711, 1025, -1, 1025},
        // An unknown word is a change too.
        {R"({"data":{"id":4711,"status":"ON_HOLD"}})", 4711, 1025, 1, -1},
        {R"({"success":false,"message":"not found"})", 4711, 1025, 0, 1025},
        {"", 4711, 1025, 0, 1025},
        // The reading starts at "data": an earlier id and status do not count.
        {R"({"id":1,"status":"Rejected","data":{"id":4711,"status":"Completed"}})", 4711, 1025, 1,
         1100},
        // An id beyond the signed 32-bit range reads as 2147483647 and never matches.
        {R"({"data":{"id":2147483648,"status":"Completed"}})", 2147483648u, 1025, -1, 1025},
    };
    HTTP_ENGINE engine;
    for (const auto& c : cases) {
        ORDER_CLASS order;
        order.orderId = c.orderId;
        order.orderStatus = c.before;
        order.summaryReply = c.reply;
        EXPECT_EQ(engine.Parse_and_Process_SUMMARIZED_STAT(order), c.result) << c.reply;
        EXPECT_EQ(order.orderStatus, c.after) << c.reply;
    }
}

}  // namespace
