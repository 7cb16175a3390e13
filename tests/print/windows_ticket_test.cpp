// The ticket through Qt's printing on a Windows printer: under Wine, the
// printers are the queues of the private scheduler, and the queue named by
// PELMORA_TICKET_QUEUE (a cups-pdf queue scripts/windows.sh adds before the
// run, since Wine lists the queues when its programs start) writes its PDFs
// into PELMORA_TICKET_DIR. The program runs on Qt's Windows platform, as the
// bridge does, so the text goes to the printer driver as fonts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/text_codec.h"
#include "print/qt_printer_context.h"
#include "support/gui_app.h"
#include "support/sample_ticket.h"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<fs::path> pdfs(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".pdf")
            out.push_back(e.path());
    return out;
}

// The whole file once Ghostscript has written its end: it writes the file
// gradually, and nothing on this side hears when the job is done.
std::string finished_pdf(const fs::path& file) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::string data;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(file, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
        if (data.find("%%EOF", data.size() > 64 ? data.size() - 64 : 0) != std::string::npos)
            return data;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << file.string() << " not finished after 5 minutes";
    return data;
}

class WindowsTicket : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testenv::gui_app("windows_ticket_tests");
        install_qt_printer_context();
    }

    void SetUp() override {
        ASSERT_FALSE(queue.empty() || folder.empty())
            << "PELMORA_TICKET_QUEUE and PELMORA_TICKET_DIR: scripts/windows.sh --test sets them";
        // The face the POS's print settings name.
        sampleticket::print_settings(engine.printSettings, u"Arial");
        RESTAURANT store;
        store.storeId = sampleticket::kStoreId;
        store.restName = "Çınaraltı Pideci";
        engine.VcRESTAURANTS.push_back(store);
        order = sampleticket::order();
        for (const fs::path& p : pdfs(folder)) fs::remove(p);
    }

    const std::string queue = env("PELMORA_TICKET_QUEUE");
    const fs::path folder = env("PELMORA_TICKET_DIR");
    HTTP_ENGINE engine;
    ORDER_CLASS order;
    os::MessageBoxRecorder boxes;
};

TEST_F(WindowsTicket, TheTicketComesOutOfTheQueueAsOnePage) {
    engine.printerName = os::utf8_to_utf16(queue);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10) << engine.lastPrintFailure;
    EXPECT_TRUE(boxes.boxes().empty());
    std::vector<fs::path> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while ((out = pdfs(folder)).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(out.size(), 1u) << "no ticket in " << folder.string();
    const std::string pdf = finished_pdf(out[0]);
    // One page, with the fonts of its text in it (Ghostscript keeps them).
    std::size_t pages = 0;
    for (std::size_t at = 0; (at = pdf.find("/Type /Page\n", at)) != std::string::npos; ++at)
        ++pages;
    for (std::size_t at = 0; (at = pdf.find("/Type/Page/", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 1u) << pdf.size() << " bytes";
    EXPECT_NE(pdf.find("/FontFile"), std::string::npos) << "no font in the ticket";
}

TEST_F(WindowsTicket, AnUnknownPrinterIsRefusedAndNothingIsPrinted) {
    engine.printerName = u"Unknown_queue";
    EXPECT_EQ(engine.PRINT_ORDER(order, 0), -2);
    EXPECT_NE(engine.lastPrintFailure.find("no queue named"), std::string::npos)
        << engine.lastPrintFailure;
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "\nHata - lütfen yazıcıyı kontrol ediniz.");
    EXPECT_TRUE(pdfs(folder).empty());
}

}  // namespace
