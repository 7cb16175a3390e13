// No ticket lost, none printed twice: the ticket's state in the outbox, the
// worker's retries, and a restart.
#include "db/query.h"
#include "orders/intake_fixture.h"
#include "os/text_codec.h"

namespace {

using namespace intake;

constexpr std::int64_t kOrder = 98765432;

class TicketState : public Intake {
  protected:
    std::string ticket(std::int64_t id = kOrder) {
        const auto row =
            testdb::column("oturum",
                           "SELECT CONCAT_WS(',',ticketState,ticketAttempts,printedAt IS NOT NULL) "
                           "FROM z_velnar_outbox WHERE orderId=" +
                               std::to_string(id));
        return row.empty() ? "none" : row[0];
    }
    int not_printed() {
        std::lock_guard lock(engine.boardMutex);
        return engine.ticketsNotPrinted;
    }
    // A bridge started again on the same database.
    std::unique_ptr<HTTP_ENGINE> restarted() { return another_engine(); }
    static std::vector<std::u16string> texts(const os::PrintedJob& job) {
        std::vector<std::u16string> out;
        for (const auto& op : job.ops)
            if (op.kind == os::PrintedOp::Text)
                out.push_back(op.text);
        return out;
    }
};

TEST_F(TicketState, ARefusedTicketPrintsOnTheNextCycleOnceAndTheApprovalStillGoesOut) {
    sim.add_order(kStore, order_with_id(kOrder));
    printers.refuse_next_end();
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(ticket(), "2,1,0");
    EXPECT_TRUE(printers.accepted().empty());
    EXPECT_EQ(approvals().size(), 1u);
    EXPECT_EQ(not_printed(), 1);
    EXPECT_NE(testdb::column("oturum", "SELECT ticketFailure FROM z_velnar_outbox")[0], "");
    // The pipeline told the operator; the retries tell the board only.
    EXPECT_EQ(boxes.boxes().size(), 1u);

    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(ticket(), "1,2,1");
    EXPECT_EQ(printers.accepted().size(), 1u);
    EXPECT_EQ(not_printed(), 0);

    run_polling_cycle(engine, rest, nullptr);
    const auto jobs = printers.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // The retry prints the very ticket the pipeline drew.
    EXPECT_EQ(texts(jobs[1]), texts(jobs[0]));
    const auto lines = texts(jobs[1]);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Adana Kebap"), lines.end());
    EXPECT_EQ(approvals().size(), 1u);
    EXPECT_EQ(boxes.boxes().size(), 1u);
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
    run_polling_cycle(*bridge, copy, nullptr);
    ASSERT_EQ(printers.accepted().size(), 1u);
    EXPECT_EQ(texts(printers.accepted()[0]), first);
    EXPECT_EQ(ticket(), "1,1,1");
}

TEST_F(TicketState, AnAcceptedTicketIsNotPrintedAgainAfterARestart) {
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(ticket(), "1,1,1");
    auto bridge = restarted();
    RESTAURANT copy;
    run_polling_cycle(*bridge, copy, nullptr);
    run_polling_cycle(*bridge, copy, nullptr);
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
        printers.clear();
        EXPECT_EQ(engine.print_waiting_tickets(), c.retried ? 1 : 0);
        EXPECT_EQ(printers.accepted().size(), c.retried ? 1u : 0u);
        EXPECT_EQ(not_printed(), 0);
    }
}

TEST_F(TicketState, AStateThatCouldNotBeRecordedDoesNotPrintTheTicketTwice) {
    sim.add_order(kStore, order_with_id(kOrder));
    {
        db::InjectedFaults faults;
        faults.fail("RECORD_TICKET");
        run_polling_cycle(engine, rest, nullptr);
    }
    // Printed, but the database did not hear it: still claimed by this bridge.
    EXPECT_EQ(ticket(), "3,0,0");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(printers.jobs().size(), 1u);
    EXPECT_EQ(ticket(), "1,1,1");
}

}  // namespace
