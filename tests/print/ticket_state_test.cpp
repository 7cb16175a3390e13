// No ticket lost, none printed twice: the ticket's state in the outbox, the
// worker's retries, and a restart.
#include "db/query.h"
#include "orders/intake_fixture.h"
#include "os/text_codec.h"

#include <sstream>

namespace {

using namespace intake;

constexpr std::int64_t kOrder = 98765432;

class TicketState : public Intake {
  protected:
    int not_printed() {
        std::lock_guard lock(engine.boardMutex);
        return engine.ticketsNotPrinted;
    }
    // A bridge started again on the same database.
    std::unique_ptr<HTTP_ENGINE> restarted() { return another_engine(); }
    // The ticket worker's round on the intake's engine (as the worker runs
    // it on an engine of its own).
    void ticket_round(HTTP_ENGINE& e) { run_ticket_round(e, e); }
    static std::vector<std::u16string> texts(const os::PrintedJob& job) {
        std::vector<std::u16string> out;
        for (const auto& op : job.ops)
            if (op.kind == os::PrintedOp::Text)
                out.push_back(op.text);
        return out;
    }
};

TEST_F(TicketState, ARefusedTicketPrintsOnceAfterItsBackOffAndTheApprovalStillGoesOut) {
    sim.add_order(kStore, order_with_id(kOrder));
    printers.refuse_next_end();
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(ticket(kOrder), "2,1,0");
    EXPECT_TRUE(printers.accepted().empty());
    EXPECT_EQ(approvals().size(), 1u);
    EXPECT_EQ(not_printed(), 1);
    EXPECT_NE(testdb::column("oturum", "SELECT ticketFailure FROM z_velnar_outbox")[0], "");
    // Neither the pipeline nor the retries hold anyone with a box: the board says it.
    EXPECT_TRUE(boxes.boxes().empty());

    // The intake cycle no longer retries; the ticket worker waits out the back-off.
    run_polling_cycle(engine, rest, nullptr);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "2,1,0");
    attempted_ago(HTTP_ENGINE::kTicketBackOffFirstSeconds + 1);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "1,2,1");
    EXPECT_EQ(printers.accepted().size(), 1u);
    EXPECT_EQ(not_printed(), 0);

    attempted_ago(3600);
    ticket_round(engine);
    run_polling_cycle(engine, rest, nullptr);
    const auto jobs = printers.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // The retry prints the very ticket the pipeline drew.
    EXPECT_EQ(texts(jobs[1]), texts(jobs[0]));
    const auto lines = texts(jobs[1]);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Adana Kebap"), lines.end());
    EXPECT_EQ(approvals().size(), 1u);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(TicketState, ARestartPrintsAWaitingTicketOnce) {
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(printers.accepted().size(), 1u);
    const auto first = texts(printers.accepted()[0]);
    // As if the bridge had stopped between the import and the print.
    testdb::exec(
        "UPDATE oturum.z_velnar_outbox SET ticketState=0, ticketAttempts=0, printedAt=NULL");
    printers.clear();

    auto bridge = restarted();
    RESTAURANT copy;
    run_polling_cycle(*bridge, copy, nullptr);
    ticket_round(*bridge);
    ticket_round(*bridge);
    ASSERT_EQ(printers.accepted().size(), 1u);
    EXPECT_EQ(texts(printers.accepted()[0]), first);
    EXPECT_EQ(ticket(kOrder), "1,1,1");
}

TEST_F(TicketState, AnAcceptedTicketIsNotPrintedAgainAfterARestart) {
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(ticket(kOrder), "1,1,1");
    auto bridge = restarted();
    RESTAURANT copy;
    run_polling_cycle(*bridge, copy, nullptr);
    attempted_ago(3600);
    ticket_round(*bridge);
    EXPECT_EQ(printers.jobs().size(), 1u);
}

TEST_F(TicketState, OnlyRecentOrdersThatAreNotFinalAreTriedAgain) {
    struct Case {
        const char* change;
        bool retried;
    };
    const Case cases[] = {
        {"", true},
        {"UPDATE oturum.z_velnar SET orderStatus=1050", true},
        {"UPDATE oturum.z_velnar SET orderStatus=1100", false},
        {"UPDATE oturum.z_velnar SET orderStatus=1225", false},
        {"UPDATE oturum.z_velnar_outbox SET importedAt=NOW() - INTERVAL 119 MINUTE", true},
        {"UPDATE oturum.z_velnar_outbox SET importedAt=NOW() - INTERVAL 121 MINUTE", false},
    };
    std::int64_t id = kOrder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        testdb::exec("DELETE FROM oturum.z_velnar_outbox");
        sim.add_order(kStore, order_with_id(++id));
        printers.refuse_next_start();
        run_polling_cycle(engine, rest, nullptr);
        ASSERT_EQ(ticket(id), "2,1,0");
        if (*c.change)
            testdb::exec(c.change);
        attempted_ago(HTTP_ENGINE::kTicketBackOffFirstSeconds + 1);
        printers.clear();
        EXPECT_EQ(engine.print_waiting_tickets(), c.retried ? 1 : 0);
        EXPECT_EQ(printers.accepted().size(), c.retried ? 1u : 0u);
        EXPECT_EQ(not_printed(), 0);
    }
}

TEST_F(TicketState, AStateThatCouldNotBeRecordedDoesNotPrintTheTicketTwice) {
    // The ticket's and the approval's record fails itself, or its commit
    // does, which rolls back the record the statement had made.
    std::int64_t id = kOrder;
    for (const char* failing : {"RECORD_TICKET", "COMMIT_TICKET_AND_APPROVAL"}) {
        SCOPED_TRACE(failing);
        printers.clear();
        sim.add_order(kStore, order_with_id(++id));
        {
            db::InjectedFaults faults;
            faults.fail(failing);
            run_polling_cycle(engine, rest, nullptr);
        }
        // Printed, but the database did not hear it: still claimed by this bridge.
        EXPECT_EQ(ticket(id), "3,0,0");
        // The ticket worker is another engine of the same bridge: it shares the
        // record of what was printed, not the claim.
        HTTP_ENGINE worker;
        worker.init(engine_settings());
        worker.sleeper = &no_pauses;
        worker.printerName = kTicketQueue;
        worker.ticketsPrintedThisRun = engine.ticketsPrintedThisRun;
        run_ticket_round(worker, engine);
        EXPECT_EQ(printers.jobs().size(), 1u);
        EXPECT_EQ(ticket(id), "1,1,1");
        EXPECT_EQ(engine.ticketsPrintedThisRun->size(), 0u);  // recorded: nothing more to keep
    }
}

TEST_F(TicketState, TheTicketAndTheApprovalAreRecordedOnlyWhileThisBridgeHoldsTheirClaims) {
    // Between the print and its record another bridge takes over the stale
    // claim of the ticket, of the approval, or of both: what it took is its
    // own to record, the rest is still recorded here.
    struct Case {
        const char* takenOver;
        const char* ticket;    // state,attempts,printed
        const char* approval;  // state,attempts,approved
    };
    const Case cases[] = {
        {"", "1,1,1", "1,1,1"},
        {"ticketClaim='other:1'", "3,0,0", "1,1,1"},
        {"approvalClaim='other:1'", "1,1,1", "4,0,0"},
        {"ticketClaim='other:1', approvalClaim='other:1'", "3,0,0", "4,0,0"},
    };
    std::int64_t id = kOrder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takenOver);
        sim.add_order(kStore, order_with_id(++id));
        const std::size_t approvalsBefore = approvals().size();
        {
            db::InjectedFaults faults;
            if (*c.takenOver)
                faults.before("RECORD_TICKET", [&] {
                    testdb::exec(std::string("UPDATE oturum.z_velnar_outbox SET ") + c.takenOver +
                                 " WHERE orderId=" + std::to_string(id));
                });
            run_polling_cycle(engine, rest, nullptr);
        }
        EXPECT_EQ(approvals().size(), approvalsBefore + 1);
        EXPECT_EQ(ticket(id), c.ticket);
        EXPECT_EQ(outbox_row(id, "approvalState,approvalAttempts,approvedAt IS NOT NULL"),
                  c.approval);
    }
}

TEST_F(TicketState, ATicketHandedToThePrintSystemByABridgeThatDiedIsFollowedNotPrintedAgain) {
    // The bridge handed the job over and died before it could record it;
    // the next one takes the claim over once it is given up.
    struct Case {
        os::PrintJobState end;  // what became of the first job meanwhile
        std::size_t jobs;       // on the queue at the end
        const char* row;
    };
    const Case cases[] = {
        {os::PrintJobState::Going, 1, "4,1,0"},
        {os::PrintJobState::Completed, 1, "4,1,0"},
        {os::PrintJobState::Failed, 2, "4,1,0"},  // cancelled: its ticket is printed anew
    };
    printers.follow_jobs();
    std::int64_t id = kOrder;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        printers.clear();
        sim.add_order(kStore, order_with_id(++id));
        {
            db::InjectedFaults faults;
            faults.fail("RECORD_TICKET");
            run_polling_cycle(engine, rest, nullptr);
        }
        ASSERT_EQ(ticket(id), "3,0,0");
        ASSERT_EQ(printers.accepted().size(), 1u);
        EXPECT_EQ(printers.accepted()[0].tag, std::to_string(id));
        printers.end_job(printers.accepted()[0].jobId, c.end);
        engine.ticketsPrintedThisRun->clear();  // what dies with the bridge
        attempted_ago(HTTP_ENGINE::kStaleClaimSeconds + 1);
        auto next = restarted();
        ticket_round(*next);
        EXPECT_EQ(printers.accepted().size(), c.jobs);
        EXPECT_EQ(ticket(id), c.row);
        EXPECT_EQ(testdb::column("oturum", "SELECT ticketJob FROM z_velnar_outbox WHERE orderId=" +
                                               std::to_string(id))[0],
                  std::to_string(printers.accepted().back().jobId));
    }
}

TEST_F(TicketState, TheBackOffDoublesFromTenSecondsToFiveMinutes) {
    sim.add_order(kStore, order_with_id(kOrder));
    printers.refuse_next_start(100);
    run_polling_cycle(engine, rest, nullptr);
    // attempts so far -> the back-off before the next one
    const std::pair<int, int> steps[] = {{1, 10},  {2, 20},  {3, 40}, {4, 80},
                                         {5, 160}, {6, 300}, {9, 300}};
    for (const auto& [attempts, wait] : steps) {
        SCOPED_TRACE(attempts);
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketAttempts=" +
                     std::to_string(attempts));
        attempted_ago(wait - 2);
        printers.clear();
        ticket_round(engine);
        EXPECT_TRUE(printers.jobs().empty());
        attempted_ago(wait + 1);
        ticket_round(engine);
        EXPECT_EQ(printers.jobs().size(), 1u);
    }
}

TEST_F(TicketState, ARefusingPrinterIsSaidOncePerChangeAndTheReprintOnce) {
    for (std::int64_t id = kOrder; id < kOrder + 3; ++id) sim.add_order(kStore, order_with_id(id));
    printers.refuse_next_start(1000);
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(said().size(), 3u);  // each ticket's first failure
    EXPECT_NE(said()[0].find("not printed since"), std::string::npos) << said()[0];
    for (int round = 0; round < 5; ++round) {
        attempted_ago(3600);
        printers.clear();
        ticket_round(engine);
        // One refusal ends the round: the others wait for the next one.
        EXPECT_EQ(printers.jobs().size(), 1u);
    }
    EXPECT_EQ(said().size(), 3u);
    // Another reason is a change.
    printers.clear();
    printers.refuse_next_start(-1000);  // no more refusals at the start
    printers.refuse_next_end(1000);
    attempted_ago(3600);
    ticket_round(engine);
    ASSERT_EQ(said().size(), 4u);
    EXPECT_NE(said()[3].find("refused at the end"), std::string::npos) << said()[3];
    attempted_ago(3600);
    ticket_round(engine);
    EXPECT_EQ(said().size(), 4u);
    // The printer is back: one line per ticket printed again, at once.
    printers.refuse_next_end(-1000);
    attempted_ago(3600);
    ticket_round(engine);
    EXPECT_EQ(printers.accepted().size(), 3u);
    const auto lines = said();
    ASSERT_EQ(lines.size(), 7u);
    for (std::size_t i = 4; i < 7; ++i)
        EXPECT_NE(lines[i].find("printed again (not printed since"), std::string::npos) << lines[i];
    EXPECT_EQ(not_printed(), 0);
}

TEST_F(TicketState, AJobCancelledAfterTheSpoolerTookItIsPrintedAgainACompletedOneNever) {
    printers.follow_jobs();
    sim.add_order(kStore, order_with_id(kOrder));
    sim.add_order(kStore, order_with_id(kOrder + 1));
    run_polling_cycle(engine, rest, nullptr);
    auto jobs = printers.accepted();
    ASSERT_EQ(jobs.size(), 2u);
    // Taken by the spooler, not printed yet.
    EXPECT_EQ(ticket(kOrder), "4,1,0");
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "4,1,0");
    printers.end_job(jobs[0].jobId, os::PrintJobState::Failed);
    printers.end_job(jobs[1].jobId, os::PrintJobState::Completed);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "2,1,0");
    EXPECT_EQ(ticket(kOrder + 1), "1,1,1");
    EXPECT_EQ(not_printed(), 1);
    attempted_ago(HTTP_ENGINE::kTicketBackOffFirstSeconds + 1);
    ticket_round(engine);
    jobs = printers.accepted();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(texts(jobs[2]), texts(jobs[0]));
    printers.end_job(jobs[2].jobId, os::PrintJobState::Completed);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "1,2,1");
    for (int round = 0; round < 3; ++round) {
        attempted_ago(3600);
        ticket_round(engine);
    }
    EXPECT_EQ(printers.accepted().size(), 3u);
    const auto lines = said();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cancelled (recorder)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("printed again"), std::string::npos) << lines[1];
}

TEST_F(TicketState, AJobWhoseEndIsNeverSeenIsUnknownNotPrinted) {
    printers.follow_jobs();
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    const auto sent_ago = [](int seconds) {
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketSentAt=NOW() - INTERVAL " +
                     std::to_string(seconds) + " SECOND");
    };
    sent_ago(HTTP_ENGINE::kJobFollowSeconds - 5);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "4,1,0");
    sent_ago(HTTP_ENGINE::kJobFollowSeconds + 1);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "5,1,0");
    {
        std::lock_guard lock(engine.boardMutex);
        EXPECT_EQ(engine.ticketsUnknown, 1);
        EXPECT_EQ(engine.ticketsNotPrinted, 0);
    }
    ticket_round(engine);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_NE(said()[0].find("shown as unknown"), std::string::npos);
    // Not printed again on a guess; a late end still counts.
    EXPECT_EQ(printers.accepted().size(), 1u);
    printers.end_job(printers.accepted()[0].jobId, os::PrintJobState::Completed);
    ticket_round(engine);
    EXPECT_EQ(ticket(kOrder), "1,1,1");
    std::lock_guard lock(engine.boardMutex);
    EXPECT_EQ(engine.ticketsUnknown, 0);
}

// The outbox keeps a row while its ticket may still be printed or its
// approval still sent, whatever its age; the finished ones go once they are
// older than the retention, a batch a round, the mirror keeping every order.
TEST_F(TicketState, PruningTheOutboxKeepsEveryRowStillWaitingForATicketOrAnApproval) {
    constexpr int kDay = 86400;
    constexpr int kRetention = HTTP_ENGINE::kOutboxRetentionDays * kDay;
    constexpr int kNoMirrorRow = 0;
    const struct {
        const char* name;
        int age;  // seconds since the import
        int ticketState, approvalState, mirrorStatus;
        bool kept;
    } cases[] = {
        {"printed, approved, delivered, past the retention", kRetention + 3600, 1, 1, 1110, false},
        {"printed, approved, delivered yesterday", kDay, 1, 1, 1110, true},
        {"printed, approved, just inside the retention", kRetention - 3600, 1, 1, 1110, true},
        {"ticket failed, past its retry window", kRetention + 3600, 2, 1, 1110, false},
        {"ticket failed an hour ago, waiting", 3600, 2, 1, 1110, true},
        {"ticket's job followed, imported lately", 600, 5, 1, 1025, true},
        {"approval refused, order still waiting", 30 * kDay, 1, 2, 1000, true},
        {"approval never sent, status unknown", 30 * kDay, 1, 0, -1, true},
        {"approval being sent", 30 * kDay, 1, 4, 1000, true},
        {"approval confirmed, order still listed waiting", 30 * kDay, 1, 1, 1000, true},
        {"approval settled", 30 * kDay, 1, 3, 1000, false},
        {"approval refused, order rejected since", 30 * kDay, 1, 2, 1225, false},
        {"approval refused, no mirror row", 30 * kDay, 1, 2, kNoMirrorRow, false},
    };
    std::int64_t id = kOrder;
    int pruned = 0;
    for (const auto& c : cases) {
        ++id;
        const std::string ago = "NOW() - INTERVAL " + std::to_string(c.age) + " SECOND";
        // A failed ticket was tried just now: its back-off keeps the round from printing it.
        testdb::exec(
            "INSERT INTO oturum.z_velnar_outbox (orderId,storeId,importedAt,ticketState,"
            "approvalState,ticketClaimedAt,ticketAttempts) VALUES (" +
            std::to_string(id) + ",1201," + ago + "," + std::to_string(c.ticketState) + "," +
            std::to_string(c.approvalState) + ",NOW(),1)");
        if (c.mirrorStatus != kNoMirrorRow)
            testdb::exec("INSERT INTO oturum.z_velnar (orderId,storeId,orderStatus) VALUES (" +
                         std::to_string(id) + ",1201," + std::to_string(c.mirrorStatus) + ")");
        pruned += !c.kept;
    }
    // More finished rows than one batch takes.
    const int bulk = HTTP_ENGINE::kOutboxPruneBatch;
    testdb::exec(
        "INSERT INTO oturum.z_velnar_outbox (orderId,storeId,importedAt,ticketState,"
        "approvalState) SELECT 70000000+seq, 1201, NOW() - INTERVAL " +
        std::to_string(kRetention) + "+seq SECOND, 1, 3 FROM oturum.seq_1_to_" +
        std::to_string(bulk));
    const auto rows = [] {
        return std::stoi(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox").at(0));
    };
    const int before = rows();
    const std::string mirror = "SELECT COUNT(*) FROM z_velnar";
    const std::string mirrorRows = testdb::column("oturum", mirror).at(0);

    ticket_round(engine);
    EXPECT_EQ(rows(), before - HTTP_ENGINE::kOutboxPruneBatch);
    ticket_round(engine);  // a full batch went: the next round goes on
    EXPECT_EQ(rows(), before - bulk - pruned);
    id = kOrder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outbox_row(++id, "ticketState") != "none", c.kept);
    }
    EXPECT_EQ(testdb::column("oturum", mirror).at(0), mirrorRows);
    EXPECT_TRUE(printers.jobs().empty());

    // Then not before its hour is over.
    testdb::exec("UPDATE oturum.z_velnar_outbox SET approvalState=3");
    ticket_round(engine);
    EXPECT_EQ(rows(), before - bulk - pruned);
}

}  // namespace
