// Tickets on a real queue of the private scheduler the test command starts
// (CUPS_SERVER): each job the spooler took is followed until the scheduler
// says how it ended, and a refusing queue is said once per change.
#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "orders/intake_fixture.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"
#include "support/gui_app.h"

namespace {

using namespace intake;

constexpr std::int64_t kOrder = 98765432;

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class CupsTicketState : public Intake {
  protected:
    static void SetUpTestSuite() { testenv::gui_app("cups_ticket_state_tests"); }
    void SetUp() override {
        const char* server = std::getenv("CUPS_SERVER");
        ASSERT_TRUE(server) << "CUPS_SERVER is not set: scripts/test.sh starts the scheduler";
        Intake::SetUp();
        // The real printer instead of the fixture's recorder.
        install_qt_printer_context();
        queue = "Mutfak_" + std::to_string(::getpid());
        shell(std::string(PELMORA_CUPS_SCRIPT) + " add-file " +
              std::filesystem::path(server).parent_path().string() + " " + queue + " " + out.str() +
              "/ticket.pdf");
        std::filesystem::permissions(out.path(), std::filesystem::perms::all);
        engine.printerName = os::utf8_to_utf16(queue);
    }
    void TearDown() override { shell("lpadmin -x " + queue); }

    std::string ticket(std::int64_t id) {
        const auto row =
            testdb::column("oturum",
                           "SELECT CONCAT_WS(',',ticketState,ticketAttempts,printedAt IS NOT NULL) "
                           "FROM z_velnar_outbox WHERE orderId=" +
                               std::to_string(id));
        return row.empty() ? "none" : row[0];
    }
    std::string job(std::int64_t id) {
        return testdb::column("oturum", "SELECT ticketJob FROM z_velnar_outbox WHERE orderId=" +
                                            std::to_string(id))
            .at(0);
    }
    // Ticket rounds until `done` holds; the scheduler announces nothing, so
    // it is asked often, up to an outer bound a busy machine does not reach.
    bool rounds_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (std::chrono::steady_clock::now() < until) {
            run_ticket_round(engine, engine);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    std::vector<std::string> said() {
        std::vector<std::string> lines;
        std::istringstream in(testenv::read_file(engine.fileObj.trace_path("tickets.txt")));
        for (std::string line; std::getline(in, line);)
            if (line.find("ticket of order") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    static void attempted_ago(int seconds) {
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketClaimedAt=NOW() - INTERVAL " +
                     std::to_string(seconds) + " SECOND");
    }

    testenv::TempDir out;
    std::string queue;
};

TEST_F(CupsTicketState, AJobCancelledAfterTheSpoolerTookItIsPrintedAgainACompletedOneNever) {
    // Jobs are taken and held, so one can be cancelled before it prints.
    shell("lpadmin -p " + queue + " -o job-hold-until-default=indefinite");
    sim.add_order(kStore, order_with_id(kOrder));
    sim.add_order(kStore, order_with_id(kOrder + 1));
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(ticket(kOrder), "4,1,0");  // taken by the spooler: followed, not printed
    ASSERT_EQ(ticket(kOrder + 1), "4,1,0");
    // Jobs from now on print at once; the first is cancelled, the second let go.
    shell("lpadmin -p " + queue + " -o job-hold-until-default=no-hold");
    shell("cancel " + job(kOrder));
    shell("lp -i " + job(kOrder + 1) + " -H resume");
    ASSERT_TRUE(rounds_until([&] { return ticket(kOrder + 1) == "1,1,1"; }));
    ASSERT_TRUE(rounds_until([&] {
        attempted_ago(HTTP_ENGINE::kTicketBackOffFirstSeconds + 1);
        return ticket(kOrder) == "1,2,1";
    }));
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

TEST_F(CupsTicketState, ARefusingQueueIsSaidOncePerChange) {
    shell("cupsreject " + queue);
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
    shell("cupsaccept " + queue);
    attempted_ago(3600);
    ASSERT_TRUE(rounds_until([&] { return ticket(kOrder) == "1,5,1"; }));
    ASSERT_EQ(said().size(), 2u);
    EXPECT_NE(said()[1].find("printed again"), std::string::npos) << said()[1];
    EXPECT_EQ(completed_jobs(), 1);
}

}  // namespace
