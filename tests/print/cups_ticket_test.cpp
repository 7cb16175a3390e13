// The ticket on real print queues of the private scheduler the test command
// starts (CUPS_SERVER): Qt's PDF on a file: queue for its text, cups-pdf for
// the page, and every way a job can be refused.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"
#include "support/cups_queue.h"
#include "support/gui_app.h"
#include "support/sample_ticket.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using testcups::run;
using testcups::scheduler_dir;
using testcups::wait_for_idle_queue;

// Counts the lines `lpstat -W all -o` prints, one per job the scheduler lists, whatever its state.
// Comparing the count before and after a print shows whether a job was added on any queue, not
// only on the one asked for.
int all_jobs() {
    const std::string out = run("lpstat -W all -o");
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// Each test names its queues with the process id and the test name, so concurrent runs and queues
// left over from another test cannot clash. TearDown deletes exactly the queues listed in
// `queues`.
class CupsTicket : public ::testing::Test {
  protected:
    // Runs once for the suite: the GUI application exists before the Qt printer context is
    // installed, and every test prints through that context.
    static void SetUpTestSuite() {
        testenv::gui_app("cups_ticket_tests");
        install_qt_printer_context();
    }

    void SetUp() override {
        ASSERT_FALSE(scheduler_dir().empty())
            << "CUPS_SERVER is not set: scripts/test.sh starts the private scheduler";
        fs::permissions(out.path(), fs::perms::all);  // the file: backend runs as lp
        // For example "4711_TheCupsPdfQueueWritesAPageThatIsNotBlank", which gives the queue names
        // "Text_4711_…" and "Pdf_4711_…".
        suffix = std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        sampleticket::print_settings(engine.printSettings);
        // A store with the sample order's store id, so the ticket prints this name. The file-queue
        // test looks for it in the PDF text.
        RESTAURANT store;
        store.storeId = sampleticket::kStoreId;
        store.restName = "Çınaraltı Pideci";
        engine.VcRESTAURANTS.push_back(store);
        order = sampleticket::order();
    }

    void TearDown() override {
        for (const std::string& q : queues) run("lpadmin -x " + q);
    }

    // The queue name depends only on the suffix, so each test can add one queue through this
    // helper. A second call would reuse the same name.
    std::string add_file_queue(const std::string& file) {
        const std::string q = "Text_" + suffix;
        testcups::add_file_queue(q, file);
        queues.push_back(q);
        return q;
    }
    std::string add_pdf_queue(const std::string& folder) {
        const std::string q = "Pdf_" + suffix;
        testcups::add_pdf_queue(q, folder);
        queues.push_back(q);
        return q;
    }

    testenv::TempDir out;
    std::string suffix;
    std::vector<std::string> queues;
    HTTP_ENGINE engine;
    ORDER_CLASS order;
    os::MessageBoxRecorder boxes;
};

TEST_F(CupsTicket, TheFileQueueKeepsTheTicketsLinesInOrderWithTurkishLetters) {
    const std::string file = out.str() + "/ticket.pdf";
    const std::string queue = add_file_queue(file);
    engine.printerName = os::utf8_to_utf16(queue);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10) << engine.lastPrintFailure;
    // The scheduler runs the job after PRINT_ORDER returns. The file exists only once the queue is
    // idle again.
    wait_for_idle_queue(queue);
    ASSERT_TRUE(fs::exists(file));
    const std::string text = run("pdftotext -layout " + file + " -");
    // `at` moves past each match, so every expected text must come after the one before it. A line
    // printed out of order fails even if its text is present.
    std::size_t at = 0;
    for (const char* expected : {"VELNAR GURME",   "Çınaraltı Pideci",
                                 "Tel Sip No",     "42",
                                 "Servis Adı",     "Ayşe Yılmaz",
                                 "Order Id",       "1077",
                                 "Telefon",        "5321234567",
                                 "Ürün Adı",       "Mik.",
                                 "Kıymalı Pide",   "2 ad",
                                 "Acılı Ezme",     "Toplam :",
                                 "245.50",         "İskontolu Top. :",
                                 "220.00",         "Nakit",
                                 "Afiyet Olsun..", "Çatal bıçak istemiyorum",
                                 "Adress :",       "Caferağa Mah. Moda Cad. No: 12",
                                 "Tarif :",        "Şehir Hatları iskelesi karşısı"}) {
        const std::size_t found = text.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in\n" << text;
        at = found + std::strlen(expected);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(CupsTicket, TheCupsPdfQueueWritesAPageThatIsNotBlank) {
    const std::string folder = out.str() + "/pdf";
    const std::string queue = add_pdf_queue(folder);
    engine.printerName = os::utf8_to_utf16(queue);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10) << engine.lastPrintFailure;
    wait_for_idle_queue(queue);
    std::vector<fs::path> pdfs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".pdf")
            pdfs.push_back(entry.path());
    ASSERT_EQ(pdfs.size(), 1u);
    // With -singlefile, pdftoppm writes page.png with no page-number suffix. At 100 dpi a ticket
    // full of text gives far more than 2000 dark pixels.
    run("pdftoppm -png -r 100 -singlefile " + pdfs[0].string() + " " + out.str() + "/page");
    QImage page(QString::fromStdString(out.str() + "/page.png"));
    ASSERT_FALSE(page.isNull());
    // Counts pixels whose gray level is below 128, so only ink is counted and light background
    // noise is not.
    long dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 2000);  // text, not an empty sheet
}

TEST_F(CupsTicket, RefusedJobsGiveMinusTwoAndNothingIsPrintedElsewhere) {
    const std::string file = out.str() + "/other.pdf";
    const std::string other = add_file_queue(file);  // a queue Qt could fall back on
    const std::string rejecting = "Rejecting_" + suffix;
    const std::string paused = "Paused_" + suffix;
    for (const std::string& q : {rejecting, paused}) {
        testcups::add_file_queue(q, out.str() + "/" + q + ".pdf");
        queues.push_back(q);
    }
    run("cupsreject " + rejecting);
    run("cupsdisable " + paused);
    const std::string dead = out.str() + "/no-scheduler.sock";

    struct Case {
        std::string queue;
        const char* server;  // null: the test's scheduler
        const char* why;
    };
    // Four ways to be refused: a queue that does not exist, one that rejects jobs, one that is
    // disabled, and a live queue reached through a socket with no scheduler behind it.
    for (const Case& c :
         {Case{"Unknown_" + suffix, nullptr, "no queue named"},
          Case{rejecting, nullptr, "refused the job"}, Case{paused, nullptr, "is stopped"},
          Case{other, dead.c_str(), "scheduler is not running"}}) {
        SCOPED_TRACE(c.queue + (c.server ? " with the scheduler stopped" : ""));
        boxes.clear();
        // Taken before the print. The count is compared at the end to show the refused job left no
        // job on any queue.
        const int jobsBefore = all_jobs();
        if (c.server)
            cupsSetServer(c.server);
        engine.printerName = os::utf8_to_utf16(c.queue);
        EXPECT_EQ(engine.PRINT_ORDER(order, 0), -2);
        const std::string why = engine.lastPrintFailure;
        // Restores the default server before any ASSERT below can leave the loop, so later cases
        // and tests talk to the test's scheduler again.
        cupsSetServer(nullptr);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "\nHata - lütfen yazıcıyı kontrol ediniz.");
        EXPECT_EQ(shown[0].caption, c.queue);
        // Waits on the fallback queue before checking it. A job sent there by mistake would have
        // finished writing its file by then.
        wait_for_idle_queue(other);
        EXPECT_EQ(all_jobs(), jobsBefore) << why;
        EXPECT_FALSE(fs::exists(file)) << why;
    }
}

}  // namespace
