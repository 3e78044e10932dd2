#include "engine/station/loopback_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace engine {
namespace {

// What is carried in one go, each way.
constexpr size_t kChunk = 64 * 1024;

int listenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // The port stays 0, so bind lets the system pick a free one, and getsockname then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(fd, 1) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Waits for `fd` to be ready for `events`, or for either signal; false when a
// signal came first.
bool waitFor(int fd, short events, const AbortSignal& a, const AbortSignal& b) {
    for (;;) {
        if (a.raised() || b.raised()) {
            return false;
        }
        // Without descriptors for both signals, poll covers only `fd` and wakes every 50 ms, so
        // that raised() is asked again at the top of the loop.
        pollfd p[3] = {{fd, events, 0}, {a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
        const bool withFds = a.fd() >= 0 && b.fd() >= 0;
        const int rc = ::poll(p, withFds ? 3 : 1, withFds ? -1 : 50);
        if (rc > 0 && p[0].revents != 0) {
            return true;
        }
        if (rc < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Sends all of `data` on the non-blocking `fd`; false when it failed or a
// signal came.
bool sendAll(int fd, const uint8_t* data, size_t size, const AbortSignal& a, const AbortSignal& b) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket's buffer is full: waits for room, then sends the rest from where the last
            // send stopped.
            if (!waitFor(fd, POLLOUT, a, b)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

LoopbackRelay::LoopbackRelay(TcpConnection station, const AbortSignal& abort)
    : station_(std::move(station)), abort_(abort) {
    listener_ = listenOnLoopback(&port_);
    // With no listener there is no thread, and port() stays 0.
    if (listener_ >= 0) {
        thread_ = std::thread([this] { run(); });
    }
}

LoopbackRelay::~LoopbackRelay() {
    stop_.raise();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

void LoopbackRelay::run() {
    if (!waitFor(listener_, POLLIN, stop_, abort_)) {
        return;
    }
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // One reader only: nobody else may come in later.
    ::close(listener_);
    // Tells the destructor that the listener is already closed, so the same descriptor number
    // isn't closed twice.
    listener_ = -1;
    if (client < 0) {
        return;
    }
    carry(client);
    ::close(client);
    station_.close();
}

void LoopbackRelay::carry(int client) {
    const int station = station_.fd();
    uint8_t buffer[kChunk];
    for (;;) {
        if (stop_.raised() || abort_.raised()) {
            return;
        }
        pollfd p[4] = {{client, POLLIN, 0},
                       {station, POLLIN, 0},
                       {stop_.fd(), POLLIN, 0},
                       {abort_.fd(), POLLIN, 0}};
        const bool withFds = stop_.fd() >= 0 && abort_.fd() >= 0;
        if (::poll(p, withFds ? 4 : 2, withFds ? -1 : 50) < 0 && errno != EINTR) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            // Any event counts, not only POLLIN: a hang-up or an error is then seen through recv,
            // which ends the relay.
            if (p[side].revents == 0) {
                continue;
            }
            const int from = side == 0 ? client : station;
            const int to = side == 0 ? station : client;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return;
            }
            // Nothing more is read until this chunk is fully sent, so a slow receiver holds back
            // its sender and at most one chunk is held here.
            if (n > 0 && !sendAll(to, buffer, static_cast<size_t>(n), stop_, abort_)) {
                return;
            }
        }
    }
}

}  // namespace engine
