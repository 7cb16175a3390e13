// Customer accounts: found by the platform user id, created when missing.
#include <cppconn/connection.h>
#include <cppconn/prepared_statement.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "app/engine.h"
#include "db/output_variable.h"
#include "db/query.h"

namespace r = db::reactions;

int HTTP_ENGINE::IF_CARI_EXISTS(CLIENT& client) {
    return db::run(sqlObj, hWindow, r::IF_CARI_EXISTS, [&](db::Session& s) {
        std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
            "SELECT carikod,baslik FROM cari.accounts WHERE accounts.velnar_user_id=" +
            std::to_string(client.userId) + ";"));
        if (!rs->next())
            return 0;
        client.carikod = static_cast<std::uint32_t>(rs->getUInt(1));
        client.baslik = rs->getString(2).asStdString();
        return 1;
    });
}

int HTTP_ENGINE::INSERT_CARI(CLIENT& cari) {
    if (cari.FullName.empty())
        return -2;
    if (cari.userId <= 0)
        return -3;
    cari.carikod = GET_a_CARI_ID();
    if (cari.carikod == 0)
        return kCodesUnknown;
    return db::run(sqlObj, hWindow, r::INSERT_CARI, [&](db::Session& s) {
        std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
            "INSERT INTO accounts (carikod,baslik,velnar_user_id) VALUES (?,CONVERT(? USING "
            "latin5),?)"));
        db::TextBinds texts;
        ps->setUInt(1, cari.carikod);
        texts.latin5(*ps, 2, cari.FullName);
        ps->setInt64(3, cari.userId);
        ps->execute();
        return 0;
    });
}

int HTTP_ENGINE::READ_CARI_IDS() {
    VcCariCodes.clear();
    return db::run(
        sqlObj, hWindow, r::READ_CARI_IDS,
        [&](db::Session& s) {
            std::unique_ptr<sql::ResultSet> rs(
                s.statement.executeQuery("SELECT carikod FROM cari.accounts ORDER BY carikod;"));
            while (rs->next()) VcCariCodes.push_back(static_cast<std::uint32_t>(rs->getUInt64(1)));
            return static_cast<int>(VcCariCodes.size());
        },
        [&] { return static_cast<int>(VcCariCodes.size()); });
}

int HTTP_ENGINE::GET_CARI_SIRANO() {
    std::int64_t value = 0;
    bool got_row = false;
    const int rc = db::read_output_variable(sqlObj, hWindow, r::GET_CARI_SIRANO,
                                            " CALL GET_NEW_CARI_CODE(@CRCODE); ",
                                            "SELECT @CRCODE AS _reply", value, got_row);
    if (rc != 0)
        return rc;  // -2 after an error, 1 when the driver gave no rows
    return got_row ? static_cast<std::int32_t>(value) : 1;
}

bool HTTP_ENGINE::IF_CARIKOD_EXISTS(std::int32_t crkod) const {
    const auto code = static_cast<std::uint32_t>(crkod);
    return std::find(VcCariCodes.begin(), VcCariCodes.end(), code) != VcCariCodes.end();
}

namespace {

// The text "1062<n>" read back as a signed 32-bit number: digits up to the
// first other character. Past the 32-bit range it stays at the largest value
// rather than wrapping.
std::int32_t prefixed_code(std::int64_t n) {
    const std::string text = "1062" + std::to_string(n);
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

// The largest n with as many digits as `n` (n >= 0): up to it, the codes of
// n, n+1, ... follow one another without a gap.
std::int64_t last_of_same_length(std::int64_t n) {
    std::int64_t last = 9;
    while (last < n) last = last * 10 + 9;
    return last;
}

}  // namespace

std::uint32_t HTTP_ENGINE::GET_a_CARI_ID() {
    // The candidates are "1062" followed by n+1, n+2, ... with n the POS's
    // sequence number; the first one no account carries is the code. For
    // numbers of one length the candidates are consecutive codes, so the
    // first free one among them is found through the index on the code: the
    // candidate itself when free, else the first taken code in the range whose
    // successor is not taken. The rows read are the run of taken codes from
    // the candidate on, never the whole table.
    std::int64_t n = GET_CARI_SIRANO();
    std::int32_t previous = -1;
    for (;;) {
        ++n;
        const std::int32_t candidate = prefixed_code(n);
        // Once the codes no longer grow (a negative sequence number reads as
        // 1062 alone, the 32-bit ceiling) searching on cannot help.
        if (candidate == previous)
            return static_cast<std::uint32_t>(candidate);
        previous = candidate;
        std::int64_t last = candidate;  // the last code of the consecutive range
        if (n >= 0 && candidate != INT32_MAX) {
            const std::int64_t lastN = last_of_same_length(n);
            last = candidate + (lastN - n);
            if (last > INT32_MAX)
                last = INT32_MAX;
            n += last - candidate;
        }
        std::int64_t found = 0;
        const int read = db::run(sqlObj, hWindow, r::READ_CARI_IDS, [&](db::Session& s) {
            const std::string first = std::to_string(candidate);
            const std::string end = std::to_string(last);
            std::unique_ptr<sql::ResultSet> rs(s.statement.executeQuery(
                "SELECT " + first +
                " FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM cari.accounts WHERE carikod=" + first +
                ") UNION ALL (SELECT a.carikod+1 FROM cari.accounts a WHERE a.carikod>=" + first +
                " AND a.carikod<" + end +
                " AND NOT EXISTS (SELECT 1 FROM cari.accounts b WHERE b.carikod=a.carikod+1)"
                " ORDER BY a.carikod LIMIT 1) LIMIT 1"));
            found = rs->next() ? rs->getInt64(1) : 0;
            return 0;
        });
        // Without the taken codes any code could be another customer's.
        if (read != 0)
            return 0;
        if (found != 0)
            return static_cast<std::uint32_t>(found);
        previous = static_cast<std::int32_t>(last);
    }
}

int HTTP_ENGINE::INSERT_ADRESS(CLIENT& client) {
    return db::run(sqlObj, hWindow, r::INSERT_ADRESS, [&](db::Session& s) {
        std::unique_ptr<sql::PreparedStatement> ps(s.connection.prepareStatement(
            "CALL INSERT_ADRES(?,CONVERT(? USING latin5),CONVERT(? USING latin5),CONVERT(? USING "
            "latin5),?,CONVERT(? USING latin5),CONVERT(? USING latin5),CONVERT(? USING "
            "latin5),?)"));
        db::TextBinds texts;
        ps->setUInt(1, client.carikod);
        texts.latin5(*ps, 2, client.FullName);
        texts.latin5(*ps, 3, "");
        texts.latin5(*ps, 4, "");
        ps->setInt(5, sehir.shrcode);
        texts.latin5(*ps, 6, "");
        texts.latin5(*ps, 7, client.address);
        texts.latin5(*ps, 8, client.addressDirection);
        ps->setInt64(9, client.telNo);
        // The procedure ran: 1; it answered with rows: 0.
        return ps->execute() ? 0 : 1;
    });
}

int HTTP_ENGINE::INSERT_TELEFON(CLIENT& client) {
    return db::run(sqlObj, hWindow, r::INSERT_TELEFON, [&](db::Session& s) {
        db::execute_no_rows(s, "CALL INSERT_TELEFON(" + std::to_string(client.carikod) + "," +
                                   std::to_string(client.telNo) + ");");
        return 0;
    });
}
