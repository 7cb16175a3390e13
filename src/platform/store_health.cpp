// The platform's health per store: what the last pending poll of each store
// met, kept for the board, and said once whenever it changes.
#include <curl/curl.h>

#include <cstdio>
#include <ctime>

#include "app/engine.h"

namespace {

using Failure = StoreHealth::Failure;

// The platform's own words from an error reply ("message":"..."), cut short.
std::string platform_message(const std::string& body) {
    // Finds the message key, skips its 9 characters to the colon and then to the opening quote
    // after it; if any of these is missing the result is empty.
    const std::size_t key = body.find("\"message\"");
    if (key == std::string::npos)
        return {};
    const std::size_t open = body.find('"', body.find(':', key + 9));
    if (open == std::string::npos)
        return {};
    std::string out;
    // Copies at most 200 characters up to the closing quote. A backslash keeps the next character
    // as it stands, so an escaped quote does not end the text and backslash-n gives a plain n.
    for (std::size_t i = open + 1; i < body.size() && out.size() < 200; ++i) {
        if (body[i] == '\\' && i + 1 < body.size()) {
            out += body[++i];
            continue;
        }
        if (body[i] == '"')
            break;
        out += body[i];
    }
    return out;
}

// Local time as day.month.year hour:minute:second, for the announcement line.
std::string clock_text(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &local);
    return buf;
}

}  // namespace

// Copies under the board lock, so the caller gets a consistent set it can read without holding the
// lock.
std::vector<StoreHealth> HTTP_ENGINE::health_snapshot() const {
    std::lock_guard lock(boardMutex);
    std::vector<StoreHealth> out;
    out.reserve(storeHealth.size());
    for (const auto& [id, health] : storeHealth) out.push_back(health);
    return out;
}

StoreHealth HTTP_ENGINE::judge_pending_poll(const RESTAURANT& store) const {
    StoreHealth h;
    h.storeId = store.storeId;
    h.storeName = store.restName;
    // A status of 0 means no HTTP reply arrived; the transport code then picks the reason, and the
    // transport error text becomes the detail in every case.
    if (httpStatus == 0) {
        switch (curlCode) {
            case CURLE_OK:  // never sent
                h.failure = Failure::KeyRefused;
                h.reason = "envelope key unusable";
                break;
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
                h.failure = Failure::Certificate;
                h.reason = "certificate refused";
                break;
            case CURLE_OPERATION_TIMEDOUT:
                h.failure = Failure::Connection;
                h.reason = "no answer in time";
                break;
            case CURLE_COULDNT_RESOLVE_HOST:
                h.failure = Failure::Connection;
                h.reason = "host not found";
                break;
            case CURLE_COULDNT_CONNECT:
                h.failure = Failure::Connection;
                h.reason = "connection refused";
                break;
            default:
                h.failure = Failure::Connection;
                h.reason = "connection failed";
                break;
        }
        h.detail = transportError;
        return h;
    }
    // The decryption complaint is checked first, so it wins over 401 or 403; any other status
    // outside 2xx is reported by number, e.g. HTTP 502.
    if (httpStatus < 200 || httpStatus >= 300) {
        h.detail = platform_message(strReply);
        if (strReply.find("could not be decrypted") != std::string::npos) {
            h.failure = Failure::KeyRefused;
            h.reason = "key refused by the platform";
        } else if (httpStatus == 401 || httpStatus == 403) {
            h.failure = Failure::KeyRefused;
            h.reason = "API key refused by the platform";
        } else {
            h.failure = Failure::HttpStatus;
            h.reason = "HTTP " + std::to_string(httpStatus);
        }
        return h;
    }
    // A 2xx reply without the pending-orders marker counts as a bad reply and keeps its first 120
    // characters as detail; otherwise this method sets no failure.
    if (strReply.find("pendingOrderDetailsDTOS") == std::string::npos) {
        h.failure = Failure::BadReply;
        h.reason = "unexpected reply";
        h.detail = strReply.substr(0, 120);
    }
    return h;
}

void HTTP_ENGINE::note_pending_poll(const RESTAURANT& store) {
    StoreHealth now = judge_pending_poll(store);
    const std::int64_t t = std::time(nullptr);
    bool changed = false;
    {
        std::lock_guard lock(boardMutex);
        // try_emplace creates the store's entry on its first poll and finds it on later polls; the
        // previous state h is read before now replaces it.
        auto [it, fresh] = storeHealth.try_emplace(store.storeId);
        StoreHealth& h = it->second;
        // lastSuccess moves to now only on a working poll. failingSince is 0 while working, keeps
        // the first failure's time through a run of failures, and takes now when failing starts.
        now.lastSuccess = now.failing() ? h.lastSuccess : t;
        now.failingSince = !now.failing() ? 0 : h.failing() ? h.failingSince : t;
        // Said once per change: a store starting to fail, failing for another
        // reason, or working again (a first good poll is not news).
        changed = now.failing() ? (!h.failing() || h.reason != now.reason) : h.failing();
        h = now;
    }
    // The line is built and written after the lock is released, so the stderr and file writes
    // never hold up the board.
    if (!changed)
        return;
    std::string line = "store " + now.storeName + " (" + std::to_string(now.storeId) + "): ";
    if (now.failing()) {
        line += "platform polls failing since " + clock_text(now.failingSince) + ": " + now.reason;
        if (!now.detail.empty())
            line += " (" + now.detail + ")";
    } else {
        line += "platform polls working again";
    }
    std::fprintf(stderr, "pelmoravelnar: %s\n", line.c_str());
    fileObj.Write_File_APPEND_With_TIMESTAMP(fileObj.trace_path("platform_health.txt"), line);
}
