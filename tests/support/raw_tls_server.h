#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A bare TLS server on a loopback port that keeps the exact bytes of every
// request it receives and answers each with a fixed HTTP/1.1 reply. It can
// offer HTTP/2 by ALPN, the way a modern front end does, to see what a client
// then speaks. For byte-level checks the substitute service cannot make (it
// parses requests before recording them).
namespace testtls {

class RawTlsServer {
  public:
    struct Options {
        bool offerHttp2 = false;  // ALPN: prefer "h2" when the client offers it
    };
    explicit RawTlsServer(Options options);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    int port() const { return port_; }
    const std::string& caFile() const;

    struct Exchange {
        std::string alpn;      // protocol agreed by ALPN, empty when none
        std::string request;   // head and body as received
        bool resumed = false;  // the client resumed an earlier TLS session
    };
    std::vector<Exchange> exchanges() const;

  private:
    void serve();

    Options options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Exchange> exchanges_;
    std::thread thread_;
};

}  // namespace testtls
