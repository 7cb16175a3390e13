// The demo's substitute service: new pending orders arrive over time, the
// bridge imports them, and the service's state outlives a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/engine.h"
#include "app/worker.h"
#include "os/message_box.h"
#include "os/printer_context.h"
#include "support/fake_window.h"
#include "support/sim_server.h"
#include "support/test_db.h"
#include "support/test_env.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Orders the service makes while it runs get ids from here up; the scenario's own orders, such as
// 52000101, are below.
constexpr std::int64_t kFirstArrivalId = 500'000'000;  // below: the scenario's own orders

// Every wait the engine asks for returns at once, so a polling cycle runs without delay.
struct NoPauses : os::Sleeper {
    void sleep_ms(int) override {}
};

// The service adds new orders at intervals drawn from `every` with a fixed seed; the state file is
// passed only when one is named.
testsim::SimServer::Options arrivals(const std::string& stateFile = {},
                                     const std::string& every = "0.02-0.05") {
    testsim::SimServer::Options o;
    o.extraArgs = {"--new-orders", every, "--seed", "42"};
    if (!stateFile.empty())
        o.extraArgs.insert(o.extraArgs.end(), {"--state-file", stateFile});
    return o;
}

// Orders of the service's state, by id.
std::map<std::int64_t, Json> orders_in(const testsim::SimServer& sim) {
    std::map<std::int64_t, Json> out;
    const Json state = Json::parse(sim.state());
    // A repeated id keeps the later order.
    for (const auto& o : state["orders"]) out[o["id"].get<std::int64_t>()] = o;
    return out;
}

std::size_t arrived(const std::map<std::int64_t, Json>& orders) {
    std::size_t n = 0;
    for (const auto& [id, o] : orders) n += id >= kFirstArrivalId;
    return n;
}

// Waits until at least `count` orders have arrived (the service answers when
// they have), up to an outer bound of 3 minutes.
std::map<std::int64_t, Json> wait_for_arrivals(const testsim::SimServer& sim, std::size_t count) {
    const auto before = orders_in(sim);
    // wait_orders counts every order, so the target adds the scenario's own: 4 held, 1 of them
    // arrived, count 10 gives 4 - 1 + 10 = 13.
    sim.wait_orders(before.size() - arrived(before) + count, 3min);
    const auto orders = orders_in(sim);
    // wait_orders returns at its limit even when short, so the count is checked here.
    EXPECT_GE(arrived(orders), count) << "orders arrived within 3 minutes";
    return orders;
}

// Each store's menu: product id to price.
std::map<std::int64_t, std::map<std::int64_t, std::int64_t>> menus() {
    // A product on two menus of one store keeps the later menu's price.
    std::map<std::int64_t, std::map<std::int64_t, std::int64_t>> out;
    const Json scenario = Json::parse(testsim::SimServer::sample_scenario());
    for (const auto& store : scenario["stores"])
        for (const auto& menu : store["menus"])
            for (const auto& item : menu["items"])
                out[store["storeId"].get<std::int64_t>()][item["productId"].get<std::int64_t>()] =
                    item["defaultPrimaryPrice"].get<std::int64_t>();
    return out;
}

TEST(Arrivals, OrdersOfBothStoresArriveMadeOfTheirMenusWithTotalsThatAddUp) {
    testenv::TempDir dir;
    const std::string state = dir.str() + "/state.json";
    std::map<std::int64_t, Json> texts;
    {
        // The service stops at the end of this block, and the state file is read after that.
        testsim::SimServer sim(testsim::SimServer::sample_scenario(), arrivals(state));
        const auto orders = wait_for_arrivals(sim, 10);
        ASSERT_GE(arrived(orders), 10u);
        // Scenario orders and arrivals alike are all expected to be WAITING_FOR_APPROVAL, as
        // nothing approves any order here.
        for (const auto& [id, o] : orders) EXPECT_EQ(o["status"], "WAITING_FOR_APPROVAL") << id;
    }
    // The full texts, from the state the service saved when it stopped.
    const Json saved = Json::parse(testenv::read_file(state));
    for (const auto& o : saved["orders"])
        if (o["id"].get<std::int64_t>() >= kFirstArrivalId)
            texts[o["id"].get<std::int64_t>()] = Json::parse(o["json"].get<std::string>());
    ASSERT_GE(texts.size(), 10u);

    const auto menu = menus();
    std::set<std::int64_t> stores;
    std::set<std::string> customers;
    for (const auto& [id, order] : texts) {
        SCOPED_TRACE(id);
        EXPECT_EQ(order["id"], id);
        const std::int64_t store = order["storeId"].get<std::int64_t>();
        stores.insert(store);
        customers.insert(order["customerFullName"].get<std::string>());
        EXPECT_FALSE(order["phoneNumber"].get<std::string>().empty());
        EXPECT_FALSE(order["address"].get<std::string>().empty());
        ASSERT_FALSE(order["products"].empty());
        std::int64_t total = 0;
        for (const auto& line : order["products"]) {
            const std::int64_t product = line["productId"].get<std::int64_t>();
            ASSERT_TRUE(menu.at(store).count(product)) << product << " is not on the menu";
            EXPECT_EQ(line["price"].get<std::int64_t>(), menu.at(store).at(product));
            std::int64_t each = line["price"].get<std::int64_t>();
            for (const auto& option : line["options"]) {
                EXPECT_TRUE(menu.at(store).count(option["productId"].get<std::int64_t>()));
                each += option["price"].get<std::int64_t>();
            }
            // A line costs (price + its options' prices) × amount: price 100 with options 10 and
            // 5, amount 2, adds 230.
            total += each * line["amount"].get<std::int64_t>();
        }
        EXPECT_EQ(order["totalPrice"].get<std::int64_t>(), total);
        EXPECT_LE(order["discountedPrice"].get<std::int64_t>(), total);
    }
    // Arrivals must come from both sample stores and name at least three different customers.
    EXPECT_EQ(stores, (std::set<std::int64_t>{700001, 700002}));
    EXPECT_GE(customers.size(), 3u);
}

TEST(Arrivals, StatusesAndArrivedOrdersOutliveARestart) {
    testenv::TempDir dir;
    const std::string state = dir.str() + "/state.json";
    const std::string portFile = dir.str() + "/port";
    std::map<std::int64_t, Json> before;
    {
        auto options = arrivals(state);
        options.extraArgs.insert(options.extraArgs.end(), {"--port-file", portFile});
        testsim::SimServer sim(testsim::SimServer::sample_scenario(), options);
        // The service writes its port to the port file, followed by a newline.
        EXPECT_EQ(testenv::read_file(portFile), std::to_string(sim.port()) + "\n");
        wait_for_arrivals(sim, 3);
        // A scenario order, so the restart must keep a status changed by the test as well as the
        // arrivals.
        sim.set_order_status(52000101, "APPROVED");
        before = orders_in(sim);
    }
    // Started again without new arrivals: what it had is what it has.
    testsim::SimServer::Options still;
    // No --new-orders this time, so nothing arrives after the restart.
    still.extraArgs = {"--state-file", state};
    testsim::SimServer sim(testsim::SimServer::sample_scenario(), still);
    const auto after = orders_in(sim);
    ASSERT_GE(after.size(), before.size());  // it may have saved one more arrival on its way out
    for (const auto& [id, o] : before) {
        ASSERT_TRUE(after.count(id)) << id;
        EXPECT_EQ(after.at(id)["status"], o["status"]) << id;
    }
    EXPECT_EQ(after.at(52000101)["status"], "APPROVED");
    EXPECT_EQ(after.at(52000102)["status"], "WAITING_FOR_APPROVAL");
}

// The bridge imports what arrives: every line finds its stock, every order is
// approved once.
TEST(Arrivals, TheBridgeImportsWhatArrives) {
    // Slow enough that one poll (20 orders a store) takes all that arrived.
    testsim::SimServer sim(testsim::SimServer::sample_scenario(), arrivals({}, "0.1-0.2"));
    // Starts from a fresh schema, so only the rows written below exist.
    testdb::reload_schema();
    std::string stocks = "INSERT INTO stocks.stckdef (stcode,stname,unit,sellp1,sku) VALUES ";
    std::set<std::int64_t> products;
    for (const auto& [store, items] : menus())
        for (const auto& [product, price] : items) products.insert(product);
    int code = 1000;
    // One stock row per distinct product of both stores, codes from 1000 and the product id as
    // sku: products {11, 12} give "(1000,'Ürün','Adet',10,'11'),(1001,'Ürün','Adet',10,'12')";
    // only the first tuple lacks the leading comma.
    for (const std::int64_t product : products) {
        stocks += (code > 1000 ? ",(" : "(") + std::to_string(code) + ",'Ürün','Adet',10,'" +
                  std::to_string(product) + "')";
        ++code;
    }
    testdb::exec(sim.sample_stores_sql() + stocks);
    testenv::TempDir trace;
    const os::InstallSettings settings = sim.install_settings(trace.str());
    HTTP_ENGINE engine;
    NoPauses noPauses;
    FakeWindow window;
    os::MessageBoxRecorder boxes;
    os::PrinterRecorder tickets;  // the kitchen printer, recorded
    engine.init(settings);
    engine.sleeper = &noPauses;
    engine.hWindow = &window;
    engine.printerName = u"Paket_Servis";
    // The three READ_ calls come after the rows are written, so they see them.
    engine.READ_SEHIR();
    engine.READ_VELNAR_RESTAURANTS();
    engine.READ_STOK_TANIM_PELMORA();

    sim.reset();  // what arrived while the database was made
    // The slower interval set above keeps these arrivals within what one poll takes.
    const auto orders = wait_for_arrivals(sim, 6);
    RESTAURANT rest;
    run_polling_cycle(engine, rest, nullptr);

    const auto imported = testdb::column("oturum", "SELECT velnar_gurme_id FROM telsip");
    const std::set<std::string> importedIds(imported.begin(), imported.end());
    // Equal sizes mean no order was imported twice.
    EXPECT_EQ(importedIds.size(), imported.size());
    for (const auto& [id, o] : orders) {
        if (id >= kFirstArrivalId) {
            EXPECT_TRUE(importedIds.count(std::to_string(id))) << id;
        }
    }
    // No item row may carry stcode 0, a code none of the stock rows written above has.
    EXPECT_EQ(testdb::column("oturum", "SELECT COUNT(*) FROM orderitems WHERE stcode = 0")[0], "0");
    EXPECT_NE(testdb::column("oturum", "SELECT COUNT(*) FROM orderitems")[0], "0");
    // The streamed text is evaluated only when the check fails, so boxes()[0] exists whenever it
    // is read.
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes()[0].caption << ": " << boxes.boxes()[0].text;
    std::size_t approvals = 0;
    // The target is compared exactly as sent, without a leading slash; one approval per imported
    // order makes the counts equal.
    for (const auto& r : sim.requests()) approvals += r.target == "Order/UpdateOrderStatus";
    EXPECT_EQ(approvals, imported.size());
}

}  // namespace
