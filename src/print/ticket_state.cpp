// No ticket lost, none printed twice: each imported order's ticket state sits
// in its outbox row ("to print" from the import's transaction on). A ticket
// the spooler refused, one whose job the print system aborted or cancelled,
// or one a stop left unprinted, is printed again while the kitchen can still
// use it, by the ticket worker and with a back-off; one whose job completed
// is never printed again automatically. A job whose end is not seen in time
// is "unknown", never "printed".
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "app/engine.h"
#include "db/query.h"
#include "os/printer_context.h"
#include "platform/order_status.h"

namespace {

// clang-format off
constexpr db::Reaction kRecordTicket  {"oturum", db::BoxOwner::NoBox, "RECORD_TICKET",   0, -1, 0};
constexpr db::Reaction kWaitingTickets{"oturum", db::BoxOwner::NoBox, "WAITING_TICKETS", 0, -1, 0};
// clang-format on

// Imported lately and the order not final: the kitchen can still use its ticket.
std::string recent_condition() {
    return " AND o.importedAt >= NOW() - INTERVAL " +
           std::to_string(HTTP_ENGINE::kTicketRetryHours) +
           " HOUR AND NOT EXISTS (SELECT 1 FROM z_velnar v WHERE v.orderId=o.orderId AND "
           "v.orderStatus >= " +
           std::to_string(order_status::kFirstFinal) + ")";
}

// Tickets still to be printed: never taken, failed, or taken and not recorded.
std::string waiting_condition() {
    return "o.ticketState IN (" + std::to_string(HTTP_ENGINE::kTicketToPrint) + "," +
           std::to_string(HTTP_ENGINE::kTicketFailed) + "," +
           std::to_string(HTTP_ENGINE::kTicketPrinting) + ")" + recent_condition();
}

// Taken by the print system, its end not seen yet (or not within the bound).
std::string followed_condition() {
    return "o.ticketState IN (" + std::to_string(HTTP_ENGINE::kTicketSent) + "," +
           std::to_string(HTTP_ENGINE::kTicketUnknown) + ")" + recent_condition();
}

// The back-off of a failed ticket, from its last attempt: 10 s after the
// first, doubling with each further one, 5 minutes at most.
std::string due_expression() {
    return "(o.ticketClaimedAt IS NULL OR o.ticketClaimedAt <= NOW() - INTERVAL LEAST(" +
           std::to_string(HTTP_ENGINE::kTicketBackOffFirstSeconds) +
           " * POW(2, LEAST(GREATEST(o.ticketAttempts, 1) - 1, 10)), " +
           std::to_string(HTTP_ENGINE::kTicketBackOffMaxSeconds) + ") SECOND)";
}

constexpr const char* kFailingSince =
    "COALESCE(DATE_FORMAT(o.ticketFailingSince, '%Y-%m-%d %H:%i:%s'), '')";

struct WaitingTicket {
    HTTP_ENGINE::OutboxClaim seen;
    std::string claim;   // who took it last
    bool stale = false;  // taken by a bridge presumed gone (HTTP_ENGINE::claim_given_up)
    bool due = false;    // its back-off is over
    std::int64_t id = 0;
    std::int64_t storeId = 0;
    std::int64_t transid = 0;
    std::uint32_t posOrderNo = 0;
    std::uint32_t telsipid = 0;
    std::string json;
    std::string failure;       // recorded after its last failed attempt
    std::string failingSince;  // empty while it has not failed
};

std::string now_text() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    char out[32] = "?";
    if (localtime_r(&t, &tm))
        std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

}  // namespace

void HTTP_ENGINE::say_ticket(const std::string& line) {
    std::fprintf(stderr, "pelmoravelnar: %s\n", line.c_str());
    fileObj.Write_File_APPEND_With_TIMESTAMP(fileObj.trace_path("tickets.txt"), line);
}

bool HTTP_ENGINE::record_ticket(std::int64_t platformOrderId, int result,
                                const std::string& seenFailure, const std::string& failingSince,
                                const std::string& owner, const ApprovalOutcome* approval) {
    const bool printed = result == kTicketPrinted;
    const int job = printed ? lastPrintJob : 0;
    const std::string& claim = owner.empty() ? claimOwner : owner;
    if (printed)
        ticketsPrintedThisRun->insert(platformOrderId, claim, job, std::time(nullptr));
    // A job the print system took is followed to its end; a printer that
    // keeps no jobs apart (a recorder) has printed it once it took it.
    const int state = !printed ? kTicketFailed : job > 0 ? kTicketSent : kTicketDone;
    const std::string failure = printed ? std::string() : failure_text(lastPrintFailure);
    // 0 failed, 1 sent (what was said of it stands until its job ends), 2 done
    const int outcome = !printed ? 0 : job > 0 ? 1 : 2;
    std::string set =
        "ticketState=?, ticketAttempts=ticketAttempts+1,"
        " ticketFailure=IF(?=1, ticketFailure, ?), ticketJob=?,"
        " printedAt=IF(?=2, NOW(), printedAt), ticketSentAt=IF(?=1, NOW(), ticketSentAt),"
        " ticketFailingSince=CASE ? WHEN 0 THEN COALESCE(ticketFailingSince, NOW())"
        " WHEN 2 THEN NULL ELSE ticketFailingSince END";
    constexpr unsigned kTicketBinds = 7;
    if (approval) {
        // Each approval column changes only while the approval is still
        // claimed by this engine; its state goes last, so every column's
        // check reads the state the row had (whether the server assigns one
        // column after another or all at once).
        const std::string claimed =
            "(approvalState=" + std::to_string(kApprovalSending) + " AND approvalClaim=?)";
        set += ", approvalAttempts=IF(" + claimed + ", approvalAttempts+1, approvalAttempts)," +
               " approvalFailure=IF(" + claimed + ", ?, approvalFailure)," +
               " approvedAt=IF(" + claimed + " AND ?, NOW(), approvedAt)," +
               " approvalState=IF(" + claimed + ", ?, approvalState)";
    }
    // In the pipeline's transaction when it records the approval with it.
    const int recorded = record_claimed(
        kRecordTicket, "ticket", kTicketPrinting, platformOrderId, claim, set,
        [&](sql::PreparedStatement& ps) {
            ps.setInt(1, state);
            ps.setInt(2, outcome);
            ps.setString(3, failure);
            ps.setInt(4, job);
            ps.setInt(5, outcome);
            ps.setInt(6, outcome);
            ps.setInt(7, outcome);
            if (!approval)
                return;
            unsigned next = kTicketBinds;
            ps.setString(++next, claim);
            ps.setString(++next, claim);
            ps.setString(++next, failure_text(approval->failure));
            ps.setString(++next, claim);
            ps.setBoolean(++next, approval->confirmed);
            ps.setString(++next, claim);
            ps.setInt(++next, approval->confirmed ? kApprovalConfirmed : kApprovalFailed);
        });
    // Inside a transaction the record holds only once it is committed: the
    // caller lets go of the printed ticket then.
    if (printed && recorded == 1 && !importTx)
        ticketsPrintedThisRun->erase(platformOrderId);
    const std::string order = "ticket of order " + std::to_string(platformOrderId);
    if (!printed) {
        // Said once per change: a new failure, or another reason than before.
        if (failure != seenFailure || failingSince.empty())
            say_ticket(order + " not printed since " +
                       (failingSince.empty() ? now_text() : failingSince) + " (" +
                       std::to_string(result) + "): " + failure);
    } else if (state == kTicketDone && !failingSince.empty()) {
        say_ticket(order + " printed again (not printed since " + failingSince + ")");
    }
    return recorded == 1;
}

int HTTP_ENGINE::print_waiting_tickets(bool everyTicket) {
    // A ticket printed since the last round (here or by the intake) says the
    // printer is back: the waiting ones need not sit out their back-off.
    const std::uint64_t successes = ticketsPrintedThisRun->successes();
    bool printerBack = successes != ticketSuccessesSeen;
    ticketSuccessesSeen = successes;
    std::vector<WaitingTicket> waiting;
    const int read = db::run(sqlObj, hWindow, kWaitingTickets, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT o.orderId,o.storeId,o.transid,o.posOrderNo,o.telsipid,o.orderJson,"
            "o.ticketState,o.ticketClaims,o.ticketClaim," +
            claim_given_up("o.ticket") + ", " + due_expression() + ", o.ticketFailure, " +
            kFailingSince + " FROM z_velnar_outbox o WHERE " + waiting_condition() +
            " ORDER BY o.importedAt, o.orderId"));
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
            t.due = rs->getBoolean(11);
            t.failure = rs->getString(12).asStdString();
            t.failingSince = rs->getString(13).asStdString();
            waiting.push_back(std::move(t));
        }
        return 0;
    });
    if (read == -1)
        return 0;
    int printed = 0;
    for (const WaitingTicket& t : waiting) {
        if (!begin_order_work() || stop_requested())
            break;
        if (t.seen.state == kTicketPrinting) {
            // Printed in this run but not recorded (the database was away
            // then): record it now rather than print it twice.
            if (const auto done = ticketsPrintedThisRun->find(t.id, std::time(nullptr))) {
                lastPrintJob = done->job;
                record_ticket(t.id, kTicketPrinted, t.failure, t.failingSince, done->owner);
                continue;
            }
            // Being printed by another bridge (or engine) that is still about: its ticket.
            if (t.claim != claimOwner && !t.stale)
                continue;
        } else if (t.seen.state == kTicketFailed && !t.due && !printerBack && !everyTicket) {
            continue;  // its back-off is not over
        }
        if (!claim_ticket(t.id, t.seen))
            continue;  // another bridge took it since it was read
        if (t.seen.state == kTicketPrinting) {
            // Taken over: the bridge before may have handed it to the print
            // system and gone before it could say so. That job is followed,
            // not printed a second time.
            const os::FoundPrintJob found = os::find_print_job(printerName, std::to_string(t.id));
            if (found.found && found.state != os::PrintJobState::Failed) {
                lastPrintJob = found.job;
                say_ticket("ticket of order " + std::to_string(t.id) +
                           ": handed to the print system before it was taken over (print job " +
                           std::to_string(found.job) + "), not printed again");
                record_ticket(t.id, kTicketPrinted, t.failure, t.failingSince);
                continue;
            }
        }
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
        record_ticket(t.id, result, t.failure, t.failingSince);
        if (result == kTicketPrinted) {
            ++printed;
            printerBack = true;  // the others need not wait either
            ticketSuccessesSeen = ticketsPrintedThisRun->successes();
        } else if (!everyTicket) {
            // The printer just refused: the others would fare no better
            // now, and wait for the next round.
            break;
        }
    }
    count_waiting_tickets();
    return printed;
}

int HTTP_ENGINE::follow_sent_tickets() {
    struct Sent {
        std::int64_t id = 0;
        int job = 0;
        int state = 0;
        bool overdue = false;
        std::string failure, failingSince;
    };
    std::vector<Sent> sent;
    const int read = db::run(sqlObj, hWindow, kWaitingTickets, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT o.orderId, o.ticketJob, o.ticketState, o.ticketSentAt < NOW() - INTERVAL " +
            std::to_string(kJobFollowSeconds) + " SECOND, o.ticketFailure, " + kFailingSince +
            " FROM z_velnar_outbox o WHERE " + followed_condition() +
            " ORDER BY o.importedAt, o.orderId"));
        while (rs->next())
            sent.push_back(Sent{rs->getInt64(1), rs->getInt(2), rs->getInt(3), rs->getBoolean(4),
                                rs->getString(5).asStdString(), rs->getString(6).asStdString()});
        return 0;
    });
    if (read == -1)
        return 0;
    int ended = 0;
    for (const Sent& t : sent) {
        if (!begin_order_work() || stop_requested())
            break;
        const os::PrintJobStatus status = os::print_job_status(printerName, t.job);
        const bool going =
            status.state == os::PrintJobState::Going || status.state == os::PrintJobState::Unknown;
        if (going && (t.state == kTicketUnknown || !t.overdue))
            continue;
        // Moved only if it is still the job this row was read with.
        int state = kTicketUnknown;
        std::string failure = t.failure;
        if (status.state == os::PrintJobState::Completed) {
            state = kTicketDone;
            failure.clear();
        } else if (status.state == os::PrintJobState::Failed) {
            state = kTicketFailed;
            failure = failure_text(status.why);
        }
        int moved = 0;
        db::run(sqlObj, hWindow, kRecordTicket, [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
                "UPDATE z_velnar_outbox SET ticketState=?, ticketFailure=?,"
                " printedAt=IF(?=1, NOW(), printedAt),"
                " ticketFailingSince=CASE ? WHEN 1 THEN NULL WHEN 2 THEN"
                " COALESCE(ticketFailingSince, NOW()) ELSE ticketFailingSince END"
                " WHERE orderId=? AND ticketState=? AND ticketJob=?"));
            ps->setInt(1, state);
            ps->setString(2, failure);
            ps->setInt(3, state);
            ps->setInt(4, state);
            ps->setInt64(5, t.id);
            ps->setInt(6, t.state);
            ps->setInt(7, t.job);
            moved = ps->executeUpdate();
            return 0;
        });
        if (moved != 1)
            continue;
        ++ended;
        const std::string order = "ticket of order " + std::to_string(t.id);
        const std::string job = "print job " + std::to_string(t.job);
        if (state == kTicketDone) {
            if (!t.failingSince.empty())
                say_ticket(order + " printed again (not printed since " + t.failingSince + ")");
            else if (t.state == kTicketUnknown)
                say_ticket(order + " printed: " + job + " completed after all");
        } else if (state == kTicketFailed) {
            if (failure != t.failure || t.failingSince.empty())
                say_ticket(order + " not printed since " +
                           (t.failingSince.empty() ? now_text() : t.failingSince) + ": " + failure +
                           " (" + job + "); it is printed again");
        } else {
            say_ticket(order + ": the end of " + job + " was not seen within " +
                       std::to_string(kJobFollowSeconds) + " s (" +
                       (status.why.empty() ? "still waiting or printing" : status.why) +
                       "); shown as unknown, not as printed");
        }
    }
    count_waiting_tickets();
    return ended;
}

std::optional<HTTP_ENGINE::TicketCounts> HTTP_ENGINE::count_waiting_tickets() {
    int waiting = 0, unknown = 0, followed = 0;
    std::vector<UnprintedTicket> unprinted;
    const int read = db::run(sqlObj, hWindow, kWaitingTickets, [&](db::Session& s) {
        unprinted.clear();  // a retry of the session starts over
        // The states listed, not "not printed": each is one range of the
        // index, so a year of printed tickets is never read.
        {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                "SELECT COALESCE(SUM(o.ticketState IN (" + std::to_string(kTicketToPrint) + "," +
                std::to_string(kTicketFailed) + "," + std::to_string(kTicketPrinting) +
                ")), 0), COALESCE(SUM(o.ticketState=" + std::to_string(kTicketUnknown) +
                "), 0), COUNT(*) FROM z_velnar_outbox o WHERE o.ticketState IN (" +
                std::to_string(kTicketToPrint) + "," + std::to_string(kTicketFailed) + "," +
                std::to_string(kTicketPrinting) + "," + std::to_string(kTicketSent) + "," +
                std::to_string(kTicketUnknown) + ")" + recent_condition()));
            if (rs->next()) {
                waiting = rs->getInt(1);
                unknown = rs->getInt(2);
                followed = rs->getInt(3) - waiting;
            }
        }
        // The board names the waiting ones; a round with none reads no more.
        if (waiting > 0) {
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                "SELECT o.orderId, UNIX_TIMESTAMP(COALESCE(o.ticketFailingSince, o.importedAt))"
                " FROM z_velnar_outbox o WHERE " +
                waiting_condition() + " ORDER BY o.importedAt, o.orderId LIMIT " +
                std::to_string(kUnprintedListed)));
            while (rs->next())
                unprinted.push_back(UnprintedTicket{rs->getInt64(1), rs->getInt64(2)});
        }
        return 0;
    });
    if (read == -1)
        return std::nullopt;  // the last count stands
    std::lock_guard lock(boardMutex);
    ticketsNotPrinted = waiting;
    ticketsUnknown = unknown;
    unprintedTickets = std::move(unprinted);
    return TicketCounts{waiting, followed};
}

void HTTP_ENGINE::ticket_round() {
    // Most rounds of a day find nothing: this one look at the index is all
    // they cost the server.
    const std::optional<TicketCounts> counts = count_waiting_tickets();
    if (!counts)
        return;
    // A job that ended failed is a waiting ticket now, printed in this round.
    const int ended = counts->followed > 0 ? follow_sent_tickets() : 0;
    if (stop_requested())
        return;
    if (counts->waiting > 0 || ended > 0)
        print_waiting_tickets();
    else
        ticketSuccessesSeen =
            ticketsPrintedThisRun->successes();  // as a round that printed nothing
}
