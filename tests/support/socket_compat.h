#pragma once

// The few socket calls the test relays and servers make, on Linux and on
// Windows (Winsock, under Wine): sockets close and read with their own calls
// there, and the rest differs in names only.
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

// A SOCKET is wider than the int the shared code keeps; Windows' values fit.
#pragma GCC diagnostic ignored "-Wnarrowing"

namespace testnet {
// Winsock is ready before the first socket of a test program.
inline const bool kSocketsReady = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
}  // namespace testnet

#ifndef SOCK_CLOEXEC
#define SOCK_CLOEXEC 0  // sockets are not inherited unless asked
#endif
#define MSG_NOSIGNAL 0
#define SHUT_RD SD_RECEIVE
#define SHUT_WR SD_SEND
#define SHUT_RDWR SD_BOTH

inline int poll(pollfd* fds, unsigned long n, int timeoutMs) {
    return WSAPoll(fds, n, timeoutMs);
}
inline int accept4(int fd, sockaddr* address, int* length, int) {
    return static_cast<int>(::accept(static_cast<SOCKET>(fd), address, length));
}

namespace testnet {
inline int close_socket(int fd) {
    return ::closesocket(static_cast<SOCKET>(fd));
}
inline long read_socket(int fd, char* buf, std::size_t n) {
    return ::recv(static_cast<SOCKET>(fd), buf, static_cast<int>(n), 0);
}
}  // namespace testnet

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace testnet {
inline int close_socket(int fd) {
    return ::close(fd);
}
inline long read_socket(int fd, char* buf, std::size_t n) {
    return ::read(fd, buf, n);
}
}  // namespace testnet

#endif
