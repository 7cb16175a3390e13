#include "support/db_link.h"

#include "support/socket_compat.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "support/test_db.h"

namespace testdb {

CuttableLink::CuttableLink(int serverPort, int listenPort) : serverPort_(serverPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listen_ >= 0)
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
                     sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(listenPort));
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

CuttableLink::~CuttableLink() {
#ifdef _WIN32
    // Winsock's poll wakes for a closed socket, not for one shut down: the
    // sockets are closed here, and the threads touch them no more once they
    // see the stop.
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (int fd : sockets_) testnet::close_socket(fd);
        sockets_.clear();
    }
    changed_.notify_all();
    testnet::close_socket(listen_);
    acceptor_.join();
    for (std::thread& t : threads_) t.join();
#else
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listen_, SHUT_RDWR);
    acceptor_.join();  // no thread is added after this
    for (std::thread& t : threads_) t.join();
    for (int fd : sockets_) testnet::close_socket(fd);
    testnet::close_socket(listen_);
#endif
}

void CuttableLink::cut(bool on) {
    {
        std::lock_guard lock(mutex_);
        cut_ = on;
    }
    changed_.notify_all();
}

bool CuttableLink::wait_connected() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || !cut_; });
    return !stop_;
}

// Each connection gets a thread per direction, so a side that is slow to
// read holds up nothing but its own direction.
void CuttableLink::accept_loop() {
    for (;;) {
        // Woken by a connection, or by the destructor's shutdown.
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            return;
        // A cut link accepts nothing: the connection waits in the backlog.
        if (!wait_connected())
            return;
        if (!(p.revents & POLLIN))
            continue;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            testnet::close_socket(client);
            if (server >= 0)
                testnet::close_socket(server);
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stop_) {
            testnet::close_socket(client);
            testnet::close_socket(server);
            return;
        }
        sockets_.push_back(client);
        sockets_.push_back(server);
        auto ended = std::make_shared<std::atomic<int>>(0);
        threads_.emplace_back([this, client, server, ended] {
            pass(client, server);
            release(client, server, *ended);
        });
        threads_.emplace_back([this, client, server, ended] {
            pass(server, client);
            release(client, server, *ended);
        });
    }
}

// The second direction to end closes the pair (the fault suite restarts
// programs often: their dead connections must not pile up).
void CuttableLink::release(int client, int server, std::atomic<int>& ended) {
    if (++ended < 2)
        return;
    std::lock_guard lock(mutex_);
    if (stop_)
        return;  // the destructor closes what is left
    std::erase(sockets_, client);
    std::erase(sockets_, server);
    testnet::close_socket(client);
    testnet::close_socket(server);
}

void CuttableLink::pass(int from, int to) {
    char buf[65536];
    for (;;) {
        // Woken by data, the peer's close, or the destructor's shutdown.
        pollfd p{from, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        // A cut link leaves what came unread, as a pulled cable would.
        if (!wait_connected())
            return;
        const ssize_t n = testnet::read_socket(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t m = ::send(to, buf + sent, n - sent, MSG_NOSIGNAL);
            if (m <= 0) {
                ::shutdown(from, SHUT_RD);
                return;
            }
            sent += m;
        }
    }
    ::shutdown(to, SHUT_WR);
}

std::optional<std::string> lease_holder(const std::string& lockName) {
    // The bridges make the table when their lease keeper first connects,
    // which may come after the question.
    if (column("information_schema",
               "SELECT COUNT(*) FROM TABLES WHERE TABLE_SCHEMA='oturum' AND "
               "TABLE_NAME='z_velnar_lease'")
            .at(0) == "0")
        return std::nullopt;
    const auto rows = column("oturum", "SELECT workstation FROM z_velnar_lease WHERE lockName='" +
                                           lockName + "' AND IS_USED_LOCK(lockName) IS NOT NULL");
    if (rows.empty())
        return std::nullopt;
    return rows[0];
}

}  // namespace testdb
