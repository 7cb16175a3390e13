#include <curl/curl.h>

#include <memory>

#include "app/engine.h"
#include "os/message_box.h"
#include "os/tls_trust.h"

namespace {

size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Gives up a read under way once the bridge is stopping; curl calls it about
// once a second even while nothing arrives.
int abort_when_stopping(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load(std::memory_order_relaxed) ? 1 : 0;
}

// Changes the platform's state: an approval, a status or a store switch runs
// to its end even while stopping. An order imported but never approved would
// be skipped by every later poll.
bool changes_platform_state(const std::string& target) {
    return target.find("UpdateOrderStatus") != std::string::npos ||
           target.find("ActivateStore") != std::string::npos;
}

std::string without_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// libcurl leaves out a header whose value is empty unless it is written
// "Name;": the line must still go, with nothing after the colon.
std::string header_line(const std::string& line) {
    std::string out = without_line_end(line);
    const std::size_t colon = out.find(':');
    if (colon != std::string::npos && out.find_first_not_of(" \t", colon + 1) == std::string::npos)
        out = out.substr(0, colon) + ";";
    return out;
}

}  // namespace

// libcurl's share object, holding only TLS sessions: a new connection of the
// same engine resumes the last session instead of a full handshake. One
// engine is used by one thread, so the share needs no locks.
struct TlsSessionCache {
    CURLSH* share = curl_share_init();
    TlsSessionCache() {
        if (share)
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~TlsSessionCache() {
        if (share)
            curl_share_cleanup(share);
    }
    TlsSessionCache(const TlsSessionCache&) = delete;
    TlsSessionCache& operator=(const TlsSessionCache&) = delete;
};

int HTTP_ENGINE::HTTP_Connect(CONNECTION_OBJECT& request) {
    const SingleUser::Scope one_thread(exchangeUser);
    strReply.clear();
    httpStatus = 0;
    curlCode = 0;
    transportError.clear();
    // A request with a body is encrypted; with an unusable key it is not sent at all.
    if (!request.strJSONBody.empty() && !platform.aes_key_usable()) {
        transportError = "the envelope key is unusable";
        return 0;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        os::MessageBox(hWindow, "InternetOpenA FAILED", "FAILED InternetOpen", os::kMbOk);
        return 0;
    }
    CURL* h = curl.get();

    // Exactly these request headers besides Host and Content-Length: the
    // accepted type, the content type, then the key. "Expect:" stops curl's
    // 100-continue round trip.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Accept: " + request.Accept_Types).c_str());
    headers = curl_slist_append(headers, header_line(request.CONTENT_TYPE).c_str());
    headers = curl_slist_append(headers, header_line(request.Header_APIKEY).c_str());
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers,
                                                                             &curl_slist_free_all);

    const std::string url = "https://" + request.domain + ":" + std::to_string(request.port) + "/";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, request.target_URL.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.pszAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The order paths go without a leading slash, which an HTTP/2 front end
    // refuses; the platform is spoken to in HTTP/1.1 only.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!platform.API_CA_FILE.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, platform.API_CA_FILE.c_str());
    os::add_system_trust(h);
    if (platform.resume_tls_sessions) {
        if (!tlsSessions)
            tlsSessions = std::make_shared<TlsSessionCache>();
        if (tlsSessions->share)
            curl_easy_setopt(h, CURLOPT_SHARE, tlsSessions->share);
    } else {
        curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, platform.connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, platform.total_timeout_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, platform.stall_timeout_ms / 1000));
    if (!changes_platform_state(request.target_URL)) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abort_when_stopping);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stopRequest);
    }

    if (request.actionVERB == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.strJSONBody.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.strJSONBody.size()));
        if (request.actionVERB != "POST") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.actionVERB.c_str());
        }
    }

    std::string body;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curlCode = static_cast<int>(rc);
    if (rc != CURLE_OK)
        transportError = error_text[0] ? error_text : curl_easy_strerror(rc);

    // Nothing came back, or the server stalled: that is a failed send, and
    // never a half reply that the caller might take for a whole one.
    if (status == 0 || rc == CURLE_OPERATION_TIMEDOUT)
        return 0;
    httpStatus = static_cast<std::uint32_t>(status);
    // A read that broke off keeps what arrived before it.
    strReply = std::move(body);
    if (!strReply.empty())
        return 3;
    return status == 200 ? 1 : 0;
}
