#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"

namespace sim {

struct HttpRequest {
    std::string verb;
    std::string target;  // the request target exactly as sent
    std::string path;    // decoded path, query cut off
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = 0;
};

struct HttpReply {
    int status = 200;
    std::string body;
};

// What the record file keeps of one API request besides the request itself.
struct Outcome {
    std::optional<std::int64_t> keyStore;  // the store whose key was sent
    std::optional<std::string> plain;      // the decrypted body
    std::optional<std::string> decryptError;
    bool injected = false;  // answered by an armed fault, not by the platform
    int status = 0;         // the status sent
    // Served for real, and then a fault's status and body went out instead of
    // the platform's own reply: this was the platform's status.
    std::optional<int> servedStatus;
    std::optional<std::size_t> cut;  // the reply was cut after this many body bytes
    bool tlsResumed = false;         // the connection resumed an earlier TLS session
};

// Armed by the control call /__sim/fault: the next `count` API requests (of
// `route` only, when one is given) wait `stallMs` and then, when `status` is
// set, get that status and body instead of their real reply (and change
// nothing, unless `serve` asks the platform to act first). With `cut` the
// connection is reset partway through the reply body.
struct Fault {
    int count = 0;
    int stallMs = 0;
    int status = 0;
    std::string body;
    std::string route;  // e.g. "Order/UpdateOrderStatus"; empty: every route
    bool serve = false;
    bool cut = false;
    std::optional<std::size_t> cutAt;  // unset: a random byte of the body
};

// The platform's state and its answers. Every call is safe from the server's
// worker threads.
class Platform {
  public:
    Platform(Scenario scenario, std::string aesKey);

    // One request of the platform's API (anything outside /__sim/).
    HttpReply serve(const HttpRequest& req, Outcome& out);

    // The test controls under /__sim/.
    HttpReply control(const HttpRequest& req);
    static bool is_control(const std::string& path);

    // A new pending order (the demo's arrivals); false when its id is taken.
    bool add_order(Order order);
    // A copy of the current state, for saving it.
    Scenario snapshot();

    // The fault for this API request (its path), when one is armed for it.
    std::optional<Fault> take_fault(const std::string& path);

    // Where a cut fault cuts a reply body of `length` bytes: in [0, length),
    // 0 for an empty body.
    std::size_t cut_point(const Fault& fault, std::size_t length);
    void seed_cuts(std::uint32_t seed);

    // The alternate certificate, when the service was given one: new TLS
    // handshakes present it while it is switched on. Read by the handshake
    // callbacks, hence no lock.
    void offer_alternate_certificate() { alternateOffered_ = true; }
    bool alternate_certificate() const { return alternate_.load(); }

    // Waits out a stall; returns early when the service shuts down or a
    // test releases the stalls under way (control "release").
    void stall(int ms);
    void shut_down();

  private:
    Store* store_by_key(const HttpRequest& req);
    Order* find_order(std::int64_t storeId, std::int64_t orderId);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    long releases_ = 0;  // stalls begun before a release end with it
    const Scenario initial_;
    Scenario state_;
    Fault fault_;
    const std::string aesKey_;
    std::mt19937 cutRandom_{std::random_device{}()};
    bool alternateOffered_ = false;
    std::atomic<bool> alternate_{false};
};

// The route of a path: the leading '/' does not count, as the bridge sends
// some paths with it and some without.
std::string route_of(const std::string& path);

}  // namespace sim
