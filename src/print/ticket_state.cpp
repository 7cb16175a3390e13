// No ticket lost, none printed twice: each imported order's ticket state sits
// in its outbox row ("to print" from the import's transaction on). A ticket
// the spooler refused, or one a stop left unprinted, is printed again while
// the kitchen can still use it; one the spooler took is never printed again
// automatically.
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstdio>
#include <memory>

#include "app/engine.h"
#include "db/query.h"
#include "platform/order_status.h"

namespace {

// clang-format off
constexpr db::Reaction kRecordTicket  {"oturum", db::BoxOwner::NoBox, "RECORD_TICKET",   0, -1, 0};
constexpr db::Reaction kWaitingTickets{"oturum", db::BoxOwner::NoBox, "WAITING_TICKETS", 0, -1, 0};
// clang-format on

constexpr std::size_t kFailureTextLimit = 255;

// Tickets still worth printing: not printed, imported lately, order not final.
std::string waiting_condition() {
    return "o.ticketState<>" + std::to_string(HTTP_ENGINE::kTicketDone) +
           " AND o.importedAt >= NOW() - INTERVAL " +
           std::to_string(HTTP_ENGINE::kTicketRetryHours) +
           " HOUR AND NOT EXISTS (SELECT 1 FROM z_velnar v WHERE v.orderId=o.orderId AND "
           "v.orderStatus >= " +
           std::to_string(order_status::kFirstFinal) + ")";
}

struct WaitingTicket {
    HTTP_ENGINE::OutboxClaim seen;
    std::string claim;   // who took it last
    bool stale = false;  // taken so long ago that its bridge is presumed gone
    std::int64_t id = 0;
    std::int64_t storeId = 0;
    std::int64_t transid = 0;
    std::uint32_t posOrderNo = 0;
    std::uint32_t telsipid = 0;
    std::string json;
};

}  // namespace

void HTTP_ENGINE::record_ticket(std::int64_t platformOrderId, int result) {
    const bool printed = result == kTicketPrinted;
    if (printed)
        ticketsPrintedThisRun.insert(platformOrderId);
    // In the pipeline's transaction when it records the approval with it.
    db::run(
        sqlObj, hWindow, kRecordTicket,
        [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
                "UPDATE z_velnar_outbox SET ticketState=?, ticketAttempts=ticketAttempts+1,"
                " ticketFailure=?, printedAt=IF(?, NOW(), printedAt) WHERE orderId=?"
                " AND ticketState=? AND ticketClaim=?"));
            ps->setInt(1, printed ? kTicketDone : kTicketFailed);
            ps->setString(2,
                          printed ? std::string() : lastPrintFailure.substr(0, kFailureTextLimit));
            ps->setBoolean(3, printed);
            ps->setInt64(4, platformOrderId);
            // Only the claim's owner records what became of it.
            ps->setInt(5, kTicketPrinting);
            ps->setString(6, claimOwner);
            ps->executeUpdate();
            return 0;
        },
        {}, {}, importTx);
    if (!printed) {
        const std::string line = "ticket of order " + std::to_string(platformOrderId) +
                                 " not printed (" + std::to_string(result) +
                                 "): " + lastPrintFailure;
        std::fprintf(stderr, "pelmoravelnar: %s\n", line.c_str());
        fileObj.Write_File_APPEND_With_TIMESTAMP(fileObj.trace_path("tickets.txt"), line);
    }
}

void HTTP_ENGINE::print_and_record_ticket(ORDER_CLASS& order) {
    // Just imported: the row is as the import wrote it, unless another
    // bridge took it meanwhile.
    if (!takes_orders() || !claim_ticket(order.id, OutboxClaim{kTicketToPrint, 0}))
        return;
    const int result = PRINT_ORDER(order, 0);
    record_ticket(order.id, result);
    if (result != kTicketPrinted)
        count_waiting_tickets();
}

int HTTP_ENGINE::print_waiting_tickets() {
    std::vector<WaitingTicket> waiting;
    const int read = db::run(sqlObj, hWindow, kWaitingTickets, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT o.orderId,o.storeId,o.transid,o.posOrderNo,o.telsipid,o.orderJson,"
            "o.ticketState,o.ticketClaims,o.ticketClaim,o.ticketClaimedAt < NOW() - INTERVAL " +
            std::to_string(kStaleClaimSeconds) + " SECOND FROM z_velnar_outbox o WHERE " +
            waiting_condition() + " ORDER BY o.importedAt, o.orderId"));
        while (rs->next()) {
            WaitingTicket t;
            t.id = rs->getInt64(1);
            t.storeId = rs->getInt64(2);
            t.transid = rs->getInt64(3);
            t.posOrderNo = rs->getUInt(4);
            t.telsipid = rs->getUInt(5);
            t.json = rs->getString(6).asStdString();
            t.seen = OutboxClaim{rs->getInt(7), rs->getInt(8)};
            t.claim = rs->getString(9).asStdString();
            t.stale = rs->getBoolean(10);
            waiting.push_back(std::move(t));
        }
        return 0;
    });
    if (read == -1)
        return 0;
    int printed = 0;
    for (const WaitingTicket& t : waiting) {
        if (!takes_orders())
            break;
        // Printed in this run but not recorded (the database was away then):
        // record it now rather than print it twice.
        if (ticketsPrintedThisRun.contains(t.id)) {
            record_ticket(t.id, kTicketPrinted);
            continue;
        }
        // Being printed by another bridge that is still about: its ticket.
        if (t.seen.state == kTicketPrinting && t.claim != claimOwner && !t.stale)
            continue;
        if (!claim_ticket(t.id, t.seen))
            continue;  // another bridge took it since it was read
        // The same ticket the pipeline printed: the order's text parsed again
        // under its POS numbers, its lines read back from the POS tables.
        ORDER_CLASS order;
        order.Reset();
        order.strOrderJson = t.json;
        order.storeId = t.storeId;
        order.transid = t.transid;
        order.orderId = t.posOrderNo;
        order.telsipid = t.telsipid;
        order.Parse_Order();
        order.id = t.id;
        Read_Order_Items(order);
        Read_Order_Item_Details(order);
        GET_SET_ITEM_STOCK_INFO(order.VcItems);
        GET_SET_ITEM_OPTION_STOCK_INFO(order.VcItemDetails);
        const int result = print_ticket(order, 0, false);
        record_ticket(t.id, result);
        printed += result == kTicketPrinted;
    }
    count_waiting_tickets();
    return printed;
}

void HTTP_ENGINE::count_waiting_tickets() {
    int count = 0;
    const int read = db::run(sqlObj, hWindow, kWaitingTickets, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT COUNT(*) FROM z_velnar_outbox o WHERE " + waiting_condition()));
        count = rs->next() ? rs->getInt(1) : 0;
        return 0;
    });
    if (read == -1)
        return;  // the last count stands
    std::lock_guard lock(boardMutex);
    ticketsNotPrinted = count;
}
