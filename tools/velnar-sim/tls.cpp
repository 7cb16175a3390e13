#include "tls.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform.h"

namespace sim {

namespace {

struct Alternate {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    STACK_OF(X509) * chain = nullptr;  // the certificates after the first in its file
};

// One server per process; both live until it exits.
Platform* thePlatform = nullptr;
Alternate alternate;

// The server library runs each connection, its handshake and then its
// requests, on one worker thread: the last handshake on a thread is that of
// the connection its requests come on.
struct Connection {
    const SSL* ssl = nullptr;
    int fd = -1;
};
thread_local Connection current;

// Whether a handshake presents the alternate is settled at its first hello
// and kept with the connection (SSL ex_data): null until then.
int certificateIndex = -1;
const char kMain = 'm';
const char kAlternate = 'a';

bool uses_alternate(const SSL* ssl) {
    return SSL_get_ex_data(ssl, certificateIndex) == &kAlternate;
}

// Sessions made under one certificate must not be resumed under the other:
// a resumed handshake sends no certificate, and the client would never see
// the change. A session's id context must match the connection's to resume.
constexpr unsigned char kAlternateContext[] = "velnar-sim alternate certificate";

int on_client_hello(SSL* ssl, int* alert, void*) {
    if (SSL_get_ex_data(ssl, certificateIndex))
        return SSL_CLIENT_HELLO_SUCCESS;  // the second hello after a retry request
    current = {ssl, SSL_get_fd(ssl)};
    const bool useAlternate = alternate.cert && thePlatform->alternate_certificate();
    SSL_set_ex_data(ssl, certificateIndex, const_cast<char*>(useAlternate ? &kAlternate : &kMain));
    if (useAlternate &&
        SSL_set_session_id_context(ssl, kAlternateContext, sizeof kAlternateContext - 1) != 1) {
        *alert = SSL_AD_INTERNAL_ERROR;
        return SSL_CLIENT_HELLO_ERROR;
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

int choose_certificate(SSL* ssl, void*) {
    if (!uses_alternate(ssl))
        return 1;  // the context's own certificate
    return SSL_use_cert_and_key(ssl, alternate.cert, alternate.key, alternate.chain, 1);
}

bool made_under_alternate(const SSL_SESSION* session) {
    unsigned int length = 0;
    const unsigned char* context = SSL_SESSION_get0_id_context(session, &length);
    return length == sizeof kAlternateContext - 1 &&
           std::memcmp(context, kAlternateContext, length) == 0;
}

// Tickets are the other way back into a session, and the id context alone
// still let one from before through under the alternate: no ticket is
// honoured while it is on, nor one from that time after it (a fresh ticket
// follows the full handshake).
SSL_TICKET_RETURN on_ticket(SSL* ssl, SSL_SESSION* session, const unsigned char*, size_t,
                            SSL_TICKET_STATUS status, void*) {
    const bool refuse = uses_alternate(ssl) || (session && made_under_alternate(session));
    switch (status) {
        case SSL_TICKET_SUCCESS:
            return refuse ? SSL_TICKET_RETURN_IGNORE_RENEW : SSL_TICKET_RETURN_USE;
        case SSL_TICKET_SUCCESS_RENEW:
            return refuse ? SSL_TICKET_RETURN_IGNORE_RENEW : SSL_TICKET_RETURN_USE_RENEW;
        case SSL_TICKET_EMPTY:
        case SSL_TICKET_NO_DECRYPT:
            return SSL_TICKET_RETURN_IGNORE_RENEW;
        default:
            return SSL_TICKET_RETURN_ABORT;
    }
}

bool load_alternate(const std::string& certFile, const std::string& keyFile, std::string& problem) {
    using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
    Bio certs(BIO_new_file(certFile.c_str(), "r"), &BIO_free);
    if (certs)
        alternate.cert = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr);
    if (!alternate.cert) {
        problem = "cannot load the alternate certificate " + certFile;
        return false;
    }
    alternate.chain = sk_X509_new_null();
    while (X509* next = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr))
        sk_X509_push(alternate.chain, next);
    ERR_clear_error();  // the end of the file, reported as an error
    Bio key(BIO_new_file(keyFile.c_str(), "r"), &BIO_free);
    if (key)
        alternate.key = PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr);
    if (!alternate.key || X509_check_private_key(alternate.cert, alternate.key) != 1) {
        problem = "cannot load the alternate key " + keyFile + ", or it is not the certificate's";
        return false;
    }
    return true;
}

// The descriptor of this thread's connection, when its peer is `remotePort`.
int connection_fd(int remotePort) {
    if (!current.ssl || current.fd < 0)
        return -1;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(current.fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return -1;
    int port = -1;
    if (peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return port == remotePort ? current.fd : -1;
}

}  // namespace

bool install_tls_hooks(ssl_ctx_st* ctx, Platform& platform, const std::string& altCert,
                       const std::string& altKey, std::string& problem) {
    thePlatform = &platform;
    certificateIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (certificateIndex < 0) {
        problem = "cannot set up the TLS hooks";
        return false;
    }
    SSL_CTX_set_client_hello_cb(ctx, &on_client_hello, nullptr);
    if (altCert.empty())
        return true;
    if (!load_alternate(altCert, altKey, problem))
        return false;
    SSL_CTX_set_cert_cb(ctx, &choose_certificate, nullptr);
    SSL_CTX_set_session_ticket_cb(ctx, nullptr, &on_ticket, nullptr);
    platform.offer_alternate_certificate();
    return true;
}

bool connection_resumed(int remotePort) {
    return connection_fd(remotePort) >= 0 && SSL_session_reused(current.ssl) == 1;
}

bool reset_connection(int remotePort) {
    const int fd = connection_fd(remotePort);
    if (fd < 0)
        return false;
    // A reset drops what the peer has not acknowledged yet; on loopback that
    // takes a moment, longer only on a very busy machine (bounded: a minute).
    for (int i = 0; i < 60 * 1000; ++i) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0)
            break;
        ::usleep(1000);
    }
    // Dissolving a TCP socket's association sends a reset at once, and
    // unlike close() leaves the descriptor with its owner.
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    return ::connect(fd, &unspec, sizeof unspec) == 0;
}

}  // namespace sim
