/*
 * Builds the Turkish text of the board's header line. platform_line names the first failing store,
 * with how many more fail, or else the time of the latest successful poll. health_line puts
 * database, parked-order and ticket problems in front of that line and marks the result failing
 * whenever any of them exist. standby_line builds the other line, for a bridge standing by while
 * another workstation takes the orders. All times appear in local time through clock_text.
 */
#include "board/health_line.h"

#include <algorithm>
#include <ctime>
#include <utility>

// When the time cannot be converted or formatted the result is "?", so a bad timestamp still
// yields text.
std::string clock_text(std::int64_t unixtime) {
    const std::time_t t = static_cast<std::time_t>(unixtime);
    std::tm tm{};
    char buf[16] = {};
    if (!localtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%H:%M:%S", &tm) == 0)
        return "?";
    return buf;
}

// An exact match with a known English reason gives its Turkish words. Any other non-empty reason,
// "HTTP 500" among them, passes through unchanged, and an empty reason becomes "yanıt yok".
std::string failure_words(const StoreHealth& h) {
    // The worker's reasons are English (they also go to standard error).
    static const std::pair<const char*, const char*> kWords[] = {
        {"envelope key unusable", "şifreleme anahtarı kullanılamıyor"},
        {"certificate refused", "sertifika reddedildi"},
        {"no answer in time", "zamanında yanıt yok"},
        {"host not found", "sunucu bulunamadı"},
        {"connection refused", "bağlantı reddedildi"},
        {"connection failed", "bağlantı kurulamadı"},
        {"key refused by the platform", "anahtar platformca reddedildi"},
        {"API key refused by the platform", "API anahtarı platformca reddedildi"},
        {"unexpected reply", "beklenmeyen yanıt"},
    };
    for (const auto& [english, turkish] : kWords)
        if (h.reason == english)
            return turkish;
    if (h.reason.rfind("HTTP ", 0) == 0)
        return h.reason;
    return h.reason.empty() ? std::string("yanıt yok") : h.reason;
}

namespace {

// No line is returned while no store is failing and none has a success time above zero.
std::optional<HealthLine> platform_line(const std::vector<StoreHealth>& stores) {
    const auto failing = std::count_if(stores.begin(), stores.end(),
                                       [](const StoreHealth& h) { return h.failing(); });
    if (failing > 0) {
        const StoreHealth& h = *std::find_if(stores.begin(), stores.end(),
                                             [](const StoreHealth& s) { return s.failing(); });
        std::string text = h.storeName + ": " + clock_text(h.failingSince) +
                           " itibarıyla hata: " + failure_words(h);
        // Example: three failing stores give the first one's text followed by " (+2 mağaza daha
        // hatalı)".
        if (failing > 1)
            text += " (+" + std::to_string(failing - 1) + " mağaza daha hatalı)";
        return HealthLine{std::move(text), true};
    }
    // With no store failing, only the newest lastSuccess of all stores is shown.
    std::int64_t latest = 0;
    for (const StoreHealth& h : stores) latest = std::max(latest, h.lastSuccess);
    if (latest == 0)
        return std::nullopt;
    return HealthLine{"tüm mağazalar sorgulandı " + clock_text(latest), false};
}

}  // namespace

std::optional<HealthLine> health_line(const std::vector<StoreHealth>& stores, int parkedOrders,
                                      int ticketsNotPrinted, const db::DbHealth& database,
                                      int ticketsUnknown,
                                      const std::vector<std::int64_t>& unprintedOrders,
                                      std::int64_t ordersReadAt) {
    auto line = platform_line(stores);
    // The database, orders or tickets that never reached the kitchen outrank
    // a healthy platform.
    std::vector<std::string> missing;
    // The problems are listed in a fixed order: database, parked orders, unprinted tickets,
    // unknown tickets.
    if (database.failing()) {
        std::string db =
            "veritabanına ulaşılamıyor (" + clock_text(database.failingSince) + " itibarıyla)";
        // The cards are the last ones read: how old they are.
        if (ordersReadAt > 0)
            db += ", son okuma " + clock_text(ordersReadAt);
        missing.push_back(std::move(db));
    }
    if (parkedOrders > 0)
        missing.push_back(std::to_string(parkedOrders) + " sipariş aktarılamadı");
    if (ticketsNotPrinted > 0) {
        // Which orders: the cashier finds their cards (and the kitchen the
        // orders) by the number, not by a count.
        std::string tickets = std::to_string(ticketsNotPrinted) + " fiş yazdırılamadı";
        // Example: 5 waiting tickets with ids {11, 12, 13, 14} give "5 fiş yazdırılamadı: 11, 12,
        // 13 +2". An empty id list gives only the count, and a list longer than the count adds no
        // "+".
        constexpr std::size_t kNamed = 3;
        for (std::size_t i = 0; i < unprintedOrders.size() && i < kNamed; ++i)
            tickets += (i == 0 ? ": " : ", ") + std::to_string(unprintedOrders[i]);
        const int named = static_cast<int>(std::min(unprintedOrders.size(), kNamed));
        if (named > 0 && ticketsNotPrinted > named)
            tickets += " +" + std::to_string(ticketsNotPrinted - named);
        missing.push_back(std::move(tickets));
    }
    // Taken by the printer, but never seen coming out: not counted as printed.
    if (ticketsUnknown > 0)
        missing.push_back(std::to_string(ticketsUnknown) + " fişin durumu bilinmiyor");
    // With no problems the platform line is returned as it is, which may be nothing at all.
    if (missing.empty())
        return line;
    std::string text = missing[0];
    for (std::size_t i = 1; i < missing.size(); ++i) text += "; " + missing[i];
    // A healthy or absent platform line is dropped, and the problems alone form a failing line. A
    // failing platform line keeps its store text after the problems, joined by "; ".
    if (!line || !line->failing)
        return HealthLine{std::move(text), true};
    line->text = text + "; " + line->text;
    return line;
}

// A workstation name means an ordinary standby line. Without one the line is failing, because
// nobody takes the orders.
HealthLine standby_line(const std::string& workstation, std::int64_t since) {
    if (workstation.empty())
        return HealthLine{"Beklemede: siparişleri alan iş istasyonu yok", true};
    const std::time_t t = static_cast<std::time_t>(since);
    std::tm tm{};
    // The time starts as "?" and stays that way when localtime_r fails; otherwise it is shown as
    // day.month.year with the clock.
    char when[32] = "?";
    if (localtime_r(&t, &tm))
        std::strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", &tm);
    return HealthLine{"Beklemede: siparişleri " + workstation + " alıyor (" + when + " itibarıyla)",
                      false};
}
