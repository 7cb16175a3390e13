#include "board/health_line.h"

#include <algorithm>
#include <ctime>

namespace {

std::string clock_text(std::int64_t unixtime) {
    const std::time_t t = static_cast<std::time_t>(unixtime);
    std::tm tm{};
    char buf[16] = {};
    if (!localtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%H:%M:%S", &tm) == 0)
        return "?";
    return buf;
}

}  // namespace

namespace {

std::optional<HealthLine> platform_line(const std::vector<StoreHealth>& stores) {
    const auto failing = std::count_if(stores.begin(), stores.end(),
                                       [](const StoreHealth& h) { return h.failing(); });
    if (failing > 0) {
        const StoreHealth& h = *std::find_if(stores.begin(), stores.end(),
                                             [](const StoreHealth& s) { return s.failing(); });
        std::string text = h.storeName + " failing since " + clock_text(h.failingSince) + ": " +
                           (h.reason.empty() ? std::string("no reply") : h.reason);
        if (failing > 1)
            text += " (+" + std::to_string(failing - 1) + " more failing)";
        return HealthLine{std::move(text), true};
    }
    std::int64_t latest = 0;
    for (const StoreHealth& h : stores) latest = std::max(latest, h.lastSuccess);
    if (latest == 0)
        return std::nullopt;
    return HealthLine{"all stores polled " + clock_text(latest), false};
}

}  // namespace

std::optional<HealthLine> health_line(const std::vector<StoreHealth>& stores, int parkedOrders,
                                      int ticketsNotPrinted) {
    auto line = platform_line(stores);
    // Orders or tickets that never reached the kitchen outrank a healthy platform.
    std::vector<std::string> missing;
    if (parkedOrders > 0)
        missing.push_back(parkedOrders == 1
                              ? std::string("1 order could not be imported")
                              : std::to_string(parkedOrders) + " orders could not be imported");
    if (ticketsNotPrinted > 0)
        missing.push_back(ticketsNotPrinted == 1
                              ? std::string("1 ticket not printed")
                              : std::to_string(ticketsNotPrinted) + " tickets not printed");
    if (missing.empty())
        return line;
    std::string text = missing[0];
    for (std::size_t i = 1; i < missing.size(); ++i) text += "; " + missing[i];
    if (!line || !line->failing)
        return HealthLine{std::move(text), true};
    line->text = text + "; " + line->text;
    return line;
}

HealthLine standby_line(const std::string& workstation, std::int64_t since) {
    if (workstation.empty())
        return HealthLine{"Beklemede: siparişleri alan iş istasyonu yok", true};
    const std::time_t t = static_cast<std::time_t>(since);
    std::tm tm{};
    char when[32] = "?";
    if (localtime_r(&t, &tm))
        std::strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", &tm);
    return HealthLine{"Beklemede: siparişleri " + workstation + " alıyor (" + when + " itibarıyla)",
                      false};
}
