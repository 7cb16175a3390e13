#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/install_settings.h"
#include "platform/connection_object.h"
#include "support/test_env.h"

// Runs the substitute platform service (velnar-sim) for one test: a fresh
// process on a free loopback port, with a throwaway certificate, a generated
// AES key and a record file of every request it received.
namespace testsim {

// The certificate set of this test program, made once by scripts/sim-cert.sh.
struct Certificates {
    std::string caFile;      // trust this one (API_CA_FILE)
    std::string serverCert;  // for localhost, 127.0.0.1 and ::1
    std::string serverKey;
    std::string wrongCert;  // same CA, another name only
    std::string wrongKey;
};
const Certificates& certificates();

// One line of the record file: a request to the platform's API as it arrived.
struct RecordedRequest {
    long seq = 0;
    std::string verb;
    std::string target;  // exactly as sent, leading slash or not
    std::string path;
    std::string version;
    int remotePort = 0;  // a new port means a new connection
    // Sorted by name (the server keeps no arrival order); the XApiKey value
    // is masked as "********": keyStore says whose key it was.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                      // exact bytes
    std::optional<std::int64_t> keyStore;  // the store whose key came, if any
    std::optional<std::string> plain;      // the decrypted body
    std::optional<std::string> decryptError;
    bool injected = false;  // answered by a fault set up by the test; the platform did not act
    int status = 0;         // the status sent
    // The platform acted, and then a fault's status and body went out
    // instead: the status its own reply had (fail_next with serveFirst).
    std::optional<int> servedStatus;
    // The connection was reset after this many bytes of the reply body (cut_next).
    std::optional<long> cut;
    bool tlsResumed = false;  // the connection resumed an earlier TLS session

    // The status of the platform's own handling; 0 when it did not act.
    int platformStatus() const { return injected ? 0 : servedStatus.value_or(status); }

    // Values of a header, name compared without regard to case.
    std::vector<std::string> header(const std::string& name) const;
};

// The outer bound of a raw exchange with the service: a busy machine never
// reaches it, a hung service does.
inline constexpr long kRequestLimitMs = 2 * 60 * 1000;

struct Reply {
    long status = 0;  // 0 when nothing came back
    std::string body;
    int curlCode = 0;  // CURLcode of the exchange
};

class SimServer {
  public:
    // The service always holds the other certificate of the pair as its
    // alternate (see use_alternate_certificate).
    struct Options {
        bool wrongNameCertificate = false;        // serve the certificate of another name
        std::vector<std::string> extraArgs = {};  // more options for velnar-sim
    };

    // The scenario as JSON text; scenario_file() reads one from disk.
    explicit SimServer(const std::string& scenarioJson);
    SimServer(const std::string& scenarioJson, Options options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    static std::string scenario_file(const std::filesystem::path& path);
    static std::string sample_scenario();  // tools/velnar-sim/scenarios/sample.json

    const std::string& host() const { return host_; }          // "127.0.0.1"
    const std::string& hostName() const { return hostName_; }  // "localhost", on the certificate
    int port() const { return port_; }
    pid_t pid() const { return pid_; }  // the service's process
    std::string url() const;            // https://localhost:<port>
    const std::string& caFile() const;
    const std::string& aesKey() const { return aesKey_; }  // 32 letters and digits
    std::string apiKey(std::int64_t storeId) const;
    // The POS rows of the sample scenario's two stores (700001 and 700002,
    // with this service's keys) and their city: SQL for testdb::exec.
    std::string sample_stores_sql() const;

    // What an engine needs to reach this service, and the same as the
    // environment of the real program.
    PlatformSettings platform_settings() const;
    // The test database's settings with this service as the platform and
    // traces under `traceBase`: what an engine under test is built from.
    os::InstallSettings install_settings(const std::string& traceBase) const;
    std::map<std::string, std::string> bridge_environment() const;

    std::vector<RecordedRequest> requests() const;
    std::filesystem::path recordFile() const { return dir_.path() / "record.jsonl"; }

    // The test controls.
    void add_order(std::int64_t storeId, const std::string& orderJson,
                   const std::string& status = "");
    // An order text of any bytes (invalid UTF-8 too), with its id beside it.
    void add_order_bytes(std::int64_t storeId, std::int64_t orderId, const std::string& bytes);
    void set_order_status(std::int64_t orderId, const std::string& status);
    // Without a body the service answers with its own short JSON error. With
    // a route (such as "Order/UpdateOrderStatus") only its requests count.
    // The platform changes nothing, unless `serveFirst`: then it acts as on
    // any request and the status and body go out instead of its reply.
    void fail_next(int count, int status, const std::optional<std::string>& body = std::nullopt,
                   const std::string& route = "", bool serveFirst = false);
    // A 2xx (or any) reply the platform did not act on: `body` sent `repeat`
    // times over, and cut after `cutAt` bytes of it when given.
    void answer_next_without_acting(int count, int status, const std::string& body,
                                    const std::string& route, long repeat = 1,
                                    std::optional<long> cutAt = std::nullopt);
    void stall_next(int count, int milliseconds, const std::string& route = "");
    // Stalled replies under way go out now (stall long, release when ready).
    void release_stalls();
    // The platform acts, and the connection is reset after `atByte` bytes of
    // the reply body (cut to the body's last byte), or after a random byte.
    void cut_next(int count, const std::string& route = "",
                  std::optional<long> atByte = std::nullopt);
    // New TLS handshakes present the certificate of another name (the right
    // one with Options::wrongNameCertificate), and resume no earlier session.
    void use_alternate_certificate(bool on);
    void reset();
    // Waits until the last fault set up was taken, up to `limit`; throws
    // with a clear message when it was not.
    void wait_fault_taken(std::chrono::milliseconds limit = std::chrono::minutes(3)) const;
    // Waits until the service holds `atLeast` orders (the demo's arrivals
    // add them), up to `limit`; the number it holds.
    std::size_t wait_orders(std::size_t atLeast,
                            std::chrono::milliseconds limit = std::chrono::minutes(3)) const;
    std::string state() const;  // JSON: stores' active flags, orders' statuses

    // A raw exchange with the service, for tests of the service itself, on a
    // new connection. `curlShare` (a CURLSH*) lends it shared TLS sessions;
    // without `checkName` only the chain is verified, not the name. The
    // default time-out is an outer bound that a busy machine never reaches.
    Reply request(const std::string& verb, const std::string& target,
                  const std::vector<std::string>& headerLines, const std::string& body,
                  long timeoutMs = kRequestLimitMs, void* curlShare = nullptr,
                  bool checkName = true) const;

  private:
    void control(const std::string& verb, const std::string& what, const std::string& body) const;
    std::string controlReply(const std::string& verb, const std::string& what,
                             const std::string& body) const;
    void stop();

    testenv::TempDir dir_;
    std::string scenario_;
    std::string aesKey_;
    std::string host_ = "127.0.0.1";
    std::string hostName_ = "localhost";
    int port_ = 0;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
};

}  // namespace testsim
