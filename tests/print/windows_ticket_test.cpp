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
#include <functional>
#include <iterator>

#include <windows.h>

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

// Changes in a folder (a file made, renamed, grown or written), as the
// system reports them: made before the print, so that no change is missed.
class FolderChanges {
  public:
    explicit FolderChanges(const fs::path& folder)
        : handle_(FindFirstChangeNotificationW(folder.wstring().c_str(), FALSE,
                                               FILE_NOTIFY_CHANGE_FILE_NAME |
                                                   FILE_NOTIFY_CHANGE_SIZE |
                                                   FILE_NOTIFY_CHANGE_LAST_WRITE)) {}
    ~FolderChanges() {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(handle_);
    }
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Waits until `done` holds, looking again after each change; false when
    // it still does not hold after five minutes (an outer bound).
    bool wait(const std::function<bool()>& done) {
        if (handle_ == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "no change notification: " << GetLastError();
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                WaitForSingleObject(handle_, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0)
                return done();
            // Armed again before the look, so a change after it wakes the next wait.
            FindNextChangeNotification(handle_);
        }
        return true;
    }

  private:
    HANDLE handle_;
};

// The whole file once Ghostscript has written its end: it writes the file
// gradually, and each write is a change of the folder.
std::string finished_pdf(FolderChanges& changes, const fs::path& file) {
    std::string data;
    const bool ended = changes.wait([&] {
        std::ifstream in(file, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
        return data.find("%%EOF", data.size() > 64 ? data.size() - 64 : 0) != std::string::npos;
    });
    if (!ended)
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
    FolderChanges changes(folder);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10) << engine.lastPrintFailure;
    EXPECT_TRUE(boxes.boxes().empty());
    std::vector<fs::path> out;
    changes.wait([&] { return !(out = pdfs(folder)).empty(); });
    ASSERT_EQ(out.size(), 1u) << "no ticket in " << folder.string();
    const std::string pdf = finished_pdf(changes, out[0]);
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
