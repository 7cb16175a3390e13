// The ticket's layout as the printer receives it: positions, advances,
// texts and fonts, read from a recording printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "os/text_codec.h"
#include "support/sample_ticket.h"

namespace {

using os::PrintedOp;

// The regions below sit apart from the sample's (x 12 and 14, dy 31 and 27), so
// each position tells which region placed it.
constexpr const char16_t* kFace = u"Carlito";

// The helper's arguments are face, x, y, font height, weight and dy. For example, the header
// prints labels at x 10 (checked below), and the title has y 10 and dy 46.
class Ticket : public ::testing::Test {
  protected:
    void SetUp() override {
        PRINT_SETTING_OBJECT& ps = engine.printSettings;
        sampleticket::region(ps.title, kFace, 20, 10, 40, 700, 46);
        sampleticket::region(ps.header, kFace, 10, 150, 26, 400, 30);
        sampleticket::region(ps.urun_miktar, kFace, 10, 20, 24, 700, 28);
        sampleticket::region(ps.item, kFace, 10, 6, 28, 700, 32);
        sampleticket::region(ps.toplam_tutar, kFace, 12, 20, 28, 700, 34);
        sampleticket::region(ps.address, kFace, 14, 30, 26, 400, 31);
        sampleticket::region(ps.detay, kFace, 40, 0, 24, 400, 27);
        engine.printerName = u"Paket_Servis";
        RESTAURANT store;
        store.storeId = sampleticket::kStoreId;
        store.restName = "Lezzet Durağı Kadıköy Şubesi ve Paket Servis";  // 44 characters
        engine.VcRESTAURANTS.push_back(store);

        // Products and options are added per test through the helpers below. They link by itemIdx.
        order = sampleticket::order_header();
    }

    // An option is drawn under the product whose itemIdx it shares.
    void add_product(const char16_t* name, float qua, int idx) {
        PELMORA_STOK p;
        p.wStname = name;
        p.qua = qua;
        p.itemIdx = idx;
        order.VcItems.push_back(p);
    }
    void add_option(const char16_t* name, int idx) {
        ITEMDETAIL d;
        d.wStockName = name;
        d.itemIdx = idx;
        order.VcItemDetails.push_back(d);
    }

    // The one job's drawing calls; the test fails when there is not exactly one.
    std::vector<PrintedOp> ops() {
        const auto jobs = printers.jobs();
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? std::vector<PrintedOp>{} : jobs[0].ops;
    }
    // The first text run equal to `text`.
    static const PrintedOp* find(const std::vector<PrintedOp>& ops, std::u16string_view text) {
        for (const PrintedOp& op : ops)
            if (op.kind == PrintedOp::Text && op.text == text)
                return &op;
        return nullptr;
    }
    // Fails the test when the text is missing but still returns -1, so the calling comparison also
    // fails instead of reading through a null pointer.
    static int y_of(const std::vector<PrintedOp>& ops, std::u16string_view text) {
        const PrintedOp* op = find(ops, text);
        EXPECT_NE(op, nullptr) << os::utf16_to_utf8(text);
        return op ? op->y : -1;
    }

    HTTP_ENGINE engine;
    ORDER_CLASS order;
    os::PrinterRecorder printers;
    os::MessageBoxRecorder boxes;
};

// With flag 1, the copy banner sits at header.y 150 and the title at title.y + title.dy = 56. With
// flags 0 and 2 there is no banner and the title moves to 150 + 46 = 196. The store line is one
// more title.dy down: 102 or 242. For flag 0, "Tel Sip No" lands at 242 + 150 + 46 + 30 = 468.
TEST_F(Ticket, BannerPositionsWithAndWithoutTheCopyFlag) {
    struct Case {
        int flag;
        int copyBannerY;  // -1: no copy banner
        int titleY;
        int storeY;
    };
    // header.ypo 150, title.ypo 10, title.dy 46
    for (const Case c : {Case{1, 150, 56, 102}, Case{0, -1, 196, 242}, Case{2, -1, 196, 242}}) {
        printers.clear();
        ASSERT_EQ(engine.PRINT_ORDER(order, c.flag), 10);
        const auto all = ops();
        const PrintedOp* copy = find(all, u"\t----\tKOPYA NUSHA\t   ------");
        EXPECT_EQ(copy ? copy->y : -1, c.copyBannerY) << c.flag;
        if (copy) {
            EXPECT_EQ(copy->x, 10);
        }
        EXPECT_EQ(y_of(all, u" VELNAR GURME "), c.titleY) << c.flag;
        // The store's name, cut to 32 characters.
        EXPECT_EQ(y_of(all, u"Lezzet Durağı Kadıköy Şubesi ve "), c.storeY) << c.flag;
        // The header's first line: header.ypo + title.dy further on, then header.dy.
        EXPECT_EQ(y_of(all, u"Tel Sip No"), c.storeY + 150 + 46 + 30) << c.flag;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// Every header line has its label at the header's x 10, a colon at 180 and its value at 200. Lines
// step by the header's dy 30, so "Order Id" (i = 3) sits at first + 90.
TEST_F(Ticket, HeaderLinesLabelsColonsAndValues) {
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    // The expected arrival time is formatted the same way the ticket formats it, from 1700000000.
    const std::u16string time = os::utf8_to_utf16(ZAMAN().From_UNIXTIME_to_SQLTIME(1700000000));
    const std::vector<std::pair<std::u16string, std::u16string>> lines = {
        {u"Tel Sip No", u"42"},
        {u"Servis Adı", u"Ayşe Yılmaz"},
        {u"Geliş Zamanı", time},
        {u"Order Id", u"1077"},
        {u"Telefon", u"5321234567"}};
    const int first = y_of(all, u"Tel Sip No");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PrintedOp* label = find(all, lines[i].first);
        const PrintedOp* value = find(all, lines[i].second);
        ASSERT_TRUE(label && value) << i;
        EXPECT_EQ(label->x, 10);
        EXPECT_EQ(value->x, 200);
        EXPECT_EQ(label->y, first + 30 * static_cast<int>(i));
        EXPECT_EQ(value->y, label->y);
    }
    int colons = 0;
    for (const PrintedOp& op : all)
        colons += op.kind == PrintedOp::Text && op.text == u":" && op.x == 180;
    EXPECT_EQ(colons, 5);
}

// Each line steps by detay.dy 27. A product without options takes one step. A product with options
// takes one step, then one per option, then one blank step. So Lahmacun is at 1, its options at 2
// and 3, and Ayran at 5 steps.
TEST_F(Ticket, ProductsAndTheirOptionsStepByTheOptionRegionsAdvance) {
    add_product(u"Adana Kebap", 1, 101);
    add_product(u"Lahmacun", 2, 102);
    add_product(u"Ayran", 1, 103);
    add_option(u"Acılı", 102);
    add_option(u"Soğansız", 102);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    const int first = y_of(all, u"Adana Kebap");
    const int dy = 27;
    EXPECT_EQ(y_of(all, u"Lahmacun"), first + dy);  // no options: one step
    EXPECT_EQ(y_of(all, u"Acılı"), first + 2 * dy);
    EXPECT_EQ(y_of(all, u"Soğansız"), first + 3 * dy);
    EXPECT_EQ(y_of(all, u"Ayran"), first + 5 * dy);  // four steps below its product
    // Options start at detay.x 40; products start at item.x 10.
    EXPECT_EQ(find(all, u"Acılı")->x, 40);
    EXPECT_EQ(find(all, u"Adana Kebap")->x, 10);
    // The product's first line starts below the column headings.
    EXPECT_EQ(first, y_of(all, u"Ürün Adı") + 28 + 6);
    // The totals follow the last product's step.
    EXPECT_EQ(y_of(all, u"Toplam : "), first + 6 * dy + 20);
}

// A product's note is its first option line. One the platform sent as null
// (the scanner reads on into the next key) or left empty takes no line; a
// real note, whatever its first word, prints as the first option line.
TEST_F(Ticket, ANullOrEmptyProductNotePrintsNoLine) {
    struct Case {
        std::u16string note;
        bool printed;
    };
    // Notes that are blank, exactly "null", or start with the word "null" followed by other words
    // are dropped. "nullable" and "null değil, …" still print.
    const Case cases[] = {
        {u" null  options ", false},
        {u"null", false},
        {u"", false},
        {u"   ", false},
        {u" null  x_1 ", false},
        {u" Acısız olsun ", true},
        {u"nullable", true},
        {u"null değil, acılı", true},
    };
    for (const Case& c : cases) {
        printers.clear();
        order.VcItems.clear();
        order.VcItemDetails.clear();
        add_product(u"Adana Kebap", 1, 101);
        add_product(u"Ayran", 1, 102);
        ITEMDETAIL note;
        note.itemIdx = 101;
        // The note is held as UTF-8 text, unlike the option names, which are UTF-16.
        note.urunnot = os::utf16_to_utf8(c.note);  // read back from the database
        order.VcItemDetails.push_back(note);
        add_option(u"Acılı", 101);
        ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
        const auto all = ops();
        const std::string label = os::utf16_to_utf8(c.note);
        const int first = y_of(all, u"Adana Kebap");
        const int dy = 27;
        bool sawNull = false;
        for (const PrintedOp& op : all)
            sawNull |= op.kind == PrintedOp::Text && op.text.find(u"null") != std::u16string::npos;
        // "null" may appear on the page only when the note was printed and itself contains it.
        EXPECT_EQ(sawNull, c.printed && c.note.find(u"null") != std::u16string::npos) << label;
        // A printed note takes the first step under its product, pushing the option to step 2 and
        // the next product to step 4. Without it, the option is at step 1 and the next product at
        // step 3.
        if (c.printed) {
            EXPECT_EQ(y_of(all, c.note), first + dy) << label;
            EXPECT_EQ(y_of(all, u"Acılı"), first + 2 * dy) << label;
            EXPECT_EQ(y_of(all, u"Ayran"), first + 4 * dy) << label;
        } else {
            EXPECT_EQ(y_of(all, u"Acılı"), first + dy) << label;
            EXPECT_EQ(y_of(all, u"Ayran"), first + 3 * dy) << label;
        }
    }
}

// The order's own note, null on the platform, prints nothing and keeps the
// empty note's two steps.
TEST_F(Ticket, ANullOrderNotePrintsLikeAnEmptyOne) {
    order.orderNote = " null  customerFullName ";
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    for (const PrintedOp& op : all)
        EXPECT_FALSE(op.kind == PrintedOp::Text && op.text.find(u"null") != std::u16string::npos)
            << os::utf16_to_utf8(op.text);
    const int greeting = y_of(all, u"Afiyet Olsun..");
    // Two toplam_tutar steps of 34 for the empty note, then address.y 30 and one address.dy 31:
    // greeting + 129.
    EXPECT_EQ(y_of(all, u"Adress : "), greeting + 2 * 34 + 30 + 31);
}

TEST_F(Ticket, QuantityTexts) {
    const std::vector<std::pair<float, std::u16string>> cases = {{2.0f, u"2 ad"},
                                                                 {1.5f, u"1.5 por"},
                                                                 {0.5f, u"0.5 por"},
                                                                 {2.04f, u"2.0 por"},
                                                                 {12.0f, u"12 ad"}};
    for (std::size_t i = 0; i < cases.size(); ++i)
        add_product(u"Ürün", cases[i].first, static_cast<int>(200 + i));
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    for (const auto& [qua, text] : cases) {
        const PrintedOp* op = find(all, text);
        ASSERT_NE(op, nullptr) << qua;
        EXPECT_EQ(op->x, 510 - 11 * static_cast<int>(text.size())) << qua;
    }
}

TEST_F(Ticket, LongTextsAreCutIntoLinesWithoutRegardToWords) {
    const std::u16string address =
        u"Caferağa Mah. Moda Cad. No: 12 Daire: 3 "  // 40
        u"Kadıköy İstanbul, zil çalışmıyor lütfen "  // 40
        u"arayınız.";                                // 9 + blank
    // The address is stored in code page 1254. The trailing blank makes 90 characters, cut 40, 40
    // and 10, so the last line ends with that blank.
    order.client.address = os::utf16_to_cp1254(address + u" ");
    ASSERT_EQ(address.size() + 1, 90u);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    const int adress = y_of(all, u"Adress : ");
    const std::u16string lines[] = {address.substr(0, 40), address.substr(40, 40),
                                    address.substr(80) + u" "};
    for (int i = 0; i < 3; ++i) {
        const PrintedOp* op = find(all, lines[i]);
        ASSERT_NE(op, nullptr) << i;
        EXPECT_EQ(op->x, 14);
        // Each address line sits one address.dy 31 below the previous one, starting one step under
        // the label, at the address region's x 14.
        EXPECT_EQ(op->y, adress + 31 * (i + 1));
    }
    // Directions: two steps below the last address line's advance, then one more.
    EXPECT_EQ(y_of(all, u"Tarif : "), adress + 31 * 4 + 2 * 31);
    EXPECT_EQ(find(all, u"Tarif : ")->x, 14);
}

// A 50-character note is cut 44 + 6 into two lines, each one toplam_tutar.dy 34 apart. An empty
// note prints nothing but still adds its two steps. With the note, the address label sits at
// greeting + 4·34 + 61 = greeting + 197.
TEST_F(Ticket, NoteLinesAndAnEmptyNoteStillAddingItsTwoSteps) {
    for (const std::u16string& note : {std::u16string(), std::u16string(50, u'ş')}) {
        printers.clear();
        order.orderNote = os::utf16_to_cp1254(note);
        ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
        const auto all = ops();
        const int greeting = y_of(all, u"Afiyet Olsun..");
        const int noteLines = note.empty() ? 0 : 2;  // 44 + 6
        if (!note.empty()) {
            EXPECT_EQ(find(all, note.substr(0, 44))->y, greeting + 2 * 34);
            EXPECT_EQ(find(all, note.substr(44))->y, greeting + 3 * 34);
        }
        EXPECT_EQ(y_of(all, u"Adress : "), greeting + (2 + noteLines) * 34 + 30 + 31) << noteLines;
    }
}

// Store 999 is not in the store list. Its name line stays empty, but everything below keeps the
// same place, and no text is drawn at the store line's y 242.
TEST_F(Ticket, AMissingStoreLeavesAnEmptyLineWithTheSameSpacing) {
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const int withStore = y_of(ops(), u"Tel Sip No");
    printers.clear();
    order.storeId = 999;
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    EXPECT_EQ(y_of(all, u"Tel Sip No"), withStore);
    for (const PrintedOp& op : all)
        EXPECT_FALSE(op.kind == PrintedOp::Text && op.y == 242) << os::utf16_to_utf8(op.text);
}

TEST_F(Ticket, RulesTotalsAndPaymentText) {
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    std::vector<std::array<int, 4>> lines;
    for (const PrintedOp& op : all)
        if (op.kind == PrintedOp::Line)
            lines.push_back({op.x, op.y, op.x1, op.y1});
    // Three rules: 6 above the headings from 0 to 500; 11 below the headings' dy 28; and 10 +
    // address.dy 31 above the address label, from 10 to 510.
    ASSERT_EQ(lines.size(), 3u);
    const int headings = y_of(all, u"Ürün Adı");
    EXPECT_EQ(lines[0], (std::array<int, 4>{0, headings - 6, 500, headings - 6}));
    EXPECT_EQ(lines[1], (std::array<int, 4>{0, headings + 28 + 11, 500, headings + 28 + 11}));
    const int adress = y_of(all, u"Adress : ");
    EXPECT_EQ(lines[2], (std::array<int, 4>{10, adress - 31 - 10, 510, adress - 31 - 10}));
    EXPECT_EQ(find(all, u"Mik.")->x, 400);
    const int total = y_of(all, u"Toplam : ");
    EXPECT_EQ(find(all, u"245.50")->y, total);
    // Amounts sit 250 right of toplam_tutar.x 12. The discounted total and the payment text follow
    // in steps of 34.
    EXPECT_EQ(find(all, u"245.50")->x, 12 + 250);
    EXPECT_EQ(y_of(all, u"İskontolu Top. : "), total + 34);
    EXPECT_EQ(find(all, u"220.00")->y, total + 34);
    EXPECT_EQ(y_of(all, u"Nakit"), total + 2 * 34);
}

TEST_F(Ticket, FontsOfTheRegionsAndAMissingFontKeepingTheCurrentOne) {
    // With no detay font, a Font op marked missing is recorded and the print still succeeds. The
    // first op selects the title font.
    engine.printSettings.detay.hFont.reset();  // its read failed
    add_product(u"Adana Kebap", 1, 101);
    add_option(u"Acılı", 101);
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto all = ops();
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(all[0].kind, PrintedOp::Font);
    EXPECT_EQ(all[0].font, *engine.printSettings.title.hFont);
    EXPECT_EQ(all[0].font.charset, 162);
    EXPECT_EQ(all[0].font.weight, 700);
    EXPECT_EQ(all[0].font.height, 40);
    EXPECT_EQ(all[0].font.face, u"Carlito");
    bool missingSelected = false;
    for (const PrintedOp& op : all) missingSelected |= op.kind == PrintedOp::Font && op.fontMissing;
    EXPECT_TRUE(missingSelected);
}

// An empty printer name stops before any job is started. The return is -3, and one box appears
// with this exact text and caption.
TEST_F(Ticket, AnEmptyPrinterNameGivesMinusThreeAndItsMessage) {
    engine.printerName.clear();
    EXPECT_EQ(engine.PRINT_ORDER(order, 0), -3);
    EXPECT_TRUE(printers.jobs().empty());
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "return -3 Yazici adi boş!\nHata - lütfen yazıcıyı kontrol ediniz.");
    EXPECT_EQ(shown[0].caption, "PRINT_ORDERS_");
    EXPECT_EQ(shown[0].flags, 0u);
}

// A job refused when the document starts and one refused by the spooler at the end both return -2,
// leave no accepted job, and show one box captioned with the printer name.
TEST_F(Ticket, ARefusedJobGivesMinusTwoAndItsMessage) {
    engine.printerName = u"Mutfak_Yazıcısı";
    // Refused when the document starts, and refused by the spooler at the end.
    for (const bool atStart : {true, false}) {
        boxes.clear();
        printers.clear();
        if (atStart)
            printers.refuse_next_start();
        else
            printers.refuse_next_end();
        EXPECT_EQ(engine.PRINT_ORDER(order, 0), -2) << atStart;
        EXPECT_TRUE(printers.accepted().empty());
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "\nHata - lütfen yazıcıyı kontrol ediniz.");
        EXPECT_EQ(shown[0].caption, "Mutfak_Yazıcısı");
        EXPECT_FALSE(engine.lastPrintFailure.empty());
    }
    // The quiet form tells nobody but says why.
    boxes.clear();
    printers.refuse_next_start();
    // With false, no box is shown, but lastPrintFailure still records the reason.
    EXPECT_EQ(engine.print_ticket(order, 0, false), -2);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(engine.lastPrintFailure, "refused at the start (recorder)");
}

// A successful print is one accepted job of one page on the department printer, under this
// document name.
TEST_F(Ticket, OneJobNamedForTheKitchenOnTheDepartmentsPrinter) {
    ASSERT_EQ(engine.PRINT_ORDER(order, 0), 10);
    const auto jobs = printers.accepted();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].device, u"Paket_Servis");
    EXPECT_EQ(jobs[0].document, "Print Velnar Yemek");
    EXPECT_EQ(jobs[0].pages, 1);
}

}  // namespace
