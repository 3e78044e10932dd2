#include <QFile>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../loopback.h"
#include "connect_outcome.h"
#include "engine/connector/resolver.h"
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

int openFiles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

bool hasIpv6Loopback() {
    QFile file("/proc/net/if_inet6");
    return file.open(QIODevice::ReadOnly) &&
           file.readAll().contains("00000000000000000000000000000001");
}

sockaddr_storage addressOf(const QString& host, int port) {
    sockaddr_storage address{};
    const QByteArray text = host.toLatin1();
    if (host.contains(':')) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, text.constData(), &v6.sin6_addr);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, text.constData(), &v4.sin_addr);
    }
    return address;
}

socklen_t lengthOf(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// "127.0.0.3:8000" or "[::1]:8000", as the connection's log writes them.
QString describe(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return QString("[%1]:%2").arg(text).arg(ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return QString("%1:%2").arg(text).arg(ntohs(v4.sin_port));
}

// A TCP socket at one address of a host:
//   live      listening: the kernel completes every connection
//   dropping  listening with a backlog of 0 filled by one connection never
//             accepted, after which the kernel drops what it is sent, as a host
//             whose address half works
//   refusing  bound, not listening
class Place {
  public:
    Place(const QString& kind, const QString& host, int port)
        : kind_(kind), address_(addressOf(host, port)) {
        fd_ = ::socket(address_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address_), lengthOf(address_)) == 0;
        if (bound_ && kind != "refusing") {
            ::listen(fd_, kind == "dropping" ? 0 : 8);
        }
        if (bound_ && kind == "dropping") {
            filler_ = ::socket(address_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const timeval wait{1, 0};
            ::setsockopt(filler_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            ::connect(filler_, reinterpret_cast<const sockaddr*>(&address_), lengthOf(address_));
        }
    }
    ~Place() {
        if (filler_ >= 0) {
            ::close(filler_);
        }
        ::close(fd_);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool bound() const { return bound_; }
    const QString& kind() const { return kind_; }
    const sockaddr_storage& address() const { return address_; }

    // Whether a plain blocking connect, given `ms`, is left without an answer.
    bool dropsWithin(int ms) const {
        const int probe = ::socket(address_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{0, ms * 1000};
        ::setsockopt(probe, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        const int rc =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address_), lengthOf(address_));
        const int error = errno;
        ::close(probe);
        return rc < 0 && (error == EINPROGRESS || error == EAGAIN);
    }

  private:
    QString kind_;
    sockaddr_storage address_;
    int fd_ = -1;
    int filler_ = -1;
    bool bound_ = false;
};

// One host's addresses, "dropping ::1", "live 127.0.0.3", all at one port.
struct Host {
    std::vector<std::unique_ptr<Place>> places;
    int port = 0;

    // False when no port was free at every address.
    bool open(const QStringList& plan) {
        for (int tries = 0; tries < 20; ++tries) {
            ::close(bindLoopback(SOCK_STREAM, &port));
            places.clear();
            bool bound = true;
            for (const QString& line : plan) {
                const QStringList words = line.split(' ');
                places.push_back(std::make_unique<Place>(words[0], words[1], port));
                bound = bound && places.back()->bound();
            }
            if (bound) {
                return true;
            }
        }
        return false;
    }
    std::vector<sockaddr_storage> addresses() const {
        std::vector<sockaddr_storage> all;
        for (const auto& place : places) {
            all.push_back(place->address());
        }
        return all;
    }
    // The dropping places that answered a connect after all.
    QStringList notDropping() const {
        QStringList answered;
        for (const auto& place : places) {
            if (place->kind() == "dropping" && !place->dropsWithin(300)) {
                answered << describe(place->address());
            }
        }
        return answered;
    }
};

QString peerOf(const TcpConnection& connection) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (!connection.valid() ||
        ::getpeername(connection.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return {};
    }
    return describe(peer);
}

QStringList withPort(QStringList lines, int port) {
    return lines.replaceInStrings(":P", QString(":%1").arg(port));
}

// The rig's name server, answering on a free 127.0.0.1 port.
class RigNameServer {
  public:
    RigNameServer() {
        ::close(bindLoopback(SOCK_DGRAM, &port_));
        process_.start("python3", {QFINDTESTDATA("../../../rig/name_server.py"),
                                   QString::number(port_), "answers"});
    }
    ~RigNameServer() {
        process_.kill();
        process_.waitForFinished();
    }
    bool listening() {
        return QTest::qWaitFor(
            [this] {
                process_.waitForReadyRead(50);
                output_ += process_.readAllStandardOutput();
                return output_.contains("listening");
            },
            10000);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    QProcess process_;
    QByteArray output_;
    int port_ = 0;
};

}  // namespace

class HappyEyeballsTest : public QObject {
    Q_OBJECT
  private slots:
    // `plan`: the host's addresses in the order the name server gives them, each
    // live, dropping or refusing; `log`: what the connection writes, P its port.
    void connects_data() {
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("abortAfterMs");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<QStringList>("log");

        const QString next = "no answer, next address after 250 ms";
        const QString lost = "abandoned: another address connected";
        QTest::newRow("IPv6 and IPv4 dropping, a live IPv4 address third")
            << QStringList{"dropping ::1", "dropping 127.0.0.2", "live 127.0.0.3"} << 5000 << -1
            << "connected to 127.0.0.3:P" << 480 << 2500
            << QStringList{"[::1]:P " + next, "127.0.0.2:P " + next, "127.0.0.3:P connected",
                           "[::1]:P " + lost, "127.0.0.2:P " + lost};
        QTest::newRow("two IPv4 dropping, a live one third")
            << QStringList{"dropping 127.0.0.2", "dropping 127.0.0.4", "live 127.0.0.3"} << 5000
            << -1 << "connected to 127.0.0.3:P" << 480 << 2500
            << QStringList{"127.0.0.2:P " + next, "127.0.0.4:P " + next, "127.0.0.3:P connected",
                           "127.0.0.2:P " + lost, "127.0.0.4:P " + lost};
        QTest::newRow("every address dropping: stalled at the deadline")
            << QStringList{"dropping ::1", "dropping 127.0.0.2", "dropping 127.0.0.3"} << 1500 << -1
            << "stalled" << 1490 << 2500
            << QStringList{"[::1]:P " + next, "127.0.0.2:P " + next,
                           "[::1]:P no answer by the deadline",
                           "127.0.0.2:P no answer by the deadline",
                           "127.0.0.3:P no answer by the deadline"};
        // Each refusal starts the next attempt at once: waiting out the 250 ms
        // between them would take 500.
        QTest::newRow("every address refusing: refused at once")
            << QStringList{"refusing ::1", "refusing 127.0.0.2", "refusing 127.0.0.3"} << 5000 << -1
            << "refused" << 0 << 400
            << QStringList{"[::1]:P refused", "127.0.0.2:P refused", "127.0.0.3:P refused"};
        // Raised halfway between the second attempt and the third.
        QTest::newRow("aborted while two attempts wait")
            << QStringList{"dropping ::1", "dropping 127.0.0.2", "dropping 127.0.0.3"} << 10000
            << 375 << "stalled" << 375 << 1000
            << QStringList{"[::1]:P " + next, "[::1]:P abandoned: stopped",
                           "127.0.0.2:P abandoned: stopped"};
    }
    void connects() {
        QFETCH(QStringList, plan);
        QFETCH(int, deadlineMs);
        QFETCH(int, abortAfterMs);
        QFETCH(QString, expected);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QFETCH(QStringList, log);
        if (plan.join(' ').contains("::1") && !hasIpv6Loopback()) {
            QSKIP("no ::1 here (/proc/net/if_inet6): the IPv6 address cannot be had");
        }
        Host host;
        QVERIFY2(host.open(plan), "no port free at every address");
        const QStringList answered = host.notDropping();
        QVERIFY2(answered.isEmpty(),
                 qPrintable("a full accept queue answered at " + answered.join(", ")));

        engine::AbortSignal abort;
        std::atomic<Clock::time_point> abortedAt{};
        std::jthread aborter;
        if (abortAfterMs >= 0) {
            aborter = std::jthread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(abortAfterMs));
                abortedAt = Clock::now();
                abort.raise();
            });
        }
        const int filesBefore = openFiles();
        QStringList lines;
        FailureKind failure{};
        const auto start = Clock::now();
        TcpConnection connection = connectTcp(
            host.addresses(), Deadline::in(deadlineMs, abort), &failure,
            [&lines](const std::string& line) { lines << QString::fromStdString(line); });
        const int ms = msSince(start);
        const int afterAbortMs = abortAfterMs >= 0 ? msSince(abortedAt) : 0;

        QString outcome = connectOutcome(connection, failure);
        if (connection.valid()) {
            outcome += " to " + peerOf(connection);
        }
        QCOMPARE(outcome, withPort({expected}, host.port).first());
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString("took %1 ms").arg(ms)));
        QVERIFY2(afterAbortMs < 250,
                 qPrintable(QString("returned %1 ms after the abort").arg(afterAbortMs)));
        QCOMPARE(lines, withPort(log, host.port));
        // Only the connection handed back is left open: the losers were closed.
        QCOMPARE(openFiles(), filesBefore + (connection.valid() ? 1 : 0));
    }

    // A name with addresses of both families at the rig's name server: both
    // come back, IPv6 first, and the connection gets through to the live one.
    void nameWithBothFamilies() {
        RigNameServer server;
        QVERIFY2(server.listening(), "the rig's name server did not start");
        const bool ipv6 = hasIpv6Loopback();
        Host host;
        QVERIFY2(
            host.open(ipv6 ? QStringList{"dropping ::1", "dropping 127.0.0.2", "live 127.0.0.3"}
                           : QStringList{"dropping 127.0.0.2", "live 127.0.0.3"}),
            "no port free at every address");
        engine::AbortSignal abort;

        const engine::Resolved resolved = engine::resolveHost(
            "dual.test", host.port, Deadline::in(5000, abort), server.address());
        QStringList got;
        for (const sockaddr_storage& address : resolved.addresses) {
            got << describe(address);
        }
        QCOMPARE(got, withPort({"[::1]:P", "127.0.0.2:P", "127.0.0.3:P"}, host.port));
        if (!ipv6) {
            QSKIP("no ::1 here (/proc/net/if_inet6): the lookup is checked, not the connection");
        }

        FailureKind failure{};
        const TcpConnection connection =
            connectTcp(resolved.addresses, Deadline::in(5000, abort), &failure);
        QCOMPARE(peerOf(connection), withPort({"127.0.0.3:P"}, host.port).first());
    }
};

QTEST_GUILESS_MAIN(HappyEyeballsTest)
#include "happy_eyeballs_test.moc"
