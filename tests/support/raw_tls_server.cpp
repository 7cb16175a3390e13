/*
 * Runs a TLS server on a background thread that serves one loopback connection at a time. For each
 * connection it records the negotiated ALPN protocol, whether the session was resumed and the raw
 * request bytes, and it answers non-HTTP/2 clients with a fixed empty-JSON reply. The constructor
 * binds a system-chosen port and starts the thread; the destructor sets the stop flag, shuts the
 * listening socket and joins. Recorded exchanges sit in a vector under a mutex, and exchanges()
 * returns a copy, so tests can read while the thread keeps appending.
 */
#include "support/raw_tls_server.h"

#include "support/socket_compat.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "support/sim_server.h"

namespace testtls {

namespace {

// ALPN wire format: each protocol name follows its length byte, so "h2" takes the first 3 bytes
// and "http/1.1" the remaining 9.
constexpr unsigned char kOffer[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

int select_protocol(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                    unsigned inlen, void* arg) {
    const bool http2 = *static_cast<bool*>(arg);
    unsigned char* chosen = nullptr;
    // Without HTTP/2 the list starts past the 3-byte "h2" entry, so only "http/1.1" can be chosen.
    const unsigned char* offer = http2 ? kOffer : kOffer + 3;
    const unsigned offer_len = http2 ? sizeof kOffer : sizeof kOffer - 3;
    // SSL_select_next_proto picks the first protocol of the server's list that the client also
    // offers; with no overlap the extension goes unacknowledged and the handshake continues
    // without ALPN.
    if (SSL_select_next_proto(&chosen, outlen, offer, offer_len, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

// Reads one request: the head up to its blank line, then Content-Length bytes.
std::string read_request(SSL* ssl) {
    std::string data;
    char buf[4096];
    // npos means the end of the head has not been seen yet, so the total size to wait for is still
    // unknown.
    std::size_t want = std::string::npos;
    for (;;) {
        if (want == std::string::npos) {
            const std::size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                // Only these two spellings of the header name are looked for; a match after the
                // head's end is ignored because it lies in the body, and a later match overrides
                // an earlier one.
                for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
                    const std::size_t at = data.find(name);
                    if (at != std::string::npos && at < end)
                        length = std::stoul(data.substr(at + std::strlen(name)));
                }
                // Example: a blank line found at offset 100 with Content-Length: 5 gives want =
                // 100 + 4 + 5 = 109 bytes.
                want = end + 4 + length;
            }
        }
        // An HTTP/2 client opens with its preface and waits for ours.
        if (want != std::string::npos ? data.size() >= want
                                      : data.rfind("PRI * HTTP/2.0", 0) == 0 && data.size() >= 24)
            return data;
        // A failed read, or one that hits the receive timeout set in serve, ends the request with
        // whatever has arrived.
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            return data;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

RawTlsServer::RawTlsServer(Options options) : options_(options) {
    // SOCK_CLOEXEC keeps the listening socket out of any child process started while the server
    // runs.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The zeroed address leaves port 0, so the system picks a free port, which getsockname reads
    // back below.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("raw TLS server: no loopback port");
    port_ = ntohs(addr.sin_port);
    // The thread starts last, after listenFd_ and port_ are set, because serve uses them.
    thread_ = std::thread([this] { serve(); });
}

RawTlsServer::~RawTlsServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    // The descriptor is closed only after the join, so the serving thread never polls a closed
    // socket.
    testnet::close_socket(listenFd_);
}

const std::string& RawTlsServer::caFile() const {
    return testsim::certificates().caFile;
}

std::vector<RawTlsServer::Exchange> RawTlsServer::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

void RawTlsServer::serve() {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                          &SSL_CTX_free);
    const auto& certs = testsim::certificates();
    SSL_CTX_use_certificate_chain_file(ctx.get(), certs.serverCert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx.get(), certs.serverKey.c_str(), SSL_FILETYPE_PEM);
    // The callback gets a pointer into this object, which outlives the thread because the
    // destructor joins it first.
    SSL_CTX_set_alpn_select_cb(ctx.get(), &select_protocol, &options_.offerHttp2);

    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms timeout lets the loop notice stopping_ within that time even when no client
        // connects.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
#ifdef _WIN32
        const DWORD tv = 5000;
#else
        timeval tv{5, 0};
#endif
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&tv), sizeof tv);
        // Connections are served one after another on this thread; the five-second receive timeout
        // set just above keeps a silent client from holding it indefinitely.
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) == 1) {
            Exchange ex;
            const unsigned char* proto = nullptr;
            unsigned proto_len = 0;
            SSL_get0_alpn_selected(ssl.get(), &proto, &proto_len);
            ex.alpn.assign(reinterpret_cast<const char*>(proto), proto_len);
            // Resumption is recorded so a test can check whether a client reused its TLS session
            // on a later connection.
            ex.resumed = SSL_session_reused(ssl.get()) == 1;
            // The exchange is stored before any reply is written, so a test that has seen the
            // reply also finds the request in exchanges().
            ex.request = read_request(ssl.get());
            {
                std::lock_guard lock(mutex_);
                exchanges_.push_back(ex);
            }
            // An HTTP/2 client gets no reply, because the server writes no HTTP/2 frames; only its
            // preface is recorded before the connection closes.
            if (ex.alpn != "h2") {
                const std::string reply =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    "2\r\nConnection: close\r\n\r\n{}";
                SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size()));
            }
            SSL_shutdown(ssl.get());
        }
        // A failed handshake leaves no exchange. The socket is closed here in every case, since
        // freeing the SSL object at the end of the iteration does not close a descriptor given by
        // SSL_set_fd.
        testnet::close_socket(fd);
    }
}

}  // namespace testtls
