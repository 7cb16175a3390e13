// Several workstations on one POS database: copies of the real program,
// each reaching the database through a loopback relay that can be cut, the
// holder of the lease killed or cut off while orders arrive.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "report.h"
#include "support/bridge_process.h"
#include "support/test_db.h"
#include "world.h"

namespace faults {

namespace {

// A loopback relay between one program and the database server that can go
// silent: while cut it neither reads nor writes nor accepts, as a pulled
// network cable would, and the connections it holds stay open on both sides.
class CuttableLink {
  public:
    explicit CuttableLink(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("the relay cannot listen");
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~CuttableLink() {
        stop_ = true;
        {
            std::lock_guard lock(mutex_);
            for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();  // no thread is added after this
        for (std::thread& t : threads_) t.join();
        for (int fd : sockets_) ::close(fd);
        ::close(listen_);
    }
    int port() const { return port_; }
    void cut(bool on) { cut_ = on; }

  private:
    // Each connection gets a thread per direction, so a side that is slow
    // to read holds up nothing but its own direction.
    void accept_loop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (cut_ || ::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) {
                if (cut_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            std::lock_guard lock(mutex_);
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
    // The second direction to end closes the pair (the suite restarts
    // programs often: their dead connections must not pile up).
    void release(int client, int server, std::atomic<int>& ended) {
        if (++ended < 2)
            return;
        std::lock_guard lock(mutex_);
        if (stop_)
            return;  // the destructor closes what is left
        std::erase(sockets_, client);
        std::erase(sockets_, server);
        ::close(client);
        ::close(server);
    }
    void pass(int from, int to) {
        char buf[65536];
        while (!stop_) {
            if (cut_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(from, buf, sizeof buf);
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

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false}, cut_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::thread acceptor_;
    std::vector<std::thread> threads_;  // added by the acceptor only
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(std::ceil(p * v.size())) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Two (three with --long) copies of the real program on one POS database, one
// service and one print queue, each under a name and workstation of its own,
// each reaching the database through a link of its own. Orders come at 30 a
// minute; the copy holding the lease is killed with SIGKILL now and then (and,
// in the long form, once cut from the database for 30 s) and started again.
}  // namespace

int run_workstations(int scale, const std::string& traceBase) {
    World w(traceBase);
    const int copies = scale > 1 ? 3 : 2;
    const int orders = 15 * scale;  // one every 2 s
    const int kills = scale > 1 ? 10 : 2;
    const bool cutOnce = scale > 1;
    const int dbPort = testdb::server().port;
    std::vector<std::unique_ptr<CuttableLink>> links;
    std::vector<std::unique_ptr<testbridge::BridgeProcess>> bridges(copies);
    std::vector<std::string> outputs(copies);
    const auto name = [](int i) { return "ws" + std::to_string(i + 1); };
    const auto start = [&](int i) {
        std::filesystem::create_directories(traceBase + "/" + name(i));
        auto env = testbridge::test_environment(traceBase + "/" + name(i));
        env.merge(w.sim.bridge_environment());
        env["PELMORA_WORKSTATION"] = name(i);
        env["PELMORA_DB_PORT"] = std::to_string(links[i]->port());
        if (bridges[i])
            outputs[i] += bridges[i]->output();
        bridges[i] = std::make_unique<testbridge::BridgeProcess>(
            PELMORAVELNAR_EXE, env, "pelmoravelnar-" + name(i) + "-" + std::to_string(::getpid()));
        return bridges[i]->started();
    };
    for (int i = 0; i < copies; ++i) {
        links.push_back(std::make_unique<CuttableLink>(dbPort));
        if (!start(i))
            throw std::runtime_error("copy " + name(i) + " did not start");
    }
    for (int i = 0; i < copies; ++i)
        if (!bridges[i]->wait_for_output("board up after", std::chrono::seconds(90)))
            throw std::runtime_error("copy " + name(i) + " did not come up");

    // Who holds the lease, as the server says (-1 nobody).
    const auto holder = [&] {
        const auto rows = testdb::column(
            "oturum",
            "SELECT workstation FROM z_velnar_lease WHERE IS_USED_LOCK(lockName) IS NOT NULL");
        for (int i = 0; i < copies && !rows.empty(); ++i)
            if (rows[0] == name(i))
                return i;
        return -1;
    };
    const auto imported = [] {
        return std::stoi(testdb::column("oturum", "SELECT COUNT(*) FROM z_velnar_outbox").at(0));
    };
    using Clock = std::chrono::steady_clock;
    const auto seconds_since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    for (int i = 0; i < 600 && holder() < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::mt19937 random(std::random_device{}());
    // The moments of the faults, in orders offered: spread out, at random.
    std::vector<int> faultAt;
    for (int k = 0; k < kills + cutOnce; ++k)
        faultAt.push_back((k + 1) * orders / (kills + cutOnce + 1) +
                          std::uniform_int_distribution<int>(-1, 1)(random));
    const int cutIndex = cutOnce ? (kills + 1) / 2 : -1;

    std::vector<double> toLease, toOrder;
    std::int64_t next = 66000000;
    auto nextOffer = Clock::now();
    // Offers due orders, and keeps the open ones few as in the soak.
    const auto keep_offering = [&] {
        if (Clock::now() < nextOffer || static_cast<int>(w.offered.size()) >= orders)
            return;
        w.offer(next++);
        if (w.offered.size() > 20)
            w.sim.set_order_status(w.offered[w.offered.size() - 21], "Delivered");
        nextOffer += std::chrono::seconds(2);
    };
    std::size_t fault = 0;
    while (static_cast<int>(w.offered.size()) < orders) {
        keep_offering();
        if (fault < faultAt.size() && static_cast<int>(w.offered.size()) >= faultAt[fault]) {
            const int h = holder();
            if (h >= 0) {
                const bool cut = static_cast<int>(fault) == cutIndex;
                const int before = imported();
                const auto t0 = Clock::now();
                if (cut)
                    links[h]->cut(true);
                else
                    ::kill(bridges[h]->pid(), SIGKILL);
                ++w.faults;
                // Until another copy holds the lease and has taken an order
                // (a generous bound), orders still coming meanwhile.
                double lease = -1, order = -1;
                while (seconds_since(t0) < 90 && order < 0) {
                    keep_offering();
                    const int now = holder();
                    if (lease < 0 && now >= 0 && now != h)
                        lease = seconds_since(t0);
                    if (lease >= 0 && imported() > before)
                        order = seconds_since(t0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                std::printf(
                    "workstations: %s %s: lease taken after %.1f s, next order after %.1f s\n",
                    cut ? "cut" : "killed", name(h).c_str(), lease, order);
                std::fflush(stdout);
                toLease.push_back(lease < 0 ? 90 : lease);
                toOrder.push_back(order < 0 ? 90 : order);
                if (cut) {
                    while (seconds_since(t0) < 30) {
                        keep_offering();
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    links[h]->cut(false);
                } else {
                    bridges[h]->wait_exit(std::chrono::seconds(10));
                    start(h);
                }
                ++fault;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The last orders, the waiting tickets (a ticket whose printer died with
    // its bridge waits for its claim to go stale) and approvals.
    for (int i = 0; i < 4 * 150; ++i) {
        const Counts c = count(w);
        if (c.imported == c.offered && c.neverApproved == 0 && tickets_waiting() == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    bool stopped = true;
    int boxes = 0;
    for (int i = 0; i < copies; ++i) {
        stopped = bridges[i]->stop(std::chrono::seconds(60)) == 0 && stopped;
        outputs[i] += bridges[i]->output();
        std::istringstream lines(outputs[i]);
        for (std::string line; std::getline(lines, line);) boxes += !line.empty() && line[0] == '[';
        std::fprintf(stderr, "workstations: %s's output:\n%s\n", name(i).c_str(),
                     outputs[i].c_str());
    }
    Counts c = outcome(w, stopped);
    print_row(copies == 2 ? "two workstations, holder killed" : "three workstations, holder killed",
              c);
    std::printf(
        "workstations: %d copies, %d orders at 30/min, %d faults (%d kill -9%s); holder gone to "
        "lease taken p50 %.1f s p95 %.1f s, to next order taken p50 %.1f s p95 %.1f s; %d "
        "message boxes\n",
        copies, orders, w.faults, kills, cutOnce ? ", one 30 s cut" : "", percentile(toLease, 0.5),
        percentile(toLease, 0.95), percentile(toOrder, 0.5), percentile(toOrder, 0.95), boxes);
    return c.ok() && boxes == 0 && w.faults == kills + cutOnce && percentile(toOrder, 0.95) <= 10
               ? 0
               : 1;
}

}  // namespace faults
