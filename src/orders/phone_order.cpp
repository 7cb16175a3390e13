// Phone-order headers, the POS sequence numbers, and payment texts.
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <memory>
#include <utility>

#include "app/engine.h"
#include "db/output_variable.h"
#include "db/query.h"
#include "orders/platform_id.h"
#include "os/text_codec.h"

namespace r = db::reactions;

namespace {

// Runs the query in a db::run session and returns 1 when it yields at least one row and 0 when it
// yields none; the row's contents are never read. On failure the result is whatever db::run gives
// for the reaction, and the import pipeline counts only a positive result as a known order.
int exists(const SQL_VARIABLES& sqlObj, os::WindowHandle hWindow, const db::Reaction& reaction,
           const std::string& query) {
    return db::run(sqlObj, hWindow, reaction, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(query));
        return rs->next() ? 1 : 0;
    });
}

}  // namespace

// The id is added with std::to_string, so only digits go into the SQL text.
int HTTP_ENGINE::IF_ORDER_EXISTS(ORDER_CLASS& order) {
    return exists(sqlObj, hWindow, r::IF_ORDER_EXISTS,
                  "SELECT * FROM oturum.z_velnar WHERE oturum.z_velnar.orderId = " +
                      std::to_string(platform_order_id(order)) + ";");
}

int HTTP_ENGINE::IF_TELSIP_EXISTS(ORDER_CLASS& order) {
    return exists(sqlObj, hWindow, r::IF_TELSIP_EXISTS,
                  "SELECT * FROM oturum.telsip WHERE oturum.telsip.velnar_gurme_id = " +
                      std::to_string(platform_order_id(order)) + ";");
}

// A nonzero status from read_output_variable is returned in place of an id. A successful call that
// yields no row gives 0.
std::int64_t HTTP_ENGINE::RETRIEVE_A_UNIQUE_REFERENCE_ID() {
    std::int64_t value = 0;
    bool got_row = false;
    const int rc = db::read_output_variable(sqlObj, hWindow, r::RETRIEVE_A_UNIQUE_REFERENCE_ID,
                                            " CALL RETRIEVE_A_UNIQUE_REFERENCE_ID(@REFERENCE_ID); ",
                                            "SELECT @REFERENCE_ID AS _reply", value, got_row);
    if (rc != 0)
        return rc;
    return got_row ? value : 0;
}

// The 64-bit value is cut to its low 32 bits, so 4294967297 becomes 1. A call that yields no row
// gives 0.
std::uint32_t HTTP_ENGINE::GET_ORDERNO() {
    std::int64_t value = 0;
    bool got_row = false;
    const int rc = db::read_output_variable(sqlObj, hWindow, r::GET_ORDERNO,
                                            " CALL GET_ORDERNO_AND_INCREASE(@orderNo); ",
                                            "SELECT @orderNo AS _reply", value, got_row);
    if (rc != 0)
        return static_cast<std::uint32_t>(rc);  // all bits set after an error
    return got_row ? static_cast<std::uint32_t>(value) : 0;
}

// Follows the same pattern as GET_ORDERNO: the procedure's OUT variable is read by a second
// SELECT.
std::uint32_t HTTP_ENGINE::GET_TELSIP_SIRANO() {
    std::int64_t value = 0;
    bool got_row = false;
    const int rc = db::read_output_variable(sqlObj, hWindow, r::GET_TELSIP_SIRANO,
                                            " CALL GETTELSIPNO(@sirano); ",
                                            "SELECT @sirano AS _reply", value, got_row);
    if (rc != 0)
        return static_cast<std::uint32_t>(rc);
    return got_row ? static_cast<std::uint32_t>(value) : 0;
}

int HTTP_ENGINE::INSERT_TELSIP(ORDER_CLASS& order) {
    // Runs with importTx, so while an import is open the row joins that transaction. The result 10
    // is only a positive success mark, which import_once counts as one written table.
    return db::run(
        sqlObj, hWindow, r::INSERT_TELSIP,
        [&](db::Session& s) {
            // The numeric fields are spliced in as text. odendi, odemtip and velnar_gurme are
            // fixed at 0.00, 4 and 1. The four ? placeholders are the name, door, address details
            // and payment note, in that order.
            std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
                "INSERT INTO telsip (transid,sipid,crkod,baslik,shrcode,kapi,adrdet,tel,odendi,"
                "odemtip,odemnot,velnar_gurme,velnar_gurme_id) VALUES (" +
                std::to_string(order.transid) + "," + std::to_string(order.telsipid) + "," +
                std::to_string(order.client.carikod) + ",CONVERT(? USING latin5)," +
                std::to_string(sehir.shrcode) +
                ",CONVERT(? USING latin5),CONVERT(? USING latin5)," +
                std::to_string(order.client.telNo) + ",0.00,4,?,1," + std::to_string(order.id) +
                ")"));
            // The first three placeholders are bound through TextBinds as latin5, matching the
            // CONVERT in the SQL.
            db::TextBinds texts;
            texts.latin5(*ps, 1, order.client.FullName);
            texts.latin5(*ps, 2, order.client.address);
            texts.latin5(*ps, 3, order.client.addressDirection);
            // The payment note is bound as the raw payment-type code, without a latin5 conversion.
            ps->setString(4, order.paymentType);
            ps->execute();
            return 10;
        },
        {}, {}, importTx);
}

int HTTP_ENGINE::Retrieve_TELSIP(TELEFON_SIPARIS& telsipx, ORDER_CLASS& order) {
    // Reset first, so a missing row leaves telsipx in its reset state rather than holding an older
    // order's values.
    telsipx.RESET();
    return db::run(sqlObj, hWindow, r::Retrieve_TELSIP, [&](db::Session& s) {
        // The lookup uses order.orderId, the POS order number, not the platform id used by
        // IF_TELSIP_EXISTS.
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT Id,transid,sipid,crkod,baslik,shrcode,smtcode,binadi,binano,kat,kapi,zil,"
            "adrdet,tel,odemtip,odemnot,`time`,velnar_gurme_id FROM oturum.telsip  WHERE "
            "velnar_gurme_id=" +
            std::to_string(static_cast<std::int64_t>(order.orderId)) + ";"));
        if (!rs->next())
            return 0;
        // The getters use 1-based column indices that follow the SELECT list order.
        telsipx.Id = rs->getInt(1);
        telsipx.transid = rs->getInt64(2);
        telsipx.sipid = rs->getInt(3);
        telsipx.crkod = rs->getInt(4);
        telsipx.baslik = rs->getString(5).asStdString();
        telsipx.shrcode = rs->getInt(6);
        telsipx.smtcode = rs->getInt(7);
        telsipx.binadi = rs->getString(8).asStdString();
        telsipx.binano = rs->getInt(9);
        telsipx.kat = rs->getInt(10);
        telsipx.kapi = rs->getString(11).asStdString();
        telsipx.zil = rs->getString(12).asStdString();
        telsipx.adrdet = rs->getString(13).asStdString();
        telsipx.tel = rs->getInt64(14);
        telsipx.odemtip = rs->getInt(15);
        telsipx.odemnot = rs->getString(16).asStdString();
        telsipx.time = rs->getString(17).asStdString();
        telsipx.velnar_gurme_id = rs->getInt64(18);
        // Returns the stored sipid, or 0 when no row matches.
        return telsipx.sipid;
    });
}

int HTTP_ENGINE::FIND_SET_PAYMENT_METHOD(ORDER_CLASS& order) {
    static const std::pair<const char*, const char*> kMethods[] = {
        {"ONLINE_CARD_PAYMENT", "Online Kredi / Banka Kartı"},
        {"CASH_ON_DELIVERY", "Nakit"},
        {"MONEY_PAY", "MoneyPay ile Öde"},
        {"GARANTI_PAY", "Garanti Pay"},
        {"BKM", "BKM Express"},
        {"CREDIT_CARD_ON_DELIVERY", "Kapıda Kredi/Banka Kartı"},
        {"MULTINET_ON_DELIVERY", "Multinet"},
        {"SODEXO_ON_DELIVERY", "Sodexo"},
        {"METROPOL_ON_DELIVERY", "Metropol"},
        {"PAYE_ON_DELIVERY", "Paye"},
        {"TICKET_ON_DELIVERY", "Ticket"},
    };
    // Cleared first, so a code not found in the table leaves an empty payment method.
    order.paymentMethod.clear();
    // Only the first 63 characters are compared, and the match must be exact, including case.
    const std::string code = order.paymentType.substr(0, 63);
    for (const auto& [type, text] : kMethods) {
        if (code == type) {
            // The first matching entry's Turkish label is stored as UTF-16.
            order.paymentMethod = os::utf8_to_utf16(text);
            break;
        }
    }
    // Always returns 0, whether or not a code matched.
    return 0;
}
