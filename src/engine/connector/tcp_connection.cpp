/*
 * Opens non-blocking TCP sockets and moves bytes over them, so that waiting happens in poll, where
 * a deadline or an abort can end it. connectTcp races the addresses: an AttemptSchedule says when
 * each may start, startConnect launches it, and one poll watches those in flight until a socket
 * connects. The TcpConnection it returns owns the descriptor, with -1 standing for none. Its read
 * and writeAll try the system call first and turn to waitForSocket only when the kernel has no
 * bytes or no room.
 */
#include "engine/connector/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "engine/connector/eyeballs.h"

namespace engine {
namespace {

// Asked of the kernel for each station connection (it holds the request to its
// own bound): room for several seconds of a station's sound.
constexpr int kReceiveBuffer = 512 * 1024;

using Io = TcpConnection::Io;

}  // namespace

// Ok once the socket is ready for `events` (or has an error, which the call that
// follows reports); Timeout or Aborted otherwise.
Io waitForSocket(int fd, short events, const Deadline& deadline) {
    // A wait may end early, on a signal or at the end of a slice, so each round looks at the abort
    // and works out the time left afresh.
    for (;;) {
        if (deadline.aborted()) {
            return Io::Aborted;
        }
        const int left = deadline.leftMs();
        if (left <= 0) {
            return Io::Timeout;
        }
        const int abortFd = deadline.abortFd();
        // Without an abort descriptor only the first entry is polled, in slices of at most
        // kAbortSliceMs so that aborted() is looked at again. The second entry's revents then
        // keeps its initial 0.
        pollfd p[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
        const int rc =
            ::poll(p, abortFd >= 0 ? 2 : 1, abortFd >= 0 ? left : std::min(left, kAbortSliceMs));
        if (p[1].revents != 0) {
            return Io::Aborted;
        }
        if (rc > 0 || (rc < 0 && errno != EINTR)) {
            return Io::Ok;
        }
    }
}

namespace {

// Errors that mean no route or no usable local address become NoNetwork; ETIMEDOUT is the kernel
// giving up on an answer. What is left, ECONNREFUSED included, counts as Refused.
FailureKind connectFailure(int error) {
    switch (error) {
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EADDRNOTAVAIL:
            return FailureKind::NoNetwork;
        case ETIMEDOUT:
            return FailureKind::Stalled;
        default:
            return FailureKind::Refused;
    }
}

}  // namespace

TcpConnection::~TcpConnection() {
    close();
}

// The source is left with -1, so that only one of the two destructors closes the descriptor.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    // Moving an object onto itself would otherwise close the very descriptor it is to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TcpConnection::close() {
    // A second close does nothing. This matters because the kernel may hand the same number to
    // another file once it is freed.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

TcpConnection::Io TcpConnection::read(uint8_t* buffer, size_t size, size_t* got,
                                      const Deadline& deadline) {
    *got = 0;
    for (;;) {
        // Bytes already here are returned even when the deadline has passed, since it is only
        // looked at when there is a wait. `size` must be above 0: recv gives 0 for an empty
        // buffer, which would read as End.
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return Io::Ok;
        }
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
        // The kernel may take only part of the data, so the loop sends the rest; after a result
        // other than Ok, some of it may already have gone. Without MSG_NOSIGNAL, writing to a
        // connection the peer has closed would raise SIGPIPE, which by default ends the program.
        const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n > 0) {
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

namespace {

// "127.0.0.2:8000" or "[::1]:8000".
std::string describe(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
}

std::string outcomeOf(int error) {
    return error == ECONNREFUSED ? "refused" : std::string("failed: ") + std::strerror(error);
}

// A non-blocking connect under way, on a socket that asks for the station's
// receive room before it connects; or why it failed at once (`error`, `failure`).
TcpConnection startConnect(const sockaddr_storage& address, int* error, FailureKind* failure) {
    // SOCK_NONBLOCK lets connect return at once with EINPROGRESS, which is what allows several
    // attempts side by side. SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        *failure = FailureKind::NoNetwork;
        return {};
    }
    // Owns the descriptor from here on, so the early return below closes it.
    TcpConnection connection(fd);
    // The cushion against the link's stalls is sound that came and is not
    // played yet: it waits in the kernel, which needs the room for it.
    const int room = kReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const socklen_t length =
        address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    *error = 0;
    // A connect that succeeds at once takes the same path as one in progress: poll then reports
    // the socket writable with no error. The receive buffer is set before this because TCP settles
    // its window scale in the handshake.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) < 0 &&
        errno != EINPROGRESS) {
        *error = errno;
        *failure = connectFailure(*error);
        return {};
    }
    return connection;
}

struct Attempt {
    int address;  // its place in the caller's list
    TcpConnection socket;
};

}  // namespace

// Each failure overwrites `failure`, so the last one stands: refused, then unreachable, ends as
// NoNetwork. After a success it may still hold an earlier attempt's reason, so it means something
// only when the returned connection is not valid.
TcpConnection connectTcp(const std::vector<sockaddr_storage>& addresses, const Deadline& deadline,
                         FailureKind* failure, const ConnectLog& log) {
    *failure = addresses.empty() ? FailureKind::UnknownHost : FailureKind::Refused;
    const auto note = [&](int address, const std::string& outcome) {
        if (log) {
            log(describe(addresses[address]) + " " + outcome);
        }
    };
    // The schedule is given indexes into `addresses`; startNext hands them back and failed() takes
    // them.
    AttemptSchedule schedule;
    for (int i = 0; i < static_cast<int>(addresses.size()); ++i) {
        schedule.add(addresses[i].ss_family == AF_INET6 ? AddressFamily::V6 : AddressFamily::V4,
                     {i});
    }
    std::vector<Attempt> attempts;  // in flight, in the order they started
    const auto abandonAll = [&](const std::string& why) {
        for (Attempt& attempt : attempts) {
            attempt.socket.close();
            note(attempt.address, why);
        }
        attempts.clear();
    };

    std::vector<pollfd> waits;
    for (;;) {
        // Both endings give Stalled; only the log tells them apart.
        if (deadline.aborted() || deadline.passed()) {
            abandonAll(deadline.aborted() ? "abandoned: stopped" : "no answer by the deadline");
            *failure = FailureKind::Stalled;
            return {};
        }
        const Clock::time_point now = Clock::now();
        // An attempt that fails at once is reported to the schedule and the loop asks again, so a
        // replacement need not wait for a poll.
        while (const auto next = schedule.startNext(now)) {
            if (!attempts.empty()) {
                note(attempts.back().address,
                     "no answer, next address after " +
                         std::to_string(AttemptSchedule::kAttemptDelay.count()) + " ms");
            }
            int error = 0;
            TcpConnection socket = startConnect(addresses[*next], &error, failure);
            if (socket.valid()) {
                attempts.push_back({*next, std::move(socket)});
                continue;
            }
            note(*next, outcomeOf(error));
            schedule.failed(*next, now);
        }
        if (schedule.exhausted()) {
            return {};
        }

        // The wait ends at whichever comes first: the deadline, the next start or the abort slice.
        // With 3000 ms left and a start due in 120.4 ms it is 121: rounding down would wake poll
        // too early and spin on waits of 0 ms. A start already due gives 0, as a negative wait
        // would make poll block without limit.
        int waitMs = deadline.leftMs();
        if (const auto due = schedule.nextStartAt()) {
            const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
            waitMs = std::min(waitMs, static_cast<int>(std::max<int64_t>(untilDue.count(), 0)));
        }
        const int abortFd = deadline.abortFd();
        if (abortFd < 0) {
            waitMs = std::min(waitMs, kAbortSliceMs);
        }
        waits.clear();
        // waits[i] belongs to attempts[i], which the loop over the answers relies on; the abort
        // descriptor therefore goes last.
        for (const Attempt& attempt : attempts) {
            waits.push_back({attempt.socket.fd(), POLLOUT, 0});
        }
        if (abortFd >= 0) {
            waits.push_back({abortFd, POLLIN, 0});
        }
        if (::poll(waits.data(), waits.size(), waitMs) <= 0) {
            continue;  // the deadline, the next attempt's time, or a signal
        }

        // Answers, in the order the attempts started; the abort is seen above.
        const Clock::time_point answeredAt = Clock::now();
        // The index moves on only past an attempt without an answer; erasing a failed one brings
        // the next into its place.
        for (size_t i = 0; i < attempts.size();) {
            if (waits[i].revents == 0) {
                ++i;
                continue;
            }
            // Poll wakes for a failed connect as well as a successful one; SO_ERROR tells which,
            // with 0 for connected.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(waits[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) {
                // The winner is moved out and its entry erased before abandonAll runs, which would
                // otherwise close it and log it as abandoned.
                TcpConnection connected = std::move(attempts[i].socket);
                note(attempts[i].address, "connected");
                attempts.erase(attempts.begin() + static_cast<std::ptrdiff_t>(i));
                abandonAll("abandoned: another address connected");
                // Small writes then go out at once instead of being held back until earlier data
                // is acknowledged.
                const int one = 1;
                ::setsockopt(connected.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return connected;
            }
            note(attempts[i].address, outcomeOf(error));
            schedule.failed(attempts[i].address, answeredAt);
            *failure = connectFailure(error);
            // Both lists lose the same place, so that their indexes still match.
            attempts.erase(attempts.begin() + static_cast<std::ptrdiff_t>(i));
            waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

size_t TcpConnection::pending() const {
    // Counts the bytes waiting in the kernel's receive buffer, without reading them; a closed
    // socket or a failed query counts as 0.
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) < 0 || n < 0) {
        return 0;
    }
    return static_cast<size_t>(n);
}

}  // namespace engine
