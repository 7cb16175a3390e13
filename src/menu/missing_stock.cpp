// Stock definitions for the menu items the POS does not know yet, so that
// their orders can be matched to stock. Made once per start, after the menus
// were read and the POS stocks reloaded.
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "app/engine.h"
#include "db/query.h"
#include "os/text_codec.h"

namespace {

// A prepared statement holds at most 65,535 placeholders; each row binds two.
constexpr std::size_t kMaxPlaceholders = 65535;
constexpr std::size_t kBindsPerRow = 2;
constexpr std::size_t kRowsPerStatement = kMaxPlaceholders / kBindsPerRow;

// The cleaned texts are held in buffers of 1024 units and bytes.
constexpr std::size_t kCleanLimit = 1024;

std::string decimal(std::int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

// Besides what was blanked when the menu was read: the typographic dashes
// and the closing double quotation mark.
bool blanked_for_pos(char16_t c) {
    return c == u'\u2013' || c == u'\u2014' || c == u'\u201D';
}

// UTF-8 in, the POS code page out, punctuation blanked.
std::string clean_for_pos(const STRING_OPERATIONS& strOps, const std::string& utf8) {
    std::u16string wide = os::utf8_to_utf16(utf8, kCleanLimit);
    strOps.Check_PUNCTW_CC(wide);
    std::replace_if(wide.begin(), wide.end(), blanked_for_pos, u' ');
    return os::utf16_to_cp1254(wide, kCleanLimit);
}

// The price in lira with two decimals. A value that is no number at all
// would end up as a word in the statement and sink every row with it.
std::string lira(float hundredths) {
    // In double: the float quotient would lose cents before they are written.
    const double value = hundredths / 100.0;
    if (!std::isfinite(value))
        return "0.00";
    return db::two_decimals(value);
}

}  // namespace

int HTTP_ENGINE::COMPARE_FIND_OLMAYAN_STOK(std::vector<STOCK_DEFINITION>& items) {
    VcMissingItems.clear();
    // The POS skus and the product codes already listed, hashed: the same
    // answers as scanning both lists for every item, at a chain's scale.
    std::unordered_set<std::string_view> pos_skus;
    pos_skus.reserve(VcPelmora_STOK.size());
    for (const PELMORA_STOK& stock : VcPelmora_STOK) pos_skus.insert(stock.sku);
    // Equal sku texts are equal product codes: the text is the code's plain decimal.
    std::unordered_set<std::int64_t> listed;
    for (STOCK_DEFINITION& item : items) {
        item.sku = decimal(item.productId);
        if (pos_skus.contains(item.sku))
            continue;
        if (!listed.insert(item.productId).second)
            continue;
        VcMissingItems.push_back(item);
    }
    return static_cast<int>(VcMissingItems.size());
}

int HTTP_ENGINE::INSERT_OLMAYAN_STOK() {
    if (VcMissingItems.empty())
        return 0;
    open_stock_code_run();
    // One statement as long as the placeholders fit, otherwise as few as hold them all.
    std::vector<std::string> texts;
    for (std::size_t first = 0; first < VcMissingItems.size(); first += kRowsPerStatement) {
        const std::size_t last = std::min(first + kRowsPerStatement, VcMissingItems.size());
        strInsertQuery = SQL_INSERT_OLMAYAN_STOK_HEADER();
        texts.clear();
        for (std::size_t i = first; i < last; ++i) {
            STOCK_DEFINITION& item = VcMissingItems[i];
            strInsertQuery += PREP_INSERT_OLMAYAN_STOK(item, static_cast<int>(i + 1));
            strInsertQuery += i + 1 < last ? ",\n" : ";\n";
            texts.push_back(item.productDescription);
            texts.push_back(item.productName);
        }
        EXECUTE_INSERT_REST_QUERY("stocks", strInsertQuery, texts);
    }
    close_stock_code_run();
    return 0;
}

std::string HTTP_ENGINE::SQL_INSERT_OLMAYAN_STOK_HEADER() {
    return "INSERT INTO stckdef (stcode,type,model,specs2,stname,unit,curr,kdv,sellp1,sku) "
           "VALUES\n";
}

std::string HTTP_ENGINE::PREP_INSERT_OLMAYAN_STOK(STOCK_DEFINITION& stok, int ix) {
    const std::int64_t code = GET_A_UNIQUE_STOKCODE(ix);
    stok.productName = clean_for_pos(strOps, stok.productName);
    stok.productDescription = clean_for_pos(strOps, stok.productDescription);
    // The platform's texts are bound (description, then name); only numbers
    // and fixed texts stand in the statement itself.
    return "(" + decimal(code) +
           ",333,'6066',CONVERT(? USING latin5),CONVERT(? USING latin5),'ad','TL',8.00," +
           lira(stok.defaultPrimaryPrice) + ",'" + decimal(stok.productId) + "')";
}

std::int64_t HTTP_ENGINE::GET_A_UNIQUE_STOKCODE(int dw) {
    // Candidates never repeat and only finitely many codes are taken, so a
    // free one comes within as many tries as there are taken codes, plus one.
    // Positions are 1-based; nothing below 0 is asked for.
    std::int64_t n = std::max(dw, 0);
    for (;;) {
        ++n;
        if (stockCodeIndex.is_open())
            n = stockCodeIndex.first_free(n);
        const std::int64_t code = StockCodeIndex::family_code(n);
        if (!IF_STOKKOD_EXISTS(code))
            return code;
    }
}

bool HTTP_ENGINE::IF_STOKKOD_EXISTS(std::int64_t code) {
    bool taken;
    if (stockCodeIndex.is_open()) {
        taken = stockCodeIndex.taken(code);
    } else {
        taken = std::any_of(VcPelmora_STOK.begin(), VcPelmora_STOK.end(),
                            [code](const PELMORA_STOK& s) { return s.stcode == code; }) ||
                std::find(VcStockCodes.begin(), VcStockCodes.end(), code) != VcStockCodes.end();
    }
    if (taken)
        return true;
    // Reserved at once, so no later search of this run hands it out again.
    PELMORA_STOK placeholder;
    placeholder.stcode = code;
    VcPelmora_STOK.push_back(std::move(placeholder));
    VcStockCodes.push_back(code);
    if (stockCodeIndex.is_open())
        stockCodeIndex.take(code);
    return false;
}

void HTTP_ENGINE::open_stock_code_run() {
    VcStockCodes.clear();
    stockCodeIndex.open(VcPelmora_STOK);
}

void HTTP_ENGINE::close_stock_code_run() {
    stockCodeIndex.close();
}

int HTTP_ENGINE::EXECUTE_INSERT_REST_QUERY(std::string schema, std::string& xStr,
                                           const std::vector<std::string>& texts) {
    db::Reaction reaction = db::reactions::EXECUTE_INSERT_REST_QUERY;
    reaction.schema = schema.c_str();
    const auto trace_failure = [&](const std::string& error) {
        // The operator sees which statement and which texts the server refused.
        std::string record = xStr + "-- values bound, in order:\n";
        for (std::size_t i = 0; i < texts.size(); ++i)
            record += "-- " + std::to_string(i + 1) + ": '" + texts[i] + "'\n";
        record += "\n sql e.what() : \n" + error;
        FILE_CLASS writer;
        writer.Write_File_Trunc(writer.trace_path("sql_insert_hata.txt"), record);
    };
    return db::run(
        sqlObj, hWindow, reaction,
        [&](db::Session& s) {
            std::unique_ptr<sql::PreparedStatement> statement(s.connection.prepareStatement(xStr));
            db::TextBinds binds;
            for (std::size_t i = 0; i < texts.size(); ++i)
                binds.latin5(*statement, static_cast<unsigned>(i + 1), texts[i]);
            statement->execute();
            return 0;
        },
        {}, trace_failure);
}
