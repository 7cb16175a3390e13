/*
 * Builds the import's inputs. order_text turns the twenty fixture orders into order k of a run by
 * rewriting the leading id and, for new customers, the first userId. prepare_database reloads the
 * schema and adds a city, the store row keyed by the simulator's API key, and the stock list.
 * add_accounts seeds customer accounts, and sim keeps one simulated platform server for the whole
 * program.
 */
#include "import_run.h"

#include <regex>
#include <vector>

namespace importbench {

// duration<double> yields fractional seconds, and the steady clock is unaffected by changes to the
// wall clock.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

namespace {

std::string scenario() {
    return R"({"stores":[{"storeId":1201,"warehouseId":880101,"storeGroupId":5501,
        "storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7","active":true,
        "integrationIsActive":true,"orders":[]}]})";
}

// The 20 realistic orders of the pending-reply fixture (5 to 11 products,
// 3 to 19 options each), cut out the way the pipeline cuts them.
const std::vector<std::string>& template_orders() {
    // The lambda runs once, on first use; later calls reuse the split texts. It throws if the
    // fixture does not yield exactly kPerPoll orders.
    static const std::vector<std::string> orders = [] {
        const std::string reply =
            testenv::read_file(PELMORA_FIXTURES_DIR "/pending_20_orders.json");
        STRING_OPERATIONS ops;
        std::string list;
        ops.JSON_PARSE_PARANTHESIS("pendingOrderDetailsDTOS", reply, list, '[');
        std::vector<std::string> texts;
        ops.JSON_PARSE_PARANTHESIS(list, '{', texts);
        if (texts.size() != kPerPoll)
            throw std::runtime_error("the fixture does not split into 20 orders");
        return texts;
    }();
    return orders;
}

}  // namespace

std::string order_text(int k, bool newCustomer) {
    // The pattern is anchored at the text's start, so only the order's own leading id changes and
    // nested ids stay as they are; for example, k = 25 takes fixture order 5 and gives it id
    // 91000025.
    static const std::regex id("^\\{\"id\":[0-9]+");
    static const std::regex user("\"userId\":[0-9]+");
    std::string text = std::regex_replace(template_orders()[k % kPerPoll], id,
                                          "{\"id\":" + std::to_string(kFirstOrderId + k),
                                          std::regex_constants::format_first_only);
    if (newCustomer) {
        // Only the first userId is replaced, so order k = 3 comes from user 6000003, an id the
        // seeded accounts do not use.
        text = std::regex_replace(text, user, "\"userId\":" + std::to_string(kFirstNewUserId + k),
                                  std::regex_constants::format_first_only);
    }
    return text;
}

namespace {

// A stock list of realistic size; its skus cover every product and option of
// the fixture orders (700100..700601), so every line finds its stock.
std::string stock_insert() {
    std::string insert =
        "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,unitcost,kdv,depart,sku) VALUES ";
    // With kStocks = 2000, skus run from 699500 to 701499 and stock codes from 10000 to 11999.
    for (int i = 0; i < kStocks; ++i) {
        // Only the first row goes without a leading comma, which keeps the VALUES list valid.
        insert += (i ? ",(" : "(") + std::to_string(10000 + i) + ",'Kuzu Şiş Dürüm " +
                  std::to_string(i) + "','Adet',149.50,61.25,10,1,'" + std::to_string(699500 + i) +
                  "')";
    }
    return insert;
}

}  // namespace

void prepare_database(const testsim::SimServer& sim) {
    testdb::reload_schema();
    testdb::exec(
        "SET NAMES utf8mb4;"
        "INSERT INTO lokasyon.sehir (shrcode,name) VALUES (34,'İSTANBUL');"
        "INSERT INTO company.z_velnar_gourmet (xApikey,SecretKey,warehouseId,"
        "storeGroupId,storeId,restName,domain) VALUES ('" +
        sim.apiKey(kStore) + "','s',880101,5501,1201,'Lezzet Durağı','d');" + stock_insert());
}

void add_accounts(int n) {
    // The seq_1_to_n table yields rows 1 to n, so account i gets code "1062" followed by i and
    // user id 4000000 + i. ANALYZE then refreshes the table's statistics for its new size.
    testdb::exec(
        "INSERT INTO cari.accounts (carikod,baslik,velnar_user_id) SELECT CONCAT('1062', seq),"
        " 'Musteri', 4000000 + seq FROM cari.seq_1_to_" +
        std::to_string(n) + "; UPDATE cari.counters SET value=" + std::to_string(n) +
        " WHERE name='cari_code'; ANALYZE TABLE cari.accounts");
}

testsim::SimServer& sim() {
    // Built on the first call and shared by every benchmark after that; its scenario's store
    // starts with no orders, so each run adds its own.
    static testsim::SimServer server{scenario()};
    return server;
}

const char* customers_label(bool newCustomers) {
    return newCustomers ? "a new customer every order" : "20 customers, 10 orders each";
}

}  // namespace importbench
