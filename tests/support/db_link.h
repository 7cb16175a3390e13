#pragma once

// What tests of several workstations share: a way to cut one of them off the
// database as a pulled network cable would, and the server's own word on who
// holds the lease.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testdb {

// A loopback relay between one program and the database server that can go
// silent: while cut it neither reads nor writes nor accepts, as a pulled
// network cable would, and the connections it holds stay open on both sides.
class CuttableLink {
  public:
    // Listens on loopback port `listenPort`, or on a free one when 0.
    explicit CuttableLink(int serverPort, int listenPort = 0);
    ~CuttableLink();
    CuttableLink(const CuttableLink&) = delete;
    CuttableLink& operator=(const CuttableLink&) = delete;

    int port() const { return port_; }
    void cut(bool on);

  private:
    void accept_loop();
    void release(int client, int server, std::atomic<int>& ended);
    void pass(int from, int to);
    // Waits while the link is cut; whether the relay goes on (false once it stops).
    bool wait_connected();

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    // Every thread blocks in poll() on its socket alone: the destructor's
    // shutdown() wakes it, and a thread that finds the link cut when its
    // socket wakes it waits on `changed_` before it reads or accepts.
    bool stop_ = false, cut_ = false;  // under mutex_
    std::condition_variable changed_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::thread acceptor_;
    std::vector<std::thread> threads_;  // added by the acceptor only
};

// The workstation holding lock `lockName` as the server says: the lease row
// of a lock that is taken now; nothing when the lock is free, or when no
// bridge has made the lease table yet.
std::optional<std::string> lease_holder(const std::string& lockName = "pelmoravelnar.orders");

}  // namespace testdb
