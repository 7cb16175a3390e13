/*
 * Turns the platform's status words into the numeric codes of order_status and applies a
 * summarized-order reply to an order. Prep_Status_Strings must run first: it fills the engine's
 * eight upper-cased slot strings. Determine_STATUS then looks for those strings in a reply's
 * status text, walking kSearchOrder so that a later match replaces an earlier one.
 */
#include "platform/order_status.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/engine.h"

namespace {

// Slots of statusStrings, in the order they are filled.
enum Slot : std::size_t {
    // Positions must match the word list in prepared_status_strings, which fills slot i from word
    // i.
    kPreparedSlot,
    kApprovedSlot,
    kRejectedSlot,
    kDeliverySlot,
    kCompletedSlot,
    kDeliveredSlot,
    kCollectingSlot,
    kCollectionApprovedSlot,
};

struct StatusWord {
    Slot slot;
    std::int32_t code;
};

// Every hit overwrites the result, so the order matters: COLLECTION_APPROVED
// also holds APPROVED and must come after it.
constexpr StatusWord kSearchOrder[] = {
    {kApprovedSlot, order_status::kApproved},
    {kPreparedSlot, order_status::kPrepared},
    {kRejectedSlot, order_status::kRejected},
    {kDeliverySlot, order_status::kDelivery},
    {kCompletedSlot, order_status::kCompleted},
    {kDeliveredSlot, order_status::kDelivered},
    {kCollectingSlot, order_status::kCollecting},
    {kCollectionApprovedSlot, order_status::kPrepared},
};

// Status texts are compared on their first 63 characters.
constexpr std::size_t kStatusTextLimit = 63;
// Size hint for the summary's id.
constexpr int kIdSize = 12;

// Only a to z are changed and every other byte passes through, so the comparison ignores case for
// ASCII letters alone.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

}  // namespace

std::array<std::string, 8> HTTP_ENGINE::prepared_status_strings() {
    static constexpr std::string_view kWords[] = {
        "Prepared",  "Approved",  "Rejected",   "Delivery",
        "Completed", "Delivered", "Collecting", "COLLECTION_APPROVED",
    };
    std::array<std::string, 8> slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Each word is cut to kStatusSlotChars before upper-casing.
        slots[i] = ascii_upper(kWords[i].substr(0, kStatusSlotChars));
    }
    return slots;
}

int HTTP_ENGINE::Prep_Status_Strings() {
    statusStrings = prepared_status_strings();
    return 0;
}

int HTTP_ENGINE::Determine_STATUS(std::string_view text) const {
    // No match leaves kUnknown. With several matches the last entry in kSearchOrder wins, so
    // whenever the COLLECTION_APPROVED slot matches, the result is kPrepared whatever matched
    // before it.
    const std::string upper = ascii_upper(text.substr(0, kStatusTextLimit));
    std::int32_t result = order_status::kUnknown;
    for (const StatusWord& word : kSearchOrder) {
        if (upper.find(statusStrings[word.slot]) != std::string::npos) {
            result = word.code;
        }
    }
    return result;
}

// Returns 0 when the reply has no data key, -1 when its id belongs to another order, -2 when the
// status is unchanged, and 1 after storing the new status. Both id and status are read from the
// text starting at data.
int HTTP_ENGINE::Parse_and_Process_SUMMARIZED_STAT(ORDER_CLASS& order) {
    const std::string_view reply = order.summaryReply;
    const std::size_t data = reply.find("data");
    if (data == std::string_view::npos) {
        return 0;
    }
    const std::string_view summary = reply.substr(data);
    const std::uint32_t id = strOps.Get_INT32(',', kIdSize, summary, "id");
    const int status = Determine_STATUS(strOps.Get_String_Ex(summary, "status"));
    if (order.orderId != id) {
        return -1;
    }
    if (order.orderStatus == status) {
        return -2;
    }
    order.orderStatus = status;
    return 1;
}
