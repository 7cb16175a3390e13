/*
 * Runs an installation check that prints one OK or FAIL line per item and returns 0 when nothing
 * failed, 1 otherwise. It first checks the installation file, then copies the platform settings
 * into the shared httpEngine, then checks the database and the POS objects in it, each store's
 * detail request, the envelope key, the ticket printer queue and the trace folder. The checks
 * share httpEngine's state, so their order matters: the stores are read from the database, the
 * envelope proof reuses a store the platform accepted, and the printer's queue name comes from
 * database settings. When the database check fails, the checks that depend on it are reported as
 * failed without being run.
 */
#include "app/check.h"

#include <cppconn/connection.h>
#include <cppconn/exception.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/globals.h"
#include "os/install_settings.h"
#include "os/print_queue.h"
#include "os/private_files.h"
#include "os/text_codec.h"
#include "support/file_class.h"

namespace {

// Counts the failed lines; the status is padded to five characters so the details line up, and
// each line is flushed at once so output keeps its order in a pipe.
struct Report {
    int failures = 0;
    void line(bool ok, const std::string& what, const std::string& detail) {
        std::printf("%-5s %s: %s\n", ok ? "OK" : "FAIL", what.c_str(), detail.c_str());
        std::fflush(stdout);
        if (!ok)
            ++failures;
    }
};

// Keeps only the permission bits, e.g. mode 0100600 prints as "600".
std::string octal(unsigned mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03o", mode & 0777);
    return buf;
}

// A missing or refused file fails with that reason alone; otherwise every line not understood and
// any problem become one failure line.
void check_file(Report& r, const os::InstallSettings& s) {
    if (!s.exists) {
        r.line(false, "installation file",
               s.path + " does not exist (copy the example from " +
                   os::InstallSettings::kExampleFile + ")");
        return;
    }
    if (s.refused) {
        r.line(false, "installation file", s.problem);
        return;
    }
    std::string why;
    // With not_understood {"A","B"} and problem "P", why becomes "A; B; P".
    for (const std::string& n : s.not_understood) why += (why.empty() ? "" : "; ") + n;
    if (!s.problem.empty())
        why += (why.empty() ? "" : "; ") + s.problem;
    if (!why.empty()) {
        r.line(false, "installation file", s.path + " (mode " + octal(s.mode) + "): " + why);
        return;
    }
    r.line(true, "installation file",
           s.path + " (mode " + octal(s.mode) + "), every line understood");
}

// A key of the right length may still be the wrong one: the proof is a
// request sealed with it that the platform opens. The menu request is the
// sealed one that changes nothing there.
void check_envelope(Report& r, const os::InstallSettings& s, const RESTAURANT* store) {
    // The length is checked first: a key that is not exactly 32 characters fails without any
    // request.
    if (s.AES_KEY.size() != 32) {
        r.line(false, "envelope key",
               "AES_KEY holds " + std::to_string(s.AES_KEY.size()) +
                   " characters, the platform's envelope needs exactly 32");
        return;
    }
    if (!store) {
        r.line(false, "envelope key",
               "AES_KEY holds 32 characters, not proved: no store reached the platform");
        return;
    }
    // The request goes through the shared httpEngine, using the platform settings
    // run_installation_check copied into it.
    HTTP_ENGINE& e = httpEngine;
    // Prep_Get_REST_MENU_EX takes a modifiable store while the caller's is const, so a copy is
    // passed.
    RESTAURANT copy = *store;
    const std::string what =
        "store " + store->restName + " (" + std::to_string(store->storeId) + ")";
    e.Prep_Get_REST_MENU_EX(copy);
    e.HTTP_Connect(e.conObj);
    // Status 200 proves the key; 0 means no reply, so the key stays unproved; any other status is
    // reported as the platform failing to open the sealed request.
    if (e.httpStatus == 200)
        r.line(true, "envelope key",
               "AES_KEY opens: the platform read the menu request of " + what + " sealed with it");
    else if (e.httpStatus == 0)
        r.line(false, "envelope key",
               "not proved: the menu request of " + what +
                   " got no reply: " + (e.transportError.empty() ? "no reply" : e.transportError));
    else
        r.line(false, "envelope key",
               "the platform could not open the menu request of " + what +
                   " sealed with AES_KEY (HTTP " + std::to_string(e.httpStatus) +
                   "): AES_KEY is not the key the platform issued");
}

// The POS objects the bridge reads and writes, schema by schema.
const char* const kTables[] = {"company.z_velnar_gourmet",
                               "company.settings_tornabel",
                               "lokasyon.sehir",
                               "cari.accounts",
                               "cari.adres",
                               "cari.telefon",
                               "oturum.telsip",
                               "oturum.orders",
                               "oturum.orderitems",
                               "oturum.orddetails",
                               "oturum.z_velnar",
                               "stocks.stckdef",
                               "stocks.depart",
                               "lumbra_settings.title_print_settings",
                               "lumbra_settings.header_print_settings",
                               "lumbra_settings.urun_miktar_print_settings",
                               "lumbra_settings.item_print_settings",
                               "lumbra_settings.toplam_tutar_print_settings",
                               "lumbra_settings.address_print_settings",
                               "lumbra_settings.detay_print_settings"};
// The procedures the bridge calls, looked up by schema and name among information_schema's
// routines.
const char* const kProcedures[] = {
    "cari.GET_NEW_CARI_CODE", "cari.INSERT_ADRES",
    "cari.INSERT_TELEFON",    "oturum.GET_ORDERNO_AND_INCREASE",
    "oturum.GETTELSIPNO",     "oturum.RETRIEVE_A_UNIQUE_REFERENCE_ID"};
// Tables the bridge makes itself; their absence is reported as OK, since the first start makes
// them.
const char* const kOwnTables[] = {"oturum.z_velnar_outbox", "oturum.z_velnar_import_failures"};

// Collects the first column of each row into a set; a failing query throws sql::SQLException,
// which check_database catches.
std::set<std::string> names(sql::Connection& c, const std::string& query) {
    std::set<std::string> out;
    std::unique_ptr<sql::Statement> st(c.createStatement());
    std::unique_ptr<sql::ResultSet> rs(st->executeQuery(query));
    while (rs->next()) out.insert(rs->getString(1));
    return out;
}

// Returns whether the database answered with the bridge's objects in place.
bool check_database(Report& r, const os::InstallSettings& settings) {
    // sql refers to httpEngine.sqlObj, so what init sets up stays on the shared engine for the
    // store and printer checks that follow.
    SQL_VARIABLES& sql = httpEngine.sqlObj;
    sql.init(settings);
    // A refused connection and an unreachable server are separate failures, each ending the
    // database check with its own text.
    if (!sql.CONNECTION_SUCCESSFUL) {
        r.line(false, "database", sql.refusal_text());
        return false;
    }
    if (sql.unreachable_code() != 0) {
        r.line(false, "database", sql.unreachable_text());
        return false;
    }
    // Two test attempts are reported as the fallback password having been accepted; otherwise the
    // line names DB_PASSWORD.
    const bool fallback = sql.test_attempts() == 2;
    r.line(true, "database",
           sql.server_address() + " as user " + sql.dbUser + ", " +
               (fallback ? "the fallback password (DB_FALLBACK_PASSWORD)"
                         : "the password (DB_PASSWORD)") +
               " accepted");
    // The listings show only what this user can see, so a name missing here may be present but
    // hidden, as the failure line says.
    try {
        const auto c = sql.connect();
        const auto tables = names(*c,
                                  "SELECT CONCAT(table_schema,'.',table_name) FROM "
                                  "information_schema.tables");
        const auto procedures = names(*c,
                                      "SELECT CONCAT(routine_schema,'.',routine_name) FROM "
                                      "information_schema.routines WHERE routine_type='PROCEDURE'");
        std::string missing;
        // Missing tables and procedures go into one comma-separated list, procedures marked with
        // "()".
        for (const char* t : kTables)
            if (!tables.count(t))
                missing += (missing.empty() ? "" : ", ") + std::string(t);
        for (const char* p : kProcedures)
            if (!procedures.count(p))
                missing += (missing.empty() ? "" : ", ") + std::string(p) + "()";
        // std::size counts the arrays, so the OK line reads 20 tables and 6 procedures.
        if (missing.empty())
            r.line(true, "POS tables",
                   std::to_string(std::size(kTables)) + " tables and " +
                       std::to_string(std::size(kProcedures)) +
                       " procedures in company, lokasyon, cari, oturum, stocks, lumbra_settings");
        else
            r.line(false, "POS tables",
                   "missing or not visible to user " + sql.dbUser + ": " + missing);
        std::string own;
        for (const char* t : kOwnTables)
            if (!tables.count(t))
                own += (own.empty() ? "" : ", ") + std::string(t);
        if (own.empty())
            r.line(true, "bridge's tables",
                   "oturum.z_velnar_outbox, oturum.z_velnar_import_failures");
        else
            r.line(true, "bridge's tables",
                   own + " not made yet: the first start makes them (user " + sql.dbUser +
                       " needs CREATE on oturum)");
        // Only the POS objects decide the result; the bridge's own tables never fail it.
        return missing.empty();
    } catch (const sql::SQLException& e) {
        r.line(false, "POS tables", std::string("cannot be listed: ") + e.what());
        return false;
    }
}

// Returns a store the platform accepted (for the envelope's proof), if any.
std::optional<RESTAURANT> check_stores(Report& r) {
    HTTP_ENGINE& e = httpEngine;
    std::optional<RESTAURANT> accepted;
    // Cleared first, so only the stores this read returns are checked.
    e.VcRESTAURANTS.clear();
    e.READ_VELNAR_RESTAURANTS();
    if (e.VcRESTAURANTS.empty()) {
        r.line(false, "stores", "company.z_velnar_gourmet lists no store");
        return accepted;
    }
    const std::string where = e.platform.API_HOST + ":" + std::to_string(e.platform.API_PORT);
    // Loops over a copy of the list, so each store passed to Prep_GET_Rest_DETAIL is a separate
    // object from the engine's own entries.
    for (RESTAURANT& store : std::vector<RESTAURANT>(e.VcRESTAURANTS)) {
        const std::string what =
            "store " + store.restName + " (" + std::to_string(store.storeId) + ")";
        // An empty host fails every store in turn, one line each, with no request sent.
        if (e.platform.API_HOST.empty()) {
            r.line(false, what, "API_HOST is not set");
            continue;
        }
        e.Prep_GET_Rest_DETAIL(store);
        const int got = e.HTTP_Connect(e.conObj);
        if (e.httpStatus == 0 && e.curlCode == 77) {
            // 77: the trust store itself could not be loaded, before any connection.
            r.line(false, what,
                   (e.platform.API_CA_FILE.empty()
                        ? std::string("the system trust store cannot be read")
                        : "the CA file API_CA_FILE " + e.platform.API_CA_FILE + " cannot be read") +
                       ", so the platform's certificate cannot be verified: " +
                       (e.transportError.empty() ? "no reply" : e.transportError));
        } else if (e.httpStatus == 0) {
            // 60: the peer's certificate did not verify against the trust store.
            const bool certificate = e.curlCode == 60 || e.curlCode == 58 || e.curlCode == 35;
            // Curl codes 60, 58 and 35 are reported as certificate failures naming the trust
            // source in use; any other transport failure reads as unreachable.
            r.line(false, what,
                   std::string(certificate
                                   ? "the platform's certificate at " + where + " is not verified: "
                                   : "the platform at " + where + " is not reachable: ") +
                       (e.transportError.empty() ? "no reply" : e.transportError) +
                       (certificate && e.platform.API_CA_FILE.empty()
                            ? " (system trust store; API_CA_FILE is empty)"
                        : certificate ? " (API_CA_FILE " + e.platform.API_CA_FILE + ")"
                                      : ""));
        } else if (e.httpStatus == 401 || e.httpStatus == 403) {
            // 401 and 403 are refusals of the key; any other status than 200, or a zero result
            // from HTTP_Connect despite 200, is reported as an unexpected answer.
            r.line(false, what,
                   "the platform refused the store's API key (HTTP " +
                       std::to_string(e.httpStatus) + ")");
        } else if (e.httpStatus != 200 || got == 0) {
            r.line(false, what,
                   "the platform answered the store-detail request with HTTP " +
                       std::to_string(e.httpStatus));
        } else {
            r.line(true, what,
                   "platform " + where + " reachable, certificate verified, API key accepted");
            // The first accepted store is kept for the envelope proof; later ones are only
            // reported.
            if (!accepted)
                accepted = store;
        }
    }
    return accepted;
}

void check_printer(Report& r) {
    HTTP_ENGINE& e = httpEngine;
    // Settings and departments are read before Get_Tornabel_Printer, which leaves printerName
    // empty when no department names a printer.
    e.Read_Tornabel_Settings();
    e.READ_DEPARTMANLAR();
    e.Get_Tornabel_Printer();
    const std::string queue = os::utf16_to_utf8(e.printerName);
    if (queue.empty()) {
        r.line(false, "ticket printer",
               "no department in stocks.depart whose name holds \"ornabel\" names a printer");
        return;
    }
    // queue_takes_jobs fills why with the reason when the queue is missing or refuses jobs.
    if (std::string why; !os::queue_takes_jobs(queue, why))
        r.line(false, "ticket printer", why);
    else
        r.line(true, "ticket printer", "queue \"" + queue + "\" exists and accepts jobs");
}

void check_traces(Report& r, const std::string& base) {
    namespace fs = std::filesystem;
    // An existing folder is checked for write access and free space; a failed space query is not
    // counted as a full file system.
    const fs::path folder = fs::path(base) / FILE_CLASS::kSubFolder;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        if (!os::may_write_in(folder))
            r.line(false, "trace folder", folder.string() + " cannot be written by this user");
        else if (const fs::space_info space = fs::space(folder, ec); !ec && space.available == 0)
            r.line(false, "trace folder", folder.string() + " is on a full file system");
        else
            r.line(true, "trace folder", folder.string() + " is writable");
        return;
    }
    // Not made yet: the start makes it, if the nearest existing folder lets it.
    fs::path up = folder.parent_path();
    while (!up.empty() && !fs::exists(up, ec)) up = up.parent_path();
    // up is the nearest existing ancestor, e.g. /a for /a/b/c when only /a exists; a path that
    // exists but is not a folder fails before that ancestor's rights are asked.
    if (fs::exists(folder, ec))
        r.line(false, "trace folder", folder.string() + " is not a folder");
    else if (up.empty() || !os::may_write_in(up))
        r.line(false, "trace folder",
               folder.string() + " does not exist and " + up.string() +
                   " does not let this user make it");
    else
        r.line(true, "trace folder",
               folder.string() + " will be made (mode 700) at the first start");
}

}  // namespace

// Returns 0 when no line failed and 1 otherwise; the platform settings reach httpEngine before any
// check that sends a request.
int run_installation_check(const os::InstallSettings& s) {
    Report r;
    check_file(r, s);
    httpEngine.platform.API_HOST = s.API_HOST;
    httpEngine.platform.API_PORT = static_cast<std::uint16_t>(s.API_PORT);
    httpEngine.platform.API_CA_FILE = s.API_CA_FILE;
    httpEngine.platform.AES_KEY = s.AES_KEY;
    if (check_database(r, s)) {
        const std::optional<RESTAURANT> store = check_stores(r);
        check_envelope(r, s, store ? &*store : nullptr);
        check_printer(r);
    } else {
        r.line(false, "stores", "not checked: the database is not usable");
        check_envelope(r, s, nullptr);
        r.line(false, "ticket printer", "not checked: its queue is named in the database");
    }
    // Runs in both cases, since it depends only on TRACE_BASE.
    check_traces(r, s.TRACE_BASE);
    // With two failed lines the summary reads "2 of the checks failed".
    std::printf("%s\n", r.failures == 0
                            ? "all checks passed"
                            : (std::to_string(r.failures) + " of the checks failed").c_str());
    return r.failures == 0 ? 0 : 1;
}
