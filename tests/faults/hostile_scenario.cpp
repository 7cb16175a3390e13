// Hostile orders: texts that break quoting, encodings or lengths, in every
// place an order carries text; what was stored is compared byte for byte
// with hostile_expected.inc.
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "driver.h"
#include "report.h"
#include "support/test_db.h"

namespace faults {

namespace {

struct HostileText {
    const char* name;
    std::string json;  // as it stands inside the JSON string
};

// The texts an order can carry, and where each lands.
struct Place {
    const char* name;
    // The replacement is this prefix, the hostile text and a closing quote, written over the whole
    // of `original`.
    const char* member;  // the fixture's member, up to its text
    const char* original;
    const char* query;  // %ID% is the platform order id
};

const HostileText kHostile[] = {
    {"quotes", R"(O'Brien \"Q\" `b`)"},
    {"backslashes", R"(a\\b\\\\c\\)"},
    {"brackets", "[x]{y}<z>(w)"},
    {"sql", "'; DROP TABLE telsip; --"},
    {"nul", R"(a\u0000b)"},
    {"10 kB", std::string(10240, 'K')},
    {"emoji", "pide \xF0\x9F\x8D\x95 ok"},
    {"lone surrogate", R"(x\ud800y)"},
    {"invalid UTF-8",
     "a\xC3(b\xFF\xFE"
     "c\xE2\x82"},
    {"turkish", "Şişli ığüöç İ"},
};

const Place kPlaces[] = {
    {"name", R"("customerFullName":")", R"("customerFullName":"Ayşe Yılmaz")",
     "SELECT fullname FROM z_velnar WHERE orderId = %ID%"},
    {"note", R"("orderNote":")", R"("orderNote":"Zili çalmayın; bebek uyuyor!")",
     "SELECT order_note FROM z_velnar WHERE orderId = %ID%"},
    {"address", R"("address":")", R"("address":"Caferağa Mah. Moda Cad. No:12 D:4")",
     "SELECT adres FROM z_velnar WHERE orderId = %ID%"},
    {"phone-order address", R"("address":")", nullptr,
     "SELECT kapi FROM telsip WHERE velnar_gurme_id = %ID%"},
    {"product note", R"("note":")", R"("note":"Acısız olsun")",
     "SELECT d.urunnot FROM orddetails d JOIN z_velnar v ON v.transid = d.transid"
     " WHERE v.orderId = %ID% AND d.itemid = 1 ORDER BY d.id LIMIT 1"},
};

#include "hostile_expected.inc"

}  // namespace

int run_hostile(int scale, const std::string& traceBase, bool printActual) {
    World w(traceBase);
    const auto tableCount = [] {
        return testdb::column("information_schema",
                              "SELECT COUNT(*) FROM TABLES WHERE TABLE_SCHEMA='oturum'")
            .at(0);
    };
    const std::string tablesBefore = tableCount();
    std::int64_t next = 63000000;
    std::map<std::string, std::int64_t> idOf;
    for (int round = 0; round < scale; ++round) {
        for (const HostileText& h : kHostile) {
            std::string json = order_json(next);
            for (const Place& p : kPlaces)
                if (p.original)
                    json = replaced(json, p.original, p.member + h.json + "\"");
            // Only round 0's ids are kept for the byte check; later rounds repeat the same texts
            // under new ids and count only in the outcome.
            if (round == 0)
                idOf[h.name] = next;
            w.offer(next++, json);
            ++w.faults;
        }
    }
    drain(w);
    const std::string tables = tableCount();
    int mismatches = 0;
    for (const HostileText& h : kHostile) {
        for (const Place& p : kPlaces) {
            std::string q = p.query;
            q = std::regex_replace(q, std::regex("%ID%"), std::to_string(idOf[h.name]));
            // The doubled parentheses turn the place's query into a scalar subquery whose value is
            // hexed, so NUL bytes and invalid UTF-8 compare exactly as plain text.
            const auto rows = testdb::column("oturum", "SELECT HEX((" + q + "))");
            const std::string actual = rows.empty() ? "<none>" : rows[0];
            const std::string key = std::string(h.name) + "/" + p.name;
            const auto it = kExpectedHex.find(key);
            // A key absent from the table gets "<missing>", which never equals a hex string, so it
            // counts as a mismatch.
            const std::string expected = it == kExpectedHex.end() ? "<missing>" : it->second;
            // With printActual each stored value is printed in the table's own format and nothing
            // counts as a mismatch.
            if (printActual)
                std::printf("    {\"%s\", \"%s\"},\n", key.c_str(), actual.c_str());
            else if (actual != expected) {
                ++mismatches;
                // Both sides are cut to 120 characters so the 10 kB text does not flood the
                // output.
                std::printf("hostile %s: stored %s, expected %s\n", key.c_str(),
                            actual.substr(0, 120).c_str(), expected.substr(0, 120).c_str());
            }
        }
    }
    const Counts c = outcome(w);
    print_row("hostile: " + std::to_string(std::size(kHostile) * std::size(kPlaces)) +
                  " texts hex-checked",
              c);
    std::printf(
        "hostile: %d of %zu stored texts differ from the expected table; oturum holds"
        " %s tables (%s before)\n",
        mismatches, std::size(kHostile) * std::size(kPlaces), tables.c_str(), tablesBefore.c_str());
    // Passing needs a sound outcome, no mismatches and an unchanged table count, so the "sql" text
    // must neither drop nor create a table.
    return c.ok() && mismatches == 0 && tables == tablesBefore ? 0 : 1;
}

}  // namespace faults
