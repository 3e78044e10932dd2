/*
 * Opens non-blocking TCP sockets and moves bytes over them, with waitForSocket as the one place
 * where a wait happens. read and writeAll make the system call first, wait when it would block,
 * then call again. connectTcp goes through the addresses in order and returns the first socket
 * that connects, owned by a TcpConnection that closes it when destroyed.
 */
#include "engine/connector/tcp_connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace engine {
namespace {

// Without the abort's descriptor, waits are cut into slices so that an abort is
// seen within one of them.
constexpr int kSliceMs = 50;
// Asked of the kernel for each station connection (it holds the request to its
// own bound): room for several seconds of a station's sound.
constexpr int kReceiveBuffer = 512 * 1024;

using Io = TcpConnection::Io;

}  // namespace

// Ok once the socket is ready for `events` (or has an error, which the call that
// follows reports); Timeout or Aborted otherwise.
Io waitForSocket(int fd, short events, const Deadline& deadline) {
    for (;;) {
        // Checked before the time left, so an abort wins when both have happened.
        if (deadline.aborted()) {
            return Io::Aborted;
        }
        const int left = deadline.leftMs();
        if (left <= 0) {
            return Io::Timeout;
        }
        const int abortFd = deadline.abortFd();
        // Without an abort descriptor poll is given one entry, and the second keeps the zero
        // revents set here, so the test below stays false.
        pollfd p[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
        const int rc =
            ::poll(p, abortFd >= 0 ? 2 : 1, abortFd >= 0 ? left : std::min(left, kSliceMs));
        if (p[1].revents != 0) {
            return Io::Aborted;
        }
        // A poll that timed out or was interrupted goes round again, and the checks at the top
        // decide whether time is really up.
        if (rc > 0 || (rc < 0 && errno != EINTR)) {
            return Io::Ok;
        }
    }
}

namespace {

FailureKind connectFailure(int error) {
    switch (error) {
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EADDRNOTAVAIL:
            return FailureKind::NoNetwork;
        case ETIMEDOUT:
            return FailureKind::Stalled;
        // Whatever is not listed counts as Refused, ECONNREFUSED included.
        default:
            return FailureKind::Refused;
    }
}

}  // namespace

TcpConnection::~TcpConnection() {
    close();
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TcpConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

TcpConnection::Io TcpConnection::read(uint8_t* buffer, size_t size, size_t* got,
                                      const Deadline& deadline) {
    *got = 0;
    // The deadline matters only when nothing has arrived: bytes already in the socket are returned
    // even after it has passed.
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return Io::Ok;
        }
        // recv also gives 0 for an empty buffer, so `size` must be above 0 for End to mean that
        // the peer closed.
        if (n == 0) {
            return Io::End;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return Io::Error;
        }
        if (const Io waited = waitForSocket(fd_, POLLIN, deadline); waited != Io::Ok) {
            return waited;
        }
    }
}

TcpConnection::Io TcpConnection::writeAll(const void* data, size_t size, const Deadline& deadline) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // With MSG_NOSIGNAL a peer that has gone gives EPIPE, reported as Error, instead of a
        // SIGPIPE that would by default end the process.
        const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            // The kernel may take only part of the data. When a later round fails, the part before
            // it has already been sent.
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Io::Error;
        }
        if (const Io waited = waitForSocket(fd_, POLLOUT, deadline); waited != Io::Ok) {
            return waited;
        }
    }
    return Io::Ok;
}

TcpConnection connectTcp(const std::vector<sockaddr_storage>& addresses, const Deadline& deadline,
                         FailureKind* failure) {
    *failure = addresses.empty() ? FailureKind::UnknownHost : FailureKind::Refused;
    for (const sockaddr_storage& address : addresses) {
        // The deadline is shared by the whole list, and an abort is reported as Stalled too.
        if (deadline.aborted() || deadline.passed()) {
            *failure = FailureKind::Stalled;
            break;
        }
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The next address may be of another family that this system does support, so the loop
        // goes on.
        if (fd < 0) {
            *failure = FailureKind::NoNetwork;
            continue;
        }
        // `connection` owns the descriptor from here, so each later `continue` or return closes
        // it. The receive buffer is set before connecting because TCP agrees its window scale in
        // the handshake.
        TcpConnection connection(fd);
        // The cushion against the link's stalls is sound that came and is not
        // played yet: it waits in the kernel, which needs the room for it.
        const int room = kReceiveBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        const socklen_t length =
            address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        int error = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) < 0) {
            error = errno;
            if (error == EINPROGRESS) {
                if (waitForSocket(fd, POLLOUT, deadline) != Io::Ok) {
                    *failure = FailureKind::Stalled;
                    return {};
                }
                // Writable means only that the attempt has ended; SO_ERROR tells how, with 0 for a
                // connection made.
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            }
        }
        if (error == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // `failure` still holds its earlier value here, so success is told by valid(), not by
            // `failure`.
            return connection;
        }
        *failure = connectFailure(error);
    }
    // The reason left in `failure` is that of the last address: one refused and then one
    // unreachable gives NoNetwork.
    return {};
}

size_t TcpConnection::pending() const {
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) < 0 || n < 0) {
        return 0;
    }
    return static_cast<size_t>(n);
}

}  // namespace engine
