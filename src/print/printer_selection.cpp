// The ticket printer: the printer of the first POS department whose name
// holds "ornabel" (the sibling delivery platform's name, any first letter).
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>

#include "app/engine.h"
#include "db/query.h"
#include "os/text_codec.h"

namespace {

// A department text: at most 254 bytes of UTF-8, cut between characters.
std::u16string department_text(const std::string& utf8) {
    // Only text longer than kTextBytes is cut; shorter text passes whole.
    std::size_t end = std::min(utf8.size(), DEPARTMANCLASS::kTextBytes);
    if (end < utf8.size())
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return os::utf8_to_utf16(std::string_view(utf8).substr(0, end), DEPARTMANCLASS::kTextUnits);
}

}  // namespace

int HTTP_ENGINE::READ_DEPARTMANLAR() {
    // Cleared first, so the list holds only the rows of this read.
    VcDepartments.clear();
    return db::run(
        sqlObj, hWindow, db::reactions::READ_DEPARTMANLAR,
        [&](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(
                s.statement.executeQuery("SELECT departid,name,printer FROM depart;"));
            while (rs->next()) {
                DEPARTMANCLASS d;
                d.RESET();
                d.departid = rs->getInt(1);
                d.name = department_text(rs->getString(2).asStdString());
                d.printer = department_text(rs->getString(3).asStdString());
                // The printer column is converted a second time into printerCopy, the field
                // Get_Tornabel_Printer copies from.
                d.printerCopy = department_text(rs->getString(3).asStdString());
                VcDepartments.push_back(std::move(d));
            }
            return static_cast<int>(VcDepartments.size());
        },
        [&] { return static_cast<int>(VcDepartments.size()); });
}

int HTTP_ENGINE::Get_Tornabel_Printer() {
    // Cleared first: with no matching department the name stays empty, and print_ticket then
    // returns kTicketNoPrinter.
    printerName.clear();
    static const std::u16string kFragment = u"ornabel";
    for (DEPARTMANCLASS& d : VcDepartments) {
        // ASCII letters only: Turkish letters keep their case, and the name
        // stays lower-cased.
        for (char16_t& c : d.name)
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        // Example: a name "TORNABEL Paket" becomes "tornabel paket", which holds the fragment. The
        // first matching department wins, and its printer name is cut to kPrinterNameUnits.
        if (!d.name.empty() && d.name.find(kFragment) != std::u16string::npos) {
            printerName = d.printerCopy.substr(0, kPrinterNameUnits);
            return 1;
        }
    }
    return 0;
}

int HTTP_ENGINE::Read_Tornabel_Settings() {
    const int result =
        db::run(sqlObj, hWindow, db::reactions::Read_Tornabel_Settings, [&](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(
                s.statement.executeQuery("SELECT mutfaktan_yazdir FROM settings_tornabel;"));
            // Without a row mutfaktanYazdir keeps its value; any number above zero sets it true.
            if (rs->next())
                mutfaktanYazdir = rs->getInt(1) > 0;
            return 0;
        });
    // Only -2 is passed on; every other db::run result, -1 included, becomes 0.
    return result == -2 ? -2 : 0;
}
