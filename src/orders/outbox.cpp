// The delivery outbox: the bridge's own record of what became of each order it
// imported. The row is written in the import's transaction, so an order in the
// POS tables always has one; the approval's fate is written after each send,
// so an approval the platform never confirmed is sent again while the order
// still waits on the platform.
#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>

#include "app/engine.h"
#include "db/lease.h"
#include "db/query.h"
#include "orders/platform_id.h"
#include "os/text_codec.h"
#include "platform/order_status.h"

namespace {

// The outbox is the bridge's table, not the POS's: its operations are ours.
// clang-format off
constexpr db::Reaction kCreateOutbox   {"oturum", db::BoxOwner::Nobody, "z_velnar_outbox",        48, -1, 0};
constexpr db::Reaction kInsertOutbox   {"oturum", db::BoxOwner::Nobody, "INSERT_DELIVERY_OUTBOX", 48, -1, 1};
constexpr db::Reaction kAlreadyImported{"oturum", db::BoxOwner::Nobody, "IMPORT_DUPLICATE_CHECK", 48, -1, 0};
constexpr db::Reaction kApprovalDue    {"oturum", db::BoxOwner::NoBox,  "APPROVAL_DUE",           0,  -1, 0};
constexpr db::Reaction kRecordApproval {"oturum", db::BoxOwner::NoBox,  "RECORD_APPROVAL",        0,  -1, 0};
constexpr db::Reaction kImportAttempt  {"oturum", db::BoxOwner::NoBox,  "RECORD_IMPORT_FAILURE",  0,  -1, 0};
constexpr db::Reaction kClaim          {"oturum", db::BoxOwner::NoBox,  "CLAIM_OUTBOX",           0,  -1, 0};
constexpr db::Reaction kPruneOutbox    {"oturum", db::BoxOwner::NoBox,  "PRUNE_OUTBOX",           0,  -1, 0};
// clang-format on
// The commit of a ticket's and an approval's record (tests fail it).
constexpr const char* kCommitTicketAndApproval = "COMMIT_TICKET_AND_APPROVAL";

// True (as SQL) once a confirmed approval is old enough to be sent again.
std::string recheck_due(int seconds) {
    return "IFNULL(approvedAt <= NOW() - INTERVAL " + std::to_string(seconds) + " SECOND, 1)";
}

}  // namespace

const char* const HTTP_ENGINE::kOutboxTableDefinition =
    "CREATE TABLE IF NOT EXISTS oturum.z_velnar_outbox ("
    " orderId BIGINT NOT NULL,"  // the platform's order id
    " storeId BIGINT NOT NULL DEFAULT 0,"
    " transid BIGINT NOT NULL DEFAULT 0,"  // the POS transaction of the import
    " importedAt DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    // the mirror status the bridge itself left: the import's, then its confirmed approval's
    " importStatus INT NOT NULL DEFAULT 1000,"
    // 0 not sent yet, 1 sent and answered 2xx, 2 sent and failed, 3 settled
    // without us (the order's status moved on), 4 being sent by approvalClaim
    " approvalState TINYINT NOT NULL DEFAULT 0,"
    " approvalAttempts INT NOT NULL DEFAULT 0,"
    " approvalFailure VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL DEFAULT '',"
    " approvedAt DATETIME NULL,"
    // the kitchen ticket: 0 to print, 1 printed (its job completed), 2 failed,
    // 3 being printed by ticketClaim, 4 its job (ticketJob) is followed, 5 the
    // job's end was not seen in time (unknown)
    " ticketState TINYINT NOT NULL DEFAULT 0,"
    " ticketAttempts INT NOT NULL DEFAULT 0,"
    " ticketFailure VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL DEFAULT '',"
    " printedAt DATETIME NULL,"
    // what a later print needs to rebuild the ticket: the POS numbers and the order's text
    " posOrderNo INT UNSIGNED NOT NULL DEFAULT 0,"
    " telsipid INT UNSIGNED NOT NULL DEFAULT 0,"
    " orderJson MEDIUMBLOB NULL,"
    // who took the ticket or the approval, when, and how often each was taken
    " ticketClaims INT NOT NULL DEFAULT 0,"
    " ticketClaim VARCHAR(128) NOT NULL DEFAULT '',"
    " ticketClaimedAt DATETIME NULL,"
    " approvalClaims INT NOT NULL DEFAULT 0,"
    " approvalClaim VARCHAR(128) NOT NULL DEFAULT '',"
    " approvalClaimedAt DATETIME NULL,"
    // the ticket's print job, followed to its end, and since when the ticket fails
    " ticketJob INT NOT NULL DEFAULT 0,"
    " ticketSentAt DATETIME NULL,"
    " ticketFailingSince DATETIME NULL,"
    " PRIMARY KEY (orderId),"
    // The ticket worker's looks, once a second: the tickets in one of the
    // states it handles, imported lately. Pruning walks the old ones.
    " KEY ix_ticket_round (ticketState, importedAt),"
    " KEY ix_imported (importedAt)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

namespace {

// Who took a ticket or an approval, when, and how often either was taken
// (added to an outbox made before several workstations shared it); the
// ticket's print job and since when it fails (added once jobs were followed).
constexpr const char* kOutboxClaimColumns =
    "ALTER TABLE oturum.z_velnar_outbox"
    " ADD COLUMN IF NOT EXISTS ticketClaims INT NOT NULL DEFAULT 0,"
    " ADD COLUMN IF NOT EXISTS ticketClaim VARCHAR(128) NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS ticketClaimedAt DATETIME NULL,"
    " ADD COLUMN IF NOT EXISTS approvalClaims INT NOT NULL DEFAULT 0,"
    " ADD COLUMN IF NOT EXISTS approvalClaim VARCHAR(128) NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS approvalClaimedAt DATETIME NULL,"
    " ADD COLUMN IF NOT EXISTS ticketJob INT NOT NULL DEFAULT 0,"
    " ADD COLUMN IF NOT EXISTS ticketSentAt DATETIME NULL,"
    " ADD COLUMN IF NOT EXISTS ticketFailingSince DATETIME NULL,"
    // Indexed once it was found that a year of orders made the ticket
    // worker's looks full scans (added to an outbox made before).
    " ADD INDEX IF NOT EXISTS ix_ticket_round (ticketState, importedAt),"
    " ADD INDEX IF NOT EXISTS ix_imported (importedAt)";

// One statement: the row moves to "being handled by `owner`" only if it still
// shows what the caller read. True when this call moved it.
bool claim(const HTTP_ENGINE& engine, const char* what, int state, std::int64_t id,
           HTTP_ENGINE::OutboxClaim seen, const std::string& owner) {
    const std::string w = what;
    int moved = 0;
    db::run(engine.sqlObj, engine.hWindow, kClaim, [&](db::Session& s) {
        std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
            "UPDATE z_velnar_outbox SET " + w + "State=?, " + w + "Claim=?, " + w + "Claims=" + w +
            "Claims+1, " + w + "ClaimedAt=NOW() WHERE orderId=? AND " + w + "State=? AND " + w +
            "Claims=?"));
        ps->setInt(1, state);
        ps->setString(2, owner);
        ps->setInt64(3, id);
        ps->setInt(4, seen.state);
        ps->setInt(5, seen.claims);
        moved = ps->executeUpdate();
        return 0;
    });
    return moved == 1;
}

}  // namespace

bool HTTP_ENGINE::claim_ticket(std::int64_t platformOrderId, OutboxClaim seen) {
    return claim(*this, "ticket", kTicketPrinting, platformOrderId, seen, claimOwner);
}

bool HTTP_ENGINE::claim_approval(std::int64_t platformOrderId, OutboxClaim seen) {
    return claim(*this, "approval", kApprovalSending, platformOrderId, seen, claimOwner);
}

std::string HTTP_ENGINE::claim_given_up(const std::string& column) const {
    const std::string claimedAt = column + "ClaimedAt";
    std::string given_up =
        "(" + claimedAt + " < NOW() - INTERVAL " + std::to_string(kStaleClaimSeconds) + " SECOND";
    const auto holder = lease ? lease->holder() : std::nullopt;
    if (holder && holder->ours && holder->since > 0) {
        // A holder that lost the lease while alive finishes what it had
        // begun: it gets a few seconds. This process's own claims (its other
        // engines') are not the old holder's: the time of the lease says
        // nothing of them. The process is the claim owner up to its engine's
        // number, compared as bytes.
        const std::string process = claimOwner.substr(0, claimOwner.rfind(':') + 1);
        std::string hex;
        for (unsigned char c : process) {
            static constexpr char digits[] = "0123456789ABCDEF";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        given_up += " OR (" + claimedAt + " <= FROM_UNIXTIME(" + std::to_string(holder->since) +
                    ") AND " + claimedAt + " < NOW() - INTERVAL " +
                    std::to_string(kHandedOverClaimSeconds) + " SECOND AND LEFT(" + column +
                    "Claim, " + std::to_string(process.size()) + ") <> X'" + hex + "')";
    }
    return given_up + ")";
}

std::optional<HTTP_ENGINE::OutboxClaim> HTTP_ENGINE::claimable_approval(
    std::int64_t platformOrderId) {
    std::optional<OutboxClaim> seen;
    db::run(sqlObj, hWindow, kClaim, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT approvalState, approvalClaims, approvalClaim, " + claim_given_up("approval") +
            ", " + recheck_due(approvalRecheckSeconds) +
            " FROM z_velnar_outbox WHERE orderId=" + std::to_string(platformOrderId)));
        if (!rs->next())
            return 0;
        const OutboxClaim row{rs->getInt(1), rs->getInt(2)};
        // Confirmed lately (by this bridge or another): not to be sent again yet.
        if (row.state == kApprovalConfirmed && !rs->getBoolean(5))
            return 0;
        // Being sent: by this engine (its outcome never recorded) or by a
        // bridge that has been silent too long, it may be taken over.
        if (row.state == kApprovalSending && rs->getString(3).asStdString() != claimOwner &&
            !rs->getBoolean(4))
            return 0;
        seen = row;
        return 0;
    });
    return seen;
}

const char* const HTTP_ENGINE::kImportFailuresTableDefinition =
    "CREATE TABLE IF NOT EXISTS oturum.z_velnar_import_failures ("
    " orderId BIGINT NOT NULL,"  // the platform's order id
    " storeId BIGINT NOT NULL DEFAULT 0,"
    " attempts INT NOT NULL DEFAULT 0,"  // failed imports since the bridge started
    " lastFailure VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL DEFAULT '',"
    " lastAttemptAt DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " PRIMARY KEY (orderId)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

int HTTP_ENGINE::CREATE_OUTBOX_TABLE() {
    return db::run(sqlObj, hWindow, kCreateOutbox, [&](db::Session& s) {
        s.statement.execute(kOutboxTableDefinition);
        s.statement.execute(kOutboxClaimColumns);
        s.statement.execute(kImportFailuresTableDefinition);
        // A start is the operator's way of saying "try the parked orders again".
        s.statement.execute("UPDATE oturum.z_velnar_import_failures SET attempts=0");
        return 0;
    });
}

std::string HTTP_ENGINE::failure_text(const std::string& why) {
    // A few bytes over the limit are read, never all of a long reply: what
    // they end in (perhaps half a letter) lies past the cut anyway, as every
    // byte read gives at least one byte.
    const std::string_view head = std::string_view(why).substr(0, kFailureTextBytes + 4);
    return os::utf16_to_utf8(os::utf8_to_utf16(head), kFailureTextBytes);
}

void HTTP_ENGINE::record_import_failure(ORDER_CLASS& order) {
    const std::int64_t id = platform_order_id(order);
    const std::string failure = failure_text(db::last_error());
    // A lost, killed or refused connection is an outage, not this order's
    // fault: counting it would park orders while the server restarts. Nor is
    // a deadlock or a lock wait that ran out, even once its retries are
    // spent: the other transaction held what the order needed.
    if (const int code = db::last_error_code();
        code > 0 &&
        (SQL_VARIABLES::connection_error(code) || db::Transaction::lock_conflict_error(code)))
        return;
    int attempts = 0;
    db::run(sqlObj, hWindow, kImportAttempt, [&](db::Session& s) {
        std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
            "INSERT INTO z_velnar_import_failures (orderId,storeId,attempts,lastFailure) "
            "VALUES (?,?,1,?) ON DUPLICATE KEY UPDATE attempts=attempts+1,"
            " lastFailure=VALUES(lastFailure), lastAttemptAt=NOW()"));
        ps->setInt64(1, id);
        ps->setInt64(2, order.storeId);
        ps->setString(3, failure);
        ps->executeUpdate();
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT attempts FROM z_velnar_import_failures WHERE orderId=" + std::to_string(id)));
        attempts = rs->next() ? rs->getInt(1) : 0;
        return 0;
    });
    // A failure that could not even be counted (the server is away) parks
    // nothing: an outage is nobody's order's fault.
    if (attempts < kImportAttemptsBeforeParking)
        return;
    parkedOrders.insert(id);
    {
        std::lock_guard lock(boardMutex);
        parkedOrderCount = static_cast<int>(parkedOrders.size());
    }
    const std::string line =
        "order " + std::to_string(id) + " of store " + std::to_string(order.storeId) +
        " parked after " + std::to_string(attempts) +
        " failed imports; it is tried again after a restart. Last error: " + failure;
    std::fprintf(stderr, "pelmoravelnar: %s\n", line.c_str());
    fileObj.Write_File_APPEND_With_TIMESTAMP(fileObj.trace_path("import_failures.txt"), line);
}

// A ticket is printed again only within its retry window, far shorter than
// the retention: a row old enough to go waits for no ticket.
static_assert(HTTP_ENGINE::kOutboxRetentionDays * 24 > HTTP_ENGINE::kTicketRetryHours);

int HTTP_ENGINE::prune_outbox(bool now) {
    const std::int64_t at = std::time(nullptr);
    if (!now && at < nextOutboxPrune)
        return 0;
    int deleted = 0;
    const int result = db::run(sqlObj, hWindow, kPruneOutbox, [&](db::Session& s) {
        // Old enough, and its approval never due again (approval_due): it was
        // settled, or the mirror shows neither the status the import left
        // nor the unknown one (or has no row of the order). Oldest first, a
        // batch at a time: the tills wait for no long delete.
        deleted = s.statement.executeUpdate(
            "DELETE FROM z_velnar_outbox WHERE importedAt < NOW() - INTERVAL " +
            std::to_string(kOutboxRetentionDays) +
            " DAY AND (approvalState=" + std::to_string(kApprovalSettled) +
            " OR NOT EXISTS (SELECT 1 FROM z_velnar v WHERE v.orderId=z_velnar_outbox.orderId"
            " AND v.orderStatus IN (z_velnar_outbox.importStatus, " +
            std::to_string(order_status::kUnknown) + "))) ORDER BY importedAt LIMIT " +
            std::to_string(kOutboxPruneBatch));
        return 0;
    });
    // A full batch says there are more: the next round goes on.
    nextOutboxPrune =
        result != -1 && deleted == kOutboxPruneBatch ? at : at + kOutboxPruneEverySeconds;
    return result == -1 ? -1 : deleted;
}

int HTTP_ENGINE::INSERT_DELIVERY_OUTBOX(ORDER_CLASS& order) {
    return db::run(
        sqlObj, hWindow, kInsertOutbox,
        [&](db::Session& s) {
            // Ticket and approval are claimed by this engine from the start:
            // the pipeline prints and approves right after the commit, and no
            // other bridge may take them meanwhile (nor need a claim of its own
            // be committed first).
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
                "INSERT INTO z_velnar_outbox (orderId,storeId,transid,importStatus,"
                "posOrderNo,telsipid,orderJson,ticketState,ticketClaim,ticketClaims,"
                "ticketClaimedAt,approvalState,approvalClaim,approvalClaims,approvalClaimedAt)"
                " VALUES (?,?,?,?,?,?,?,?,?,1,NOW(),?,?,1,NOW())"));
            ps->setInt64(1, order.id);
            ps->setInt64(2, order.storeId);
            ps->setInt64(3, order.transid);
            ps->setInt(4, order_status::kAwaiting);
            ps->setUInt(5, order.orderId);
            ps->setUInt(6, order.telsipid);
            // The text goes as bytes: whatever the platform sent comes back unchanged.
            std::istringstream json(order.strOrderJson);
            ps->setBlob(7, &json);
            ps->setInt(8, kTicketPrinting);
            ps->setString(9, claimOwner);
            ps->setInt(10, kApprovalSending);
            ps->setString(11, claimOwner);
            ps->executeUpdate();
            return 1;
        },
        {}, {}, importTx);
}

int HTTP_ENGINE::IMPORT_DUPLICATE_CHECK(ORDER_CLASS& order) {
    // Locking reads on the import's own connection: whatever an earlier check
    // could not see (it failed, or another import was under way), this one
    // sees, and no second import of the order can slip in before the commit.
    return db::run(
        sqlObj, hWindow, kAlreadyImported,
        [&](db::Session& s) {
            const std::string id = std::to_string(platform_order_id(order));
            for (const std::string& query :
                 {"SELECT orderId FROM z_velnar WHERE orderId=" + id + " FOR UPDATE",
                  "SELECT velnar_gurme_id FROM telsip WHERE velnar_gurme_id=" + id +
                      " FOR UPDATE"}) {
                std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(query));
                if (rs->next())
                    return 1;
            }
            return 0;
        },
        {}, {}, importTx);
}

bool HTTP_ENGINE::approval_due(std::int64_t platformOrderId) {
    // Due while unconfirmed, and only while the mirror still shows what the
    // import left there, or what the status sync writes for an order the
    // platform still holds as waiting. Once any other status was seen (one the
    // operator set, or the platform's own approval) the approval is settled
    // for good: a late approval must never overturn a rejection.
    int seen_status = 0;
    const int due = db::run(sqlObj, hWindow, kApprovalDue, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(
            s.statement.executeQuery("SELECT o.approvalState, o.importStatus, v.orderStatus, " +
                                     recheck_due(approvalRecheckSeconds) +
                                     " FROM z_velnar_outbox o "
                                     "JOIN z_velnar v ON v.orderId = o.orderId WHERE o.orderId=" +
                                     std::to_string(platformOrderId) + " ORDER BY v.Id LIMIT 1"));
        if (!rs->next())
            return 0;  // imported before the outbox existed, or not by this bridge
        const int state = rs->getInt(1);
        const int imported = rs->getInt(2);
        seen_status = rs->getInt(3);
        const bool waiting = seen_status == imported || seen_status == order_status::kUnknown;
        if (state == kApprovalSettled)
            return 0;
        // Answered 2xx, and yet the platform lists the order as pending: the
        // answer may have been one the platform did not act on (empty,
        // garbage, cut short). Sent again, at most once per interval, while
        // nothing but the platform's own waiting status was ever seen.
        if (state == kApprovalConfirmed)
            return waiting && rs->getBoolean(4) ? 1 : 0;
        return waiting ? 1 : 2;
    });
    if (due == 2) {
        db::run(sqlObj, hWindow, kRecordApproval, [&](db::Session& s) {
            db::execute_no_rows(
                s, "UPDATE z_velnar_outbox SET approvalState=" + std::to_string(kApprovalSettled) +
                       ", approvalFailure='status " + std::to_string(seen_status) +
                       " seen since the import' WHERE approvalState<>" +
                       std::to_string(kApprovalSending) +
                       " AND orderId=" + std::to_string(platformOrderId));
            return 0;
        });
    }
    return due == 1;
}

int HTTP_ENGINE::record_claimed(const db::Reaction& reaction, const std::string& what,
                                int claimedState, std::int64_t platformOrderId,
                                const std::string& owner, const std::string& set,
                                const std::function<void(sql::PreparedStatement&)>& bind) {
    const auto bound = static_cast<unsigned>(std::count(set.begin(), set.end(), '?'));
    int changed = 0;
    db::run(
        sqlObj, hWindow, reaction,
        [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
                "UPDATE z_velnar_outbox SET " + set + " WHERE orderId=? AND " + what +
                "State=? AND " + what + "Claim=?"));
            bind(*ps);
            ps->setInt64(bound + 1, platformOrderId);
            // Only the claim's owner records what became of it.
            ps->setInt(bound + 2, claimedState);
            ps->setString(bound + 3, owner);
            changed = ps->executeUpdate();
            return 0;
        },
        {}, {}, importTx);
    return changed;
}

void HTTP_ENGINE::record_approval(std::int64_t platformOrderId, bool confirmed,
                                  const std::string& failure) {
    record_claimed(kRecordApproval, "approval", kApprovalSending, platformOrderId, claimOwner,
                   "approvalState=?, approvalAttempts=approvalAttempts+1, approvalFailure=?,"
                   " approvedAt=IF(?, NOW(), approvedAt)",
                   [&](sql::PreparedStatement& ps) {
                       ps.setInt(1, confirmed ? kApprovalConfirmed : kApprovalFailed);
                       ps.setString(2, failure_text(failure));
                       ps.setBoolean(3, confirmed);
                   });
}

bool HTTP_ENGINE::approve_and_record(ORDER_CLASS& order, std::optional<OutboxClaim> seen) {
    if (!takes_orders() || !approvalsThisCycle.insert(order.id).second)
        return false;  // once per cycle, however often the order is listed
    if (!seen)
        seen = claimable_approval(order.id);
    // Another bridge is sending it, or has settled it: not ours to send. A
    // confirmed one is read as claimable only once its recheck is due.
    if (!seen ||
        (seen->state != kApprovalNotSent && seen->state != kApprovalFailed &&
         seen->state != kApprovalSending && seen->state != kApprovalConfirmed) ||
        !claim_approval(order.id, *seen))
        return false;
    std::string failure;
    const bool confirmed = send_approval(order, failure);
    record_approval(order.id, confirmed, failure);
    if (confirmed && mirror_own_approval(order.id))
        show_own_approval(order.id);
    return confirmed;
}

bool HTTP_ENGINE::mirror_own_approval(std::int64_t platformOrderId) {
    // The platform took this bridge's approval: the mirror says so now, not
    // when the status sync reaches the order (minutes at rush hour), so the
    // board counts as waiting only the orders that still need someone. Only
    // over what the bridge itself left there (or a status the sync could not
    // read); the outbox keeps 1025 as the bridge's own, so an approval the
    // platform did not act on is still sent again while nothing else was seen.
    int changed = 0;
    db::run(
        sqlObj, hWindow, kRecordApproval,
        [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
                "UPDATE z_velnar v JOIN z_velnar_outbox o ON o.orderId = v.orderId"
                " SET v.orderStatus=?, o.importStatus=?"
                " WHERE v.orderId=? AND o.importStatus=? AND v.orderStatus IN (?, ?)"));
            ps->setInt(1, order_status::kApproved);
            ps->setInt(2, order_status::kApproved);
            ps->setInt64(3, platformOrderId);
            ps->setInt(4, order_status::kAwaiting);
            ps->setInt(5, order_status::kAwaiting);
            ps->setInt(6, order_status::kUnknown);
            changed = ps->executeUpdate();
            return 0;
        },
        {}, {}, importTx);
    return changed > 0;
}

void HTTP_ENGINE::show_own_approval(std::int64_t platformOrderId) {
    std::lock_guard lock(boardMutex);
    for (std::vector<ORDER_CLASS>* list : {&VcOrders, &VcOpenOrders})
        for (ORDER_CLASS& o : *list)
            if (o.orderId == platformOrderId && (o.orderStatus == order_status::kAwaiting ||
                                                 o.orderStatus == order_status::kUnknown))
                o.orderStatus = order_status::kApproved;
}

void HTTP_ENGINE::record_ticket_and_approval(std::int64_t platformOrderId, int ticket, bool sent,
                                             bool confirmed, const std::string& failure) {
    // Both outcomes in one commit: each update is a no-op unless this
    // engine's claim is still on the row.
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(sqlObj);
        importTx = &*transaction;
    } catch (const sql::SQLException&) {
        // recorded one by one on the connection for single operations
    }
    struct Leave {
        db::Transaction*& tx;
        ~Leave() { tx = nullptr; }
    } leave{importTx};
    // One statement for both while the ticket is still claimed by this
    // engine; the approval's own otherwise.
    const ApprovalOutcome approval{confirmed, failure};
    const bool ticketRecorded =
        record_ticket(platformOrderId, ticket, {}, {}, {}, sent ? &approval : nullptr);
    if (sent && !ticketRecorded)
        record_approval(platformOrderId, confirmed, failure);
    const bool approvedHere = sent && confirmed && mirror_own_approval(platformOrderId);
    bool committed = false;
    if (transaction && transaction->open()) {
        try {
            transaction->commit(kCommitTicketAndApproval);
            committed = true;
        } catch (const sql::SQLException&) {
            transaction->abandon();  // the claims go stale and are taken over
        }
    }
    // Until its record is committed, the ticket printed stays known to this
    // run: the ticket worker records it then instead of printing it again.
    if (ticket == kTicketPrinted && ticketRecorded && committed)
        ticketsPrintedThisRun->erase(platformOrderId);
    // Written alone when no transaction could be had.
    if (approvedHere && (committed || !transaction))
        show_own_approval(platformOrderId);
}

bool HTTP_ENGINE::send_approval(ORDER_CLASS& order, std::string& failure) {
    APPROVE_ORDER(order);
    const bool confirmed = httpStatus >= 200 && httpStatus < 300;
    failure.clear();
    if (!confirmed) {
        failure = httpStatus ? "HTTP " + std::to_string(httpStatus) + " " + strReply
                             : (transportError.empty() ? "no reply" : transportError);
    }
    return confirmed;
}

void HTTP_ENGINE::print_approve_and_record(ORDER_CLASS& order) {
    // A bridge that lost its lease since the import leaves both to the one
    // that has it, once the claims have gone stale.
    if (!takes_orders())
        return;
    // The kitchen sees the order before the platform hears it was accepted;
    // a failed ticket is printed again later by the ticket worker, and the
    // approval goes out either way. No box: one would hold every store's
    // intake until someone clicked it. The board marks the order's card and
    // names it in its header instead.
    const int ticket = print_ticket(order, 0, false);
    std::string failure;
    const bool send = approvalsThisCycle.insert(order.id).second;
    const bool confirmed = send && send_approval(order, failure);
    record_ticket_and_approval(order.id, ticket, send, confirmed, failure);
    if (ticket != kTicketPrinted)
        count_waiting_tickets();
}
