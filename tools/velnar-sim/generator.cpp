/*
 * Makes synthetic orders and keeps the service's state across restarts. OrderGenerator runs a
 * thread that sleeps a random pause within the Arrivals range, then builds an order with
 * make_order from a random store's menu and fixed customer, note and courier lists, and hands it
 * to Platform::add_order. StateFile::restore loads saved orders and store flags into the scenario
 * before start, and a StateFile thread writes a snapshot of the platform every second and once
 * more on stop. Both threads exit when stop sets stopping_ under their own mutex.
 */
#include "generator.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// One fixed customer; every order from the same entry carries the same userId.
struct Customer {
    std::int64_t userId;
    const char* name;
    const char* phone;
    const char* address;
    const char* direction;
};

// Regulars come back, so some orders find their account and some make one.
constexpr Customer kCustomers[] = {
    {6630001, "Zeynep Aydın", "+90 532 114 20 87", "Bağdat Cad. No:301 D:12 Kadıköy/İstanbul",
     "Migros'un karşısındaki bina"},
    {6630002, "Mehmet Öztürk", "+90 541 602 33 19", "Alemdağ Cad. No:58 D:3 Ümraniye",
     "Kapı kodu 4815"},
    {6630003, "Elif Şahin", "+90 (530) 287-41-06", "Ergenekon Mah. Baysungur Sk. No:7 Şişli",
     "Zili çalmayın, bebek uyuyor"},
    {6630004, "Çağrı Doğan", "+90 555 019 76 42", "Ihlamurkuyu Mah. Atatürk Cad. No:112 D:5",
     "Arka kapıdan girin"},
    {6630005, "Gülşen Koç", "+90 507 448 90 13", "Cumhuriyet Cad. No:9 Kat:2 Harbiye",
     "Güvenliğe bırakabilirsiniz"},
    {6630006, "Oğuzhan Yılmaz", "+90 533 871 25 60", "Tantavi Mah. Menteşoğlu Cad. No:44 D:18",
     "Blok B, asansör yok"},
    {6630007, "Şeyma Kılıç", "+90 546 302 11 95", "Halaskargazi Cad. No:88 D:4 Şişli",
     "Pastanenin yanındaki kapı"},
    {6630008, "İsmail Çelik", "+90 505 660 84 27", "Namık Kemal Mah. Adem Yavuz Sk. No:3",
     "Sitenin 2. girişi"},
    {6630009, "Büşra Erdoğan", "+90 552 733 58 02", "Atakent Mah. Çakmak Cad. No:17 D:1",
     "Köpek var, korkmayın"},
    {6630010, "Ümit Arslan", "+90 539 915 47 38", "Kuştepe Mah. Şahin Sk. No:21 Şişli",
     "Eczanenin üst katı"},
    {6630011, "Ayşenur Güneş", "+90 (544) 120-63-90", "Esenşehir Mah. Sevgi Sk. No:5 D:10",
     "Telefonla arayın, zil bozuk"},
    {6630012, "Hüseyin Kaya", "+90 534 488 02 71", "Pangaltı, Kurtuluş Cad. No:140 D:6",
     "Kapıcıya bırakın"},
};

// Used as orderNote in about half the orders; the rest get null.
const char* const kOrderNotes[] = {
    "Soğan olmasın lütfen", "Acı sos ayrı gelsin", "Çatal bıçak istemiyorum",
    "Peçete fazla koyun",   "Kapıda kartla ödeme", "Bozuk para yok, 200 TL'den üstü",
    "Sıcak gelsin lütfen",  "Doğum günü siparişi",
};

// Used as a line's note for about 30% of lines; the rest get null.
const char* const kLineNotes[] = {
    "Acısız olsun", "Bol limonlu", "İyi pişmiş", "Az tuzlu", "Ekstra sos", "Maydanoz olmasın",
};

// Each order gets a courier name from this list, whichever deliveryProvider it names.
const char* const kCouriers[] = {"Emre Şahin", "İlker Doğan", "Serkan Arslan", "Tuğba Öz",
                                 "Barış Çakır"};

const char* const kPayments[] = {"ONLINE_CARD_PAYMENT", "CARD_ON_DELIVERY", "CASH_ON_DELIVERY"};

// Uniform index from 0 to N-1; N comes from the array type, so the list cannot be empty.
template <typename T, std::size_t N>
const T& pick(const T (&list)[N], std::mt19937& rng) {
    return list[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// True with probability p, since the draw lies in [0, 1): p = 0.3 is true about 30% of the time, p
// <= 0 never, p >= 1 always.
bool chance(std::mt19937& rng, double p) {
    return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}

// Pointers into store.menus, in menu order; they stay valid only while that store is alive and
// unchanged.
std::vector<const MenuItem*> items_of(const Store& store) {
    std::vector<const MenuItem*> items;
    for (const Menu& m : store.menus)
        for (const MenuItem& it : m.items) items.push_back(&it);
    return items;
}

// Drinks are offered as an option of a main dish, as the platform's menus do.
std::vector<const MenuItem*> drinks_of(const Store& store) {
    std::vector<const MenuItem*> drinks;
    for (const Menu& m : store.menus)
        if (m.name.find("çecek") != std::string::npos)
            for (const MenuItem& it : m.items) drinks.push_back(&it);
    return drinks;
}

// Returns an empty string on success, else a message. Text goes to path + ".tmp" first and is then
// renamed over path, so a reader never sees a half-written file.
std::string write_atomically(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // The inner block closes the stream before the rename; flush failure catches a full disk
        // or a bad path.
        if (!out.flush())
            return "cannot write " + tmp;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return "cannot rename " + tmp + " to " + path;
    return {};
}

}  // namespace

// Accepts "N" or "MIN-MAX" seconds, each from 0 to 86400 and the whole text a number: "2-5" gives
// 2 to 5, "3" gives 3 to 3, while "0", "5-2", "2s" and "-1" (empty part before the dash) are
// refused.
std::optional<Arrivals> parse_arrivals(const std::string& text) {
    const auto number = [](const std::string& t, double& out) {
        std::size_t used = 0;
        try {
            out = std::stod(t, &used);
        } catch (const std::exception&) {
            return false;
        }
        return used == t.size() && out >= 0 && out <= 86400;
    };
    Arrivals a;
    const auto dash = text.find('-');
    if (dash == std::string::npos) {
        if (!number(text, a.minSeconds))
            return std::nullopt;
        a.maxSeconds = a.minSeconds;
    } else if (!number(text.substr(0, dash), a.minSeconds) ||
               !number(text.substr(dash + 1), a.maxSeconds)) {
        return std::nullopt;
    }
    if (a.maxSeconds < a.minSeconds || a.maxSeconds <= 0)
        return std::nullopt;
    return a;
}

// Worked: unixSeconds 1,700,000,100 gives 500,000,100, so ids grow by one per second of wall
// clock.
std::int64_t fresh_order_id(std::int64_t unixSeconds) {
    return 500'000'000 + (unixSeconds - 1'700'000'000);
}

// Precondition: the store has at least one menu item, or the index draw below has no valid range;
// run only passes such stores.
Order make_order(const Store& store, std::int64_t id, std::int64_t createdAtMs, std::mt19937& rng) {
    const std::vector<const MenuItem*> items = items_of(store);
    const std::vector<const MenuItem*> drinks = drinks_of(store);
    const Customer& who = pick(kCustomers, rng);

    Json products = Json::array();
    std::int64_t total = 0;
    // One to four lines, each an independent draw, so the same item can appear on more than one
    // line.
    const int lines = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < lines; ++i) {
        const MenuItem& item =
            *items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
        const int amount = chance(rng, 0.3) ? 2 : 1;
        Json options = Json::array();
        std::int64_t optionPrice = 0;
        if (!drinks.empty() && chance(rng, 0.4)) {
            const MenuItem& drink =
                *drinks[std::uniform_int_distribution<std::size_t>(0, drinks.size() - 1)(rng)];
            options.push_back(Json{{"headerName", "İçecek Seçimi"},
                                   {"itemNames", drink.productName},
                                   {"productId", drink.productId},
                                   {"price", 0}});
        }
        // A drink option adds nothing to the total; only this paid extra raises the line price.
        if (chance(rng, 0.2)) {
            // A paid extra: half the price of a drink, listed under the dish.
            const std::int64_t extra = 1000;
            options.push_back(Json{{"headerName", "Ekstra"},
                                   {"itemNames", "Ekstra porsiyon sos"},
                                   {"productId", item.productId},
                                   {"price", extra}});
            optionPrice += extra;
        }
        Json line{{"productId", item.productId},
                  {"name", item.productName},
                  {"price", item.defaultPrimaryPrice},
                  {"amount", amount}};
        line["note"] = chance(rng, 0.3) ? Json(pick(kLineNotes, rng)) : Json(nullptr);
        line["options"] = std::move(options);
        products.push_back(std::move(line));
        // Worked: price 4500 with the extra 1000 and amount 2 adds 11000; a discount then makes
        // discountedPrice 11000 * 9 / 10 = 9900, integer division.
        total += (item.defaultPrimaryPrice + optionPrice) * amount;
    }
    const bool discounted = chance(rng, 0.3);
    const std::int64_t discountedPrice = discounted ? total * 9 / 10 : total;

    Json o;
    o["id"] = id;
    o["orderNumber"] = "VLN-" + std::to_string(id);
    o["storeId"] = store.storeId;
    o["storeName"] = store.storeName;
    o["status"] = kPendingStatus;
    o["userId"] = who.userId;
    o["customerFullName"] = who.name;
    o["phoneNumber"] = who.phone;
    o["address"] = who.address;
    o["addressDirection"] = who.direction;
    // Counts lines, not amounts: two lines of amount 2 give "2" here.
    o["description"] = std::to_string(products.size()) + " ürün";
    o["orderNote"] = chance(rng, 0.5) ? Json(pick(kOrderNotes, rng)) : Json(nullptr);
    o["totalPrice"] = total;
    o["discountedPrice"] = discountedPrice;
    o["contactlessDelivery"] = chance(rng, 0.3);
    o["ringDoorbell"] = chance(rng, 0.7);
    o["saveGreen"] = chance(rng, 0.5);
    o["paymentType"] = pick(kPayments, rng);
    o["deliveryProvider"] = chance(rng, 0.6) ? "VELNAR_COURIER" : "RESTAURANT_COURIER";
    o["courierName"] = pick(kCouriers, rng);
    o["createdAt"] = createdAtMs;
    o["orderApproval"] =
        Json{{"status", "PENDING"}, {"createdAt", createdAtMs}, {"approvedBy", nullptr}};
    o["products"] = std::move(products);

    Order order;
    order.id = id;
    order.storeId = store.storeId;
    // The full order text lives in json; id and storeId are copied out for lookup without parsing,
    // and status is not set here.
    order.json = o.dump(-1, ' ', false);
    return order;
}

OrderGenerator::OrderGenerator(Platform& platform, const Scenario& scenario, Arrivals arrivals,
                               std::uint32_t seed)
    : platform_(platform), stores_(scenario), arrivals_(arrivals), rng_(seed) {
    // The thread starts last, after every member it reads has been initialised.
    thread_ = std::thread([this] { run(); });
}

OrderGenerator::~OrderGenerator() {
    stop();
}

// stopping_ is set under the lock so the waiting thread cannot miss it; the joinable check makes a
// second call, such as the destructor after an explicit stop, return without joining again.
void OrderGenerator::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Stores with no menu items are left out so make_order always has something to pick; with none
// left the thread ends at once.
void OrderGenerator::run() {
    std::vector<const Store*> stores;
    for (const Store& s : stores_.stores)
        if (!items_of(s).empty())
            stores.push_back(&s);
    if (stores.empty())
        return;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const double pause = std::uniform_real_distribution<double>(arrivals_.minSeconds,
                                                                    arrivals_.maxSeconds)(rng_);
        // wait_for returns true only when stopping_ was set, so a full pause falls through to make
        // an order; the lock is held again while the order is made and added.
        if (wake_.wait_for(lock, std::chrono::duration<double>(pause),
                           [this] { return stopping_; }))
            break;
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        // One a second at most from the clock; faster arrivals (tests) count on.
        lastId_ = std::max(lastId_ + 1, fresh_order_id(seconds));
        const Store& store =
            *stores[std::uniform_int_distribution<std::size_t>(0, stores.size() - 1)(rng_)];
        const Order order = make_order(store, lastId_, ms, rng_);
        // The order is printed only when add_order returns true.
        if (platform_.add_order(order))
            std::cout << "new order " << order.id << " for store " << order.storeId << std::endl;
    }
}

// A file that cannot be opened counts as a fresh start: true, with the scenario untouched.
bool StateFile::restore(const std::string& path, Scenario& scenario, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true;
    std::ostringstream text;
    text << in.rdbuf();
    const Json doc = Json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("orders") ||
        !doc["orders"].is_array() || !doc.contains("stores") || !doc["stores"].is_array()) {
        error = "state file " + path + " is not a saved state (delete it to start over)";
        return false;
    }
    try {
        std::vector<Order> orders;
        // Orders are collected in a local vector and replace scenario.orders only once all of them
        // parsed, so a bad entry leaves the scenario's orders as they were.
        for (const auto& o : doc["orders"]) {
            Order order;
            order.id = o.at("id").get<std::int64_t>();
            order.storeId = o.at("storeId").get<std::int64_t>();
            order.status = o.at("status").get<std::string>();
            order.json = o.at("json").get<std::string>();
            orders.push_back(std::move(order));
        }
        // Saved stores are matched by storeId; ids the scenario does not have are passed over.
        for (const auto& s : doc["stores"])
            for (Store& store : scenario.stores)
                if (store.storeId == s.at("storeId").get<std::int64_t>())
                    store.active = s.at("active").get<bool>();
        scenario.orders = std::move(orders);
    } catch (const nlohmann::json::exception& e) {
        error = "state file " + path + ": " + e.what();
        return false;
    }
    return true;
}

StateFile::StateFile(Platform& platform, std::string path)
    : platform_(platform), path_(std::move(path)) {
    thread_ = std::thread([this] { run(); });
}

StateFile::~StateFile() {
    stop();
}

// After the join a last save keeps changes made since the final tick; it runs only when the thread
// was still joinable, so a second stop writes nothing.
void StateFile::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        save();
    }
}

// The lock is dropped around save so that stop can set stopping_ without waiting for a file write
// to finish.
void StateFile::run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
        lock.unlock();
        save();
        lock.lock();
    }
}

// written_ is updated only after a successful write, so an unchanged state is not written again
// and a failed write is retried on the next tick.
void StateFile::save() {
    const Scenario now = platform_.snapshot();
    Json stores = Json::array();
    for (const Store& s : now.stores)
        stores.push_back(Json{{"storeId", s.storeId}, {"active", s.active}});
    Json orders = Json::array();
    for (const Order& o : now.orders)
        orders.push_back(
            Json{{"id", o.id}, {"storeId", o.storeId}, {"status", o.status}, {"json", o.json}});
    // A test scenario's order text may hold bytes that are not UTF-8; the save
    // drops them rather than fail.
    const std::string text = Json{{"stores", stores}, {"orders", orders}}.dump(
                                 1, ' ', false, Json::error_handler_t::ignore) +
                             "\n";
    if (text == written_)
        return;
    if (const std::string problem = write_atomically(path_, text); !problem.empty()) {
        std::cerr << "velnar-sim: " << problem << "\n";
        return;
    }
    written_ = text;
}

}  // namespace sim
