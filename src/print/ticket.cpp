// The kitchen ticket: one page, laid out in the printer's device units from
// the seven print regions.
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "os/text_codec.h"
#include "print/ticket_texts.h"

namespace {

constexpr const char* kDocumentName = "Print Velnar Yemek";
constexpr const char* kNoPrinterText =
    "return -3 Yazici adi boş!\nHata - lütfen yazıcıyı kontrol ediniz.";
constexpr const char* kRefusedText = "\nHata - lütfen yazıcıyı kontrol ediniz.";

// Cut limits of the drawn texts, in UTF-16 units.
constexpr std::size_t kStoreNameUnits = 32;
constexpr std::size_t kFullNameUnits = 119;
constexpr std::size_t kProductNameUnits = 44;
constexpr std::size_t kOptionUnits = 299;
constexpr std::size_t kLongTextUnits = 510;
// Characters per line handed to Divide_String_X for the note (44) and for the address and
// directions (40).
constexpr int kNoteLineChars = 44;
constexpr int kAddressLineChars = 40;

std::u16string u16(const char* utf8) {
    return os::utf8_to_utf16(utf8);
}

template <typename... Args>
std::u16string format(const char* pattern, Args... args) {
    // snprintf writes at most 63 bytes plus the terminator, and the UTF-8 result is converted to
    // UTF-16.
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return os::utf8_to_utf16(buf);
}

void select(os::PrinterContext& dc, const PRINT_REGION_SRTUCT& region) {
    // A region whose font was never made passes nullptr here.
    dc.select_font(region.hFont ? &*region.hFont : nullptr);
}

}  // namespace

int HTTP_ENGINE::PRINT_ORDER(ORDER_CLASS& order, int KOPYA_NUSHA) {
    // This is the pipeline's entry point: a missing or refusing printer is shown to the operator
    // in a message box. The ticket worker calls print_ticket with false instead.
    return print_ticket(order, KOPYA_NUSHA, true);
}

int HTTP_ENGINE::print_ticket(ORDER_CLASS& order, int KOPYA_NUSHA, bool tell_operator) {
    // Both are cleared first, so record_ticket reads only this attempt's failure text and job id.
    lastPrintFailure.clear();
    lastPrintJob = 0;
    if (printerName.empty()) {
        lastPrintFailure = "no ticket printer: no department name holds \"ornabel\"";
        if (tell_operator)
            os::MessageBox(hWindow, kNoPrinterText, "PRINT_ORDERS_", os::kMbOk);
        return kTicketNoPrinter;
    }
    const auto refused = [&](os::PrinterContext& dc) {
        lastPrintFailure = dc.failure();
        if (tell_operator)
            os::MessageBox(hWindow, kRefusedText, os::utf16_to_utf8(printerName), os::kMbOk);
        return kTicketRefused;
    };
    std::unique_ptr<os::PrinterContext> context = os::create_printer_context();
    os::PrinterContext& dc = *context;
    if (!dc.start_document(printerName, kDocumentName))
        return refused(dc);
    // A bridge that takes the ticket over finds the job by its order.
    if (order.id > 0)
        dc.tag_job(std::to_string(order.id));

    const PRINT_SETTING_OBJECT& ps = printSettings;
    dc.start_page();
    select(dc, ps.title);
    int y = ps.header.ypo_header;
    // Example: with header.ypo_header 20, title.ypo_header 40 and title.dy 30, a copy draws its
    // banner at 20 and the title at 70. An original draws the title at 50.
    if (KOPYA_NUSHA == 1) {
        dc.text(10, y, u"\t----\tKOPYA NUSHA\t   ------");
        y = ps.title.ypo_header;
    }
    y += ps.title.dy;
    dc.text(10, y, u" VELNAR GURME ");

    y += ps.title.dy;
    std::optional<std::u16string> store;
    {
        // VcRESTAURANTS is read under boardMutex. An unknown store leaves its line blank, although
        // y has already moved past it.
        std::lock_guard lock(boardMutex);
        for (const RESTAURANT& r : VcRESTAURANTS) {
            if (r.storeId == order.storeId) {
                store = os::utf8_to_utf16(r.restName).substr(0, kStoreNameUnits);
                break;
            }
        }
    }
    if (store)
        dc.text(10, y, *store);

    // The header region's ypo_header is added as a gap before PRINT_ORDER_HEADER, which returns
    // the y of its last row.
    y += ps.header.ypo_header + ps.title.dy;
    y = PRINT_ORDER_HEADER(dc, order, y);

    y += ps.urun_miktar.ypo_header + ps.urun_miktar.dy;
    dc.line(0, y, 500, y);
    select(dc, ps.urun_miktar);
    y += 6;
    dc.text(20, y, u"Ürün Adı");
    dc.text(400, y, u"Mik.");
    y += ps.urun_miktar.dy;
    // The second rule sits 11 units below the line after the column heading.
    dc.line(0, y + 11, 500, y + 11);

    y += ps.item.ypo_header;
    y = PRINT_Order_ITEMS(dc, y, order);

    y += ps.toplam_tutar.ypo_header;
    select(dc, ps.toplam_tutar);
    const int x = ps.toplam_tutar.xpo_header;
    dc.text(x, y, u"Toplam : ");
    dc.text(x + 250, y, format("%.2f", static_cast<double>(order.uTotalPrice)));
    y += ps.toplam_tutar.dy;
    dc.text(x, y, u"İskontolu Top. : ");
    dc.text(x + 250, y, format("%.2f", static_cast<double>(order.uDiscountedPrice)));
    y += ps.toplam_tutar.dy;
    // Fills order.paymentMethod, which is drawn on the next line.
    FIND_SET_PAYMENT_METHOD(order);
    dc.text(x, y, order.paymentMethod);
    y += ps.toplam_tutar.dy;
    dc.text(x, y, u"Afiyet Olsun..");

    // A note the platform sent as null is no note: the kitchen must not read "null".
    std::u16string note = os::cp1254_to_utf16(order.orderNote, kLongTextUnits);
    if (is_empty_note(note))
        note.clear();
    // Divide_String_X fills strOps.VcLines, and each later call replaces those lines, so every
    // block is drawn right after its own split.
    strOps.Divide_String_X(note, kNoteLineChars);
    y += 2 * ps.toplam_tutar.dy;
    for (const std::u16string& line : strOps.VcLines) {
        dc.text(10, y, line);
        y += ps.toplam_tutar.dy;
    }

    select(dc, ps.address);
    y += ps.address.ypo_header;
    dc.line(10, y - 10, 510, y - 10);
    y += ps.address.dy;
    dc.text(10, y, u"Adress : ");
    const int ax = ps.address.xpo_header;
    strOps.Divide_String_X(os::cp1254_to_utf16(order.client.address, kLongTextUnits),
                           kAddressLineChars);
    y += ps.address.dy;
    for (const std::u16string& line : strOps.VcLines) {
        dc.text(ax, y, line);
        y += ps.address.dy;
    }
    y += 2 * ps.address.dy;
    dc.text(ax, y, u"Tarif : ");
    strOps.Divide_String_X(os::cp1254_to_utf16(order.client.addressDirection, kLongTextUnits),
                           kAddressLineChars);
    y += ps.address.dy;
    for (const std::u16string& line : strOps.VcLines) {
        dc.text(ax, y, line);
        y += ps.address.dy;
    }

    dc.end_page();
    // The spooler may still refuse the finished job (a queue that rejects
    // jobs says so only here): that is no printed ticket either.
    if (!dc.end_document())
        return refused(dc);
    // The job id is kept only for a printed ticket. record_ticket follows a nonzero id to its end
    // and records zero as done at once.
    lastPrintJob = dc.job_id();
    return kTicketPrinted;
}

int HTTP_ENGINE::PRINT_ORDER_HEADER(os::PrinterContext& hDC, ORDER_CLASS& Order, int yy) {
    const PRINT_REGION_SRTUCT& header = printSettings.header;
    select(hDC, header);
    const std::u16string values[] = {
        format("%u", Order.telsipid),
        os::cp1254_to_utf16(Order.client.FullName, kFullNameUnits),
        os::utf8_to_utf16(timeObj.From_UNIXTIME_to_SQLTIME(Order.createdAt)),
        format("%u", Order.orderId),
        format("%lld", static_cast<long long>(Order.client.telNo)),
    };
    const char* const labels[] = {"Tel Sip No", "Servis Adı", "Geliş Zamanı", "Order Id",
                                  "Telefon"};
    int y = yy;
    // values and labels pair by index. Each of the five rows sits one dy below the last, with the
    // label at x 10, the colon at 180 and the value at 200.
    for (int i = 0; i < 5; ++i) {
        y += header.dy;
        hDC.text(10, y, u16(labels[i]));
        hDC.text(180, y, u":");
        hDC.text(200, y, values[i]);
    }
    return y;
}

int HTTP_ENGINE::PRINT_Order_ITEMS(os::PrinterContext& hPrinterDC, int yPos, ORDER_CLASS& Order) {
    const PRINT_REGION_SRTUCT& item = printSettings.item;
    const PRINT_REGION_SRTUCT& detay = printSettings.detay;
    int y = yPos;
    // VcItemDetails is scanned whole for each product, and only details with the product's itemIdx
    // are drawn under it.
    for (const PELMORA_STOK& product : Order.VcItems) {
        select(hPrinterDC, item);
        hPrinterDC.text(10, y, product.wStname.substr(0, kProductNameUnits));
        const float qua = product.qua;
        // Example: qua 1.5 gives "1.5 por"; qua 2.0 gives "2 ad", which is 4 units long and starts
        // at x 510 - 44 = 466.
        const std::u16string quantity = qua - std::trunc(qua) > 0
                                            ? format("%.1f por", static_cast<double>(qua))
                                            : format("%d ad", static_cast<int>(qua));
        // Ends at about x 510 on an estimate of 11 units per character.
        hPrinterDC.text(510 - 11 * static_cast<int>(quantity.size()), y, quantity);
        bool first = true;
        for (const ITEMDETAIL& detail : Order.VcItemDetails) {
            select(hPrinterDC, detay);
            if (detail.itemIdx != product.itemIdx)
                continue;
            std::u16string text = detail.wStockName;
            // A product note that is null or empty (the first line of each
            // product) takes no line at all.
            if (text.empty()) {
                text = os::utf8_to_utf16(detail.urunnot, kOptionUnits);
                if (is_empty_note(text))
                    continue;
            }
            // The first detail line of a product starts one dy below the product line; each later
            // one advances another dy.
            if (first) {
                y += detay.dy;
                first = false;
            }
            hPrinterDC.text(detay.xpo_header, y, text);
            y += detay.dy;
        }
        // Every product adds one more dy, whether or not it had details, so the next product
        // starts a line lower.
        y += detay.dy;
    }
    return y;
}
