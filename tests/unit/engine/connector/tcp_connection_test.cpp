#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "connect_outcome.h"
#include "engine/connector/tcp_connection.h"

using engine::connectTcp;
using engine::Deadline;
using engine::FailureKind;
using engine::TcpConnection;

namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// An IPv4 address in the larger storage type that connectTcp takes. Port 0 lets bind choose a free
// port, which portOf() then reads back.
sockaddr_storage loopback(int port) {
    sockaddr_storage address{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A TCP socket on a free 127.0.0.1 port, listening unless `backlog` is negative.
class Socket {
  public:
    // Without listen() the port is still taken, so no other socket can start listening on it, and
    // connects to it are refused. A backlog of 0 does listen, with the smallest queue.
    explicit Socket(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_storage any = loopback(0);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof(sockaddr_in));
        if (backlog >= 0) {
            ::listen(fd_, backlog);
        }
    }
    ~Socket() {
        for (int fd : fillers_) {
            ::close(fd);
        }
        ::close(fd_);
    }
    sockaddr_storage address() const { return loopback(portOf(fd_)); }
    // Blocks until a connection is queued. Link calls it only after a successful connect, when one
    // is there already.
    int accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

    // Fills the accept queue, never accepting, until a connect is left without an
    // answer: the next one hangs as on a host that drops what it is sent. False
    // when the system answers them all.
    bool fillBacklog() {
        // The connects do not block, so poll() tells the cases apart: an answer of either kind
        // makes the socket ready, while 300 ms of nothing means the queue is full.
        const sockaddr_storage to = address();
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Kept open until the Socket is destroyed, since the queue has to stay full while the
            // test connects.
            fillers_.push_back(fd);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in));
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) {
                return true;
            }
        }
        return false;
    }

  private:
    int fd_ = -1;
    std::vector<int> fillers_;
};

// The engine's end of a connection to a local listener, and the listener's end
// (`peer`), closed with the link unless the test closed it first.
struct Link {
    // One thread can do both ends because the kernel completes the handshake for a listening
    // socket before accept() is called. A failed connect leaves `peer` at -1, so a test has to
    // check up() first.
    Link() {
        FailureKind failure{};
        connection = connectTcp({listener.address()}, Deadline::in(5000, abort), &failure);
        if (connection.valid()) {
            peer = listener.accept();
        }
    }
    ~Link() {
        if (peer >= 0) {
            ::close(peer);
        }
    }
    // Two copies would both close the same peer descriptor.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    bool up() const { return connection.valid() && peer >= 0; }

    // Members are destroyed in reverse order, so the connection goes before the abort signal and
    // the listener it was made with.
    Socket listener{1};
    engine::AbortSignal abort;
    TcpConnection connection;
    // -1 when there is nothing to close. A test that closes the peer itself must put -1 back, or
    // the destructor would close that number again.
    int peer = -1;
};

const char* describe(TcpConnection::Io io) {
    switch (io) {
        case TcpConnection::Io::Ok:
            return "ok";
        case TcpConnection::Io::End:
            return "end";
        case TcpConnection::Io::Error:
            return "error";
        case TcpConnection::Io::Timeout:
            return "timeout";
        case TcpConnection::Io::Aborted:
            return "aborted";
    }
    // Matches no expected string, so a value missing from the switch fails the comparison.
    return "?";
}

}  // namespace

class TcpConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    // `targets`, tried in turn: "closed" (bound, not listening), "listening", or
    // "hanging" (a connect that is never answered).
    void connects_data() {
        // An `abortAfterMs` of -1 means no abort. Deadline and abort both read "stalled"; what
        // separates them is the time: 590 to 1100 ms for a 600 ms deadline, 100 to 350 ms for an
        // abort long before a 10 s one.
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("abortAfterMs");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("nobody listens")
            << QStringList{"closed"} << 5000 << -1 << "refused" << 0 << 1000;
        QTest::newRow("listening")
            << QStringList{"listening"} << 5000 << -1 << "connected" << 0 << 1000;
        QTest::newRow("the first that accepts")
            << QStringList{"closed", "listening"} << 5000 << -1 << "connected" << 0 << 1000;
        QTest::newRow("never answered: stalled at the deadline")
            << QStringList{"hanging"} << 600 << -1 << "stalled" << 590 << 1100;
        QTest::newRow("never answered, aborted")
            << QStringList{"hanging"} << 10000 << 100 << "stalled" << 100 << 350;
    }
    void connects() {
        QFETCH(QStringList, targets);
        QFETCH(int, deadlineMs);
        QFETCH(int, abortAfterMs);
        QFETCH(QString, expected);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        // Held by pointer because a Socket closes its descriptors when destroyed: a vector of
        // plain Sockets would copy them as it grows and close those still in use. They also have
        // to stay open until connectTcp has returned.
        std::vector<std::unique_ptr<Socket>> sockets;
        std::vector<sockaddr_storage> addresses;
        for (const QString& target : targets) {
            // -1 leaves the socket bound but not listening. The others get a queue of 0, which few
            // connects are needed to fill.
            sockets.push_back(std::make_unique<Socket>(target == "closed" ? -1 : 0));
            if (target == "hanging" && !sockets.back()->fillBacklog()) {
                QSKIP("every connect to a full accept queue is answered here");
            }
            addresses.push_back(sockets.back()->address());
        }
        engine::AbortSignal abort;
        // Declared after `abort`, so it is joined before the signal is destroyed, also when a
        // failed check leaves the function early.
        std::jthread aborter;
        if (abortAfterMs >= 0) {
            aborter = std::jthread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(abortAfterMs));
                abort.raise();
            });
        }

        FailureKind failure{};
        const auto start = Clock::now();
        const TcpConnection connection =
            connectTcp(addresses, Deadline::in(deadlineMs, abort), &failure);
        const int ms = msSince(start);

        QCOMPARE(QString(connectOutcome(connection, failure)), expected);
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString("took %1 ms").arg(ms)));
    }

    // A wait in read(), 100 ms into which the peer sends, closes, or the user aborts.
    void reads_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("nothing comes") << "none" << 500 << "timeout" << 490 << 900;
        QTest::newRow("the peer sends") << "send" << 5000 << "ok" << 100 << 350;
        QTest::newRow("the peer closes") << "close" << 5000 << "end" << 100 << 350;
        QTest::newRow("aborted") << "abort" << 10000 << "aborted" << 100 << 350;
    }
    void reads() {
        QFETCH(QString, event);
        QFETCH(int, deadlineMs);
        QFETCH(QString, expected);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        Link link;
        QVERIFY(link.up());
        // The 100 ms give read() time to be waiting already when the event comes. "none" matches
        // no branch, so that row runs into its deadline. Declared after `link`, the thread is
        // joined before the link goes.
        std::jthread happens([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (event == "send") {
                ::send(link.peer, "hello", 5, MSG_NOSIGNAL);
            } else if (event == "close") {
                ::close(std::exchange(link.peer, -1));
            } else if (event == "abort") {
                link.abort.raise();
            }
        });

        uint8_t buffer[64];
        size_t got = 0;
        const auto start = Clock::now();
        const TcpConnection::Io io =
            link.connection.read(buffer, sizeof buffer, &got, Deadline::in(deadlineMs, link.abort));
        const int ms = msSince(start);
        // The thread may have changed `link.peer`; after the join nothing else touches the link.
        happens.join();

        QCOMPARE(QString(describe(io)), expected);
        // "hello" is 5 bytes. With any other outcome the count must still be 0, so a caller cannot
        // take stale bytes for data.
        QCOMPARE(got, io == TcpConnection::Io::Ok ? size_t{5} : size_t{0});
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString("took %1 ms").arg(ms)));
    }

    // A wait whose deadline is under a millisecond away lasts until it has passed:
    // the caller counts the time waited by its slices, and a wait that returned at
    // once would count time that never went by.
    void aShortWaitReachesItsDeadline() {
        Link link;
        QVERIFY(link.up());
        uint8_t buffer[64];
        // Repeated because an early return depends on timing and might not show in a single try.
        for (int i = 0; i < 100; ++i) {
            // 300 µs is 0 when cut down to whole milliseconds, and a wait of 0 returns at once.
            // Only a wait that rounds up, or goes on until the clock is past the deadline, gets
            // through all the tries.
            const Deadline deadline{Clock::now() + std::chrono::microseconds(300), &link.abort};
            size_t got = 0;
            QCOMPARE(QString(describe(link.connection.read(buffer, sizeof buffer, &got, deadline))),
                     QString("timeout"));
            // Checked right after the read: "timeout" alone would also be reported by a wait that
            // gave up too soon.
            QVERIFY2(deadline.passed(), qPrintable(QString("returned early, try %1").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TcpConnectionTest)
#include "tcp_connection_test.moc"
