// Tickets on a real queue of the private scheduler the test command starts
// (CUPS_SERVER): each job the spooler took is followed until the scheduler
// says how it ended, and a refusing queue is said once per change.
#include <cups/cups.h>

#include <atomic>
#include <optional>
#include <sstream>

#include "board/paintx.h"
#include "orders/intake_fixture.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"
#include "support/cups_queue.h"
#include "support/gui_app.h"

namespace {

using namespace intake;

constexpr std::int64_t kOrder = 98765432;

using testcups::run;

class CupsTicketState : public Intake {
  protected:
    static void SetUpTestSuite() { testenv::gui_app("cups_ticket_state_tests"); }
    void SetUp() override {
        ASSERT_FALSE(testcups::scheduler_dir().empty())
            << "CUPS_SERVER is not set: scripts/test.sh starts the scheduler";
        Intake::SetUp();
        // The real printer instead of the fixture's recorder.
        install_qt_printer_context();
        queue = "Mutfak_" + std::to_string(::getpid());
        testcups::add_file_queue(queue, out.str() + "/ticket.pdf");
        std::filesystem::permissions(out.path(), std::filesystem::perms::all);
        engine.printerName = os::utf8_to_utf16(queue);
        jobEnds.emplace(queue);
    }
    void TearDown() override {
        jobEnds.reset();
        run("lpadmin -x " + queue);
    }

    std::string job(std::int64_t id) {
        return testdb::column("oturum", "SELECT ticketJob FROM z_velnar_outbox WHERE orderId=" +
                                            std::to_string(id))
            .at(0);
    }
    // Ticket rounds until `done` holds, `before` run ahead of each. While
    // the spooler holds the order's job, a round waits first for the
    // scheduler's word that the job ended; no round waits on the clock. A
    // ticket needs a few rounds (seen refused or cancelled, printed again,
    // its job seen ended): more than eight means it is stuck.
    bool rounds_until(std::int64_t id, const std::function<bool()>& done,
                      const std::function<void()>& before = {}) {
        for (int round = 0; round < 8; ++round) {
            if (ticket(id).rfind(std::to_string(HTTP_ENGINE::kTicketSent) + ",", 0) == 0 &&
                !jobEnds->wait_ended(std::stoi(job(id)))) {
                ADD_FAILURE() << "job " << job(id) << " of order " << id
                              << " did not end within 5 minutes";
                return false;
            }
            if (before)
                before();
            run_ticket_round(engine, engine);
            if (done())
                return true;
        }
        return false;
    }
    // Jobs that came out (a cancelled one is finished, not completed).
    int completed_jobs() {
        cups_job_t* jobs = nullptr;
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_COMPLETED);
        int completed = 0;
        for (int i = 0; i < n; ++i) completed += jobs[i].state == IPP_JSTATE_COMPLETED;
        cupsFreeJobs(n, jobs);
        return completed;
    }

    testenv::TempDir out;
    std::string queue;
    std::optional<testcups::JobEnds> jobEnds;  // made with the queue, gone before it
};

TEST_F(CupsTicketState, AJobCancelledAfterTheSpoolerTookItIsPrintedAgainACompletedOneNever) {
    // Jobs are taken and held, so one can be cancelled before it prints.
    run("lpadmin -p " + queue + " -o job-hold-until-default=indefinite");
    sim.add_order(kStore, order_with_id(kOrder));
    sim.add_order(kStore, order_with_id(kOrder + 1));
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(ticket(kOrder), "4,1,0");  // taken by the spooler: followed, not printed
    ASSERT_EQ(ticket(kOrder + 1), "4,1,0");
    // Jobs from now on print at once; the first is cancelled, the second let go.
    run("lpadmin -p " + queue + " -o job-hold-until-default=no-hold");
    run("cancel " + job(kOrder));
    run("lp -i " + job(kOrder + 1) + " -H resume");
    ASSERT_TRUE(rounds_until(kOrder + 1, [&] { return ticket(kOrder + 1) == "1,1,1"; }));
    ASSERT_TRUE(rounds_until(
        kOrder, [&] { return ticket(kOrder) == "1,2,1"; },
        [] { attempted_ago(HTTP_ENGINE::kTicketBackOffFirstSeconds + 1); }));
    for (int round = 0; round < 3; ++round) {
        attempted_ago(3600);
        run_ticket_round(engine, engine);
    }
    EXPECT_EQ(completed_jobs(), 2);  // the completed one once, the cancelled one again
    EXPECT_EQ(ticket(kOrder + 1), "1,1,1");
    const auto lines = said();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cancelled the job"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("printed again"), std::string::npos) << lines[1];
}

TEST_F(CupsTicketState, ATicketsJobIsFoundOnTheQueueByItsOrderWhateverBecameOfIt) {
    // What a bridge that takes a ticket over asks: the job of the order, if
    // the bridge before handed one over.
    run("lpadmin -p " + queue + " -o job-hold-until-default=indefinite");
    sim.add_order(kStore, order_with_id(kOrder));
    sim.add_order(kStore, order_with_id(kOrder + 1));
    run_polling_cycle(engine, rest, nullptr);
    const auto found = [&](std::int64_t id) {
        return os::find_print_job(engine.printerName, std::to_string(id));
    };
    for (const std::int64_t id : {kOrder, kOrder + 1}) {
        const os::FoundPrintJob held = found(id);
        EXPECT_TRUE(held.found);
        EXPECT_EQ(std::to_string(held.job), job(id));
        EXPECT_EQ(held.state, os::PrintJobState::Going);
    }
    EXPECT_FALSE(found(kOrder + 2).found);
    run("cancel " + job(kOrder));
    run("lp -i " + job(kOrder + 1) + " -H resume");
    ASSERT_TRUE(jobEnds->wait_ended(std::stoi(job(kOrder))));
    ASSERT_TRUE(jobEnds->wait_ended(std::stoi(job(kOrder + 1))));
    EXPECT_EQ(found(kOrder).state, os::PrintJobState::Failed);
    EXPECT_EQ(found(kOrder + 1).state, os::PrintJobState::Completed);
}

// A queue that refuses every job holds nothing: each order is approved in
// its own poll, no box waits for an OK, and the board names the orders
// whose tickets are missing and marks their cards until they print.
TEST_F(CupsTicketState, ARefusingQueueNeverHoldsTheIntakeTheBoardNamesItsOrders) {
    run("cupsreject " + queue);
    // A box nobody answers: the intake would wait here for ever.
    std::atomic<int> held{0};
    boxes.while_shown([&](const os::RecordedBox&) { ++held; });
    const std::int64_t second = kOrder + 1;
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    sim.add_order(kStore, order_with_id(second));
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(held.load(), 0);
    EXPECT_TRUE(boxes.boxes().empty());
    ASSERT_EQ(approvals().size(), 2u);
    EXPECT_EQ(ticket(kOrder), "2,1,0");
    EXPECT_EQ(ticket(second), "2,1,0");

    // The board: the header names both orders, each card is marked.
    PaintX painter;
    const auto publish_cards = [&] {
        std::lock_guard lock(engine.boardMutex);
        engine.VcOrders.clear();
        for (const std::int64_t id : {second, kOrder}) {
            ORDER_CLASS o;
            o.Reset();
            o.orderId = static_cast<std::uint32_t>(id);
            o.orderStatus = 1025;
            engine.VcOrders.push_back(o);
        }
    };
    publish_cards();
    const QImage& img = painter.render(QSize(1024, 740), engine);
    ASSERT_TRUE(painter.header_line());
    EXPECT_EQ(painter.header_line()->text,
              "2 fiş yazdırılamadı: " + std::to_string(kOrder) + ", " + std::to_string(second));
    EXPECT_TRUE(painter.header_line()->failing);
    for (const ORDER_CLASS& card : painter.VcBoardOrders) {
        EXPECT_TRUE(painter.ticket_waiting_since(card.orderId)) << card.orderId;
        // The mark over the store column, in Cardinal.
        EXPECT_EQ(img.pixelColor(card.rcDetailsButton.right + 12, card.rcOrder.top + 2),
                  QColor(196, 30, 58))
            << card.orderId;
    }

    // Printed once the queue takes jobs again: the marks and the words go.
    run("cupsaccept " + queue);
    attempted_ago(3600);
    ASSERT_TRUE(rounds_until(second, [&] { return ticket(second) == "1,2,1"; }));
    ASSERT_TRUE(rounds_until(kOrder, [&] { return ticket(kOrder) == "1,2,1"; }));
    painter.render(QSize(1024, 740), engine);
    EXPECT_FALSE(painter.header_line() && painter.header_line()->failing);
    EXPECT_FALSE(painter.ticket_waiting_since(static_cast<std::uint32_t>(kOrder)));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(CupsTicketState, ARefusingQueueIsSaidOncePerChange) {
    run("cupsreject " + queue);
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(ticket(kOrder), "2,1,0");
    for (int round = 0; round < 3; ++round) {
        attempted_ago(3600);
        run_ticket_round(engine, engine);
    }
    EXPECT_EQ(ticket(kOrder), "2,4,0");
    ASSERT_EQ(said().size(), 1u);
    EXPECT_NE(said()[0].find("refused the job"), std::string::npos) << said()[0];
    run("cupsaccept " + queue);
    attempted_ago(3600);
    ASSERT_TRUE(rounds_until(kOrder, [&] { return ticket(kOrder) == "1,5,1"; }));
    ASSERT_EQ(said().size(), 2u);
    EXPECT_NE(said()[1].find("printed again"), std::string::npos) << said()[1];
    EXPECT_EQ(completed_jobs(), 1);
}

}  // namespace
