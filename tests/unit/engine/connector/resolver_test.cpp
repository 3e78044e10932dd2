/*
 * Runs resolveHost against a small DNS server that lives on loopback in a thread of the test
 * process, and checks what comes back, how long it took and what was left behind. A test starts a
 * NameServer, or takes a closed port, and hands its address to resolveHost with a Deadline tied to
 * an AbortSignal. The result is flattened by describe() into one string, which is compared with
 * the expected text. The server's query counter shows whether it was really asked, and the counts
 * from /proc expose leaked threads and descriptors.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../loopback.h"
#include "engine/connector/resolver.h"

using engine::Deadline;
using engine::FailureKind;
using engine::Resolved;
using engine::resolveHost;

namespace {

using Clock = std::chrono::steady_clock;

// Nothing connects to this port: it only has to come back in the resolved addresses. The expected
// strings in the tables spell out 8000, so they change together with it.
constexpr int kPort = 8000;

// Whole milliseconds, rounded down: 799.9 ms counts as 799. The steady clock keeps the measurement
// free of changes to the system time.
int msSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The iterator leaves out "." and "..". On /proc/self/fd it also sees the descriptor it holds open
// itself; that adds the same one to each count, so differences between two counts stay right.
int entries(const char* directory) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

int threadCount() {
    return entries("/proc/self/task");
}

int openFiles() {
    return entries("/proc/self/fd");
}

// "127.0.0.7:8000 [fd00::7]:8000", or why the lookup failed.
QString describe(const Resolved& resolved) {
    // The failure is looked at first, so addresses are not read from a failed lookup. "another
    // failure" is expected by no test here and therefore shows up as a mismatch.
    if (resolved.failure) {
        return *resolved.failure == FailureKind::UnknownHost  ? "unknown host"
               : *resolved.failure == FailureKind::NameServer ? "name server"
                                                              : "another failure";
    }
    QStringList out;
    // The family decides how the storage is read; whatever is not AF_INET is taken for IPv6. Ports
    // are stored in network byte order, hence ntohs.
    for (const sockaddr_storage& address : resolved.addresses) {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            out << QString("%1:%2").arg(text).arg(ntohs(v4.sin_port));
        } else {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            out << QString("[%1]:%2").arg(text).arg(ntohs(v6.sin6_port));
        }
    }
    // withoutNameServer() splits at this space again, so a single entry must not contain one.
    return out.join(' ');
}

// A name server on a 127.0.0.1 UDP port, served by a thread of the test.
// Silent: reads the queries and never answers. Answering knows
//   station.test  A 127.0.0.7
//   dual.test     AAAA fd00::7 at once, A 127.0.0.8 150 ms later
//   mail.test     no address records
//   broken.test   SERVFAIL
// and answers NXDOMAIN for any other name.
class NameServer {
  public:
    enum class Mode { Silent, Answering };

    // The socket is bound before the thread starts: the port is known when the constructor
    // returns, and a query sent before the first poll waits in the socket's buffer.
    explicit NameServer(Mode mode) : mode_(mode) {
        fd_ = bindLoopback(SOCK_DGRAM, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop in serve(), which looks at it at least about every
    // 10 ms, and the join makes sure the thread is done with the descriptor. Closed earlier, its
    // number could be polled after it was gone or reused.
    ~NameServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int queries() const { return queries_; }

  private:
    // An answer waiting for its time. It carries the sender's address, since further queries may
    // arrive from other ports before it is sent.
    struct Reply {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        sockaddr_storage to;
        socklen_t toLength;
    };

    // One thread does everything: send what is due, wait briefly for a query, queue its answer. A
    // delay is a due time and not a sleep, so the AAAA answer for dual.test goes out while the A
    // answer still waits its 150 ms. An answer without delay is queued too and leaves at the top
    // of the next pass. Answers still queued when the server stops are dropped.
    void serve() {
        std::vector<Reply> later;
        while (!stop_) {
            for (auto it = later.begin(); it != later.end();) {
                if (Clock::now() >= it->due) {
                    send(*it);
                    // erase() invalidates the iterator and returns the next one, so only the other
                    // branch steps forward.
                    it = later.erase(it);
                } else {
                    ++it;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            // The 10 ms bound how late a delayed answer goes out and how long the destructor
            // waits.
            if (::poll(&p, 1, 10) <= 0) {
                continue;
            }
            Reply reply{};
            uint8_t query[512];
            // Read and written by recvfrom: it must hold the room available before the call and
            // holds the sender's address length after it.
            reply.toLength = sizeof reply.to;
            const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0,
                                         reinterpret_cast<sockaddr*>(&reply.to), &reply.toLength);
            if (n <= 0) {
                continue;
            }
            // Counted before the mode is looked at, so a silent server can still prove that it was
            // asked.
            ++queries_;
            if (mode_ == Mode::Silent) {
                continue;
            }
            int delayMs = 0;
            reply.bytes = answer(query, static_cast<size_t>(n), &delayMs);
            reply.due = Clock::now() + std::chrono::milliseconds(delayMs);
            later.push_back(std::move(reply));
        }
    }

    void send(const Reply& reply) {
        ::sendto(fd_, reply.bytes.data(), reply.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&reply.to), reply.toLength);
    }

    // Builds the whole response to one query. `delayMs` is written only for the answer that is to
    // come late, so the caller sets it to 0 first. A query cut off inside its question gives an
    // empty vector.
    static std::vector<uint8_t> answer(const uint8_t* query, size_t size, int* delayMs) {
        // Header (12 bytes), then the question: labels up to a zero byte, type, class.
        std::string name;
        size_t at = 12;
        // Each label is a length byte and its characters: 7 "station" 4 "test" 0 becomes
        // "station.test". Lower case makes the comparison below ignore case, as DNS does. Both
        // loops stop at the end of the datagram, whatever the length byte claims.
        while (at < size && query[at] != 0) {
            const size_t length = query[at++];
            if (!name.empty()) {
                name += '.';
            }
            for (size_t i = 0; i < length && at < size; ++i) {
                name += static_cast<char>(std::tolower(query[at++]));
            }
        }
        // `at` stands on the zero byte: one byte for it, two for the type, two for the class. For
        // station.test the zero is at 25 and the question ends at 30.
        const size_t questionEnd = at + 5;
        if (size < questionEnd) {
            return {};
        }
        // Big-endian: the bytes 0 and 28 give AAAA.
        const int type = query[at + 1] << 8 | query[at + 2];
        enum { A = 1, AAAA = 28 };

        // NXDOMAIN unless the name is known. A known name without a record of the type asked for,
        // such as station.test for AAAA, keeps code 0 and no data: the name exists, the record
        // does not.
        int rcode = 3;
        std::vector<uint8_t> data;
        if (name == "station.test") {
            rcode = 0;
            if (type == A) {
                data = {127, 0, 0, 7};
            }
        } else if (name == "dual.test") {
            rcode = 0;
            if (type == A) {
                // Sent 150 ms after the AAAA answer, so a lookup that returned at the first answer
                // would miss this address.
                data = {127, 0, 0, 8};
                *delayMs = 150;
            } else if (type == AAAA) {
                data = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
            }
        } else if (name == "mail.test") {
            rcode = 0;
        } else if (name == "broken.test") {
            rcode = 2;
        }

        // Copying the start of the query keeps its ID and the question exactly as sent, by which a
        // resolver matches the answer to its query. What follows the question is left out.
        std::vector<uint8_t> reply(query, query + questionEnd);
        // A plain query with only RD set has 0x01 here and gets 0x81 back. The mask drops the bits
        // for an authoritative and for a truncated answer.
        reply[2] = 0x80 | (query[2] & 0x79);  // a response; the query's opcode and RD
        reply[3] = 0x80 | rcode;              // recursion available
        reply[4] = 0, reply[5] = 1;           // one question
        reply[6] = 0, reply[7] = data.empty() ? 0 : 1;
        // The authority and additional counts are cleared because the copy ended with the
        // question; a count left over from the query would announce records that are not there.
        reply[8] = reply[9] = reply[10] = reply[11] = 0;
        if (!data.empty()) {
            // 0xc0 12 points back to offset 12, where the question's name begins. Then come type,
            // class IN, a lifetime of 60 s and the data length, 4 or 16. For station.test the
            // reply is 30 + 12 + 4 = 46 bytes long.
            const uint8_t record[] = {0xc0, 12,  // the name in the question
                                      0,    static_cast<uint8_t>(type),
                                      0,    1,
                                      0,    0,
                                      0,    60,
                                      0,    static_cast<uint8_t>(data.size())};
            reply.insert(reply.end(), std::begin(record), std::end(record));
            reply.insert(reply.end(), data.begin(), data.end());
        }
        return reply;
    }

    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    // Started in the constructor's body, when the members that serve() uses are already
    // initialised.
    std::thread thread_;
};

// A UDP port on 127.0.0.1 that nothing listens on: queries to it are refused.
std::string closedPort() {
    // Binding finds a free port number; closing the socket at once leaves nobody behind it.
    int port = 0;
    ::close(bindLoopback(SOCK_DGRAM, &port));
    return "127.0.0.1:" + std::to_string(port);
}

// `wanted` in /etc/hosts (when empty, the first name there other than localhost)
// and its addresses there with the port, IPv6 first; no name when there is none.
std::pair<QString, QStringList> hostsFileName(const QString& wanted = {}) {
    QFile file("/etc/hosts");
    // An unreadable file gives the same empty result as a file without a fitting name, and the
    // callers treat both alike.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString name;
    QStringList v4, v6;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString& line : lines) {
        const QStringList words =
            line.section('#', 0, 0).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        // The first word is the address and the rest are its names, so the loop skips blank lines
        // and lines that hold only a comment.
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (name.isEmpty() &&
                (wanted.isEmpty() ? !words[i].contains("localhost") : words[i] == wanted)) {
                name = words[i];
            }
            if (!name.isEmpty() && words[i] == name) {
                if (words[0].contains(':')) {
                    v6 << QString("[%1]:%2").arg(words[0]).arg(kPort);
                } else {
                    v4 << QString("%1:%2").arg(words[0]).arg(kPort);
                }
            }
        }
    }
    return {name, v6 + v4};
}

// Raises `abort` from another thread after `ms`, as the user's Pause would.
std::jthread abortAfter(engine::AbortSignal& abort, int ms, Clock::time_point* when) {
    // The thread keeps references to `abort` and `when`, so both must outlive it; the jthread
    // joins when it is destroyed or assigned to. The time is taken before the signal is raised, so
    // a lookup cannot seem to have returned before its abort.
    return std::jthread([&abort, ms, when] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        *when = Clock::now();
        abort.raise();
    });
}

}  // namespace

// Qt Test calls each slot with a matching _data slot once per row of that table. The rows are
// independent, as each run builds its own server and abort signal.
class ResolverTest : public QObject {
    Q_OBJECT
  private slots:
    void nameServerAnswers_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a known name") << "station.test"
                                      << "127.0.0.7:8000";
        QTest::newRow("IPv6 first, the IPv4 answer waited for") << "dual.test"
                                                                << "[fd00::7]:8000 127.0.0.8:8000";
        QTest::newRow("a name that does not exist") << "nosuch.test"
                                                    << "unknown host";
        QTest::newRow("a name with no address") << "mail.test"
                                                << "unknown host";
        QTest::newRow("the name server fails") << "broken.test"
                                               << "name server";
    }
    void nameServerAnswers() {
        QFETCH(QString, host);
        QFETCH(QString, expected);
        NameServer server(NameServer::Mode::Answering);
        engine::AbortSignal abort;

        const auto start = Clock::now();
        const Resolved resolved =
            resolveHost(host.toStdString(), kPort, Deadline::in(5000, abort), server.address());
        const int ms = msSince(start);

        QCOMPARE(describe(resolved), expected);
        // Far below the 5 s deadline, so the result must come from the server's answer and not
        // from time running out. The 150 ms wait for dual.test fits in.
        QVERIFY2(ms < 1000, qPrintable(QString("took %1 ms").arg(ms)));
    }

    // The refusal has to end the lookup early: a resolver that ignored it would wait on and miss
    // the 1 s limit.
    void refusedNameServer() {
        engine::AbortSignal abort;
        const auto start = Clock::now();
        const Resolved resolved =
            resolveHost("station.test", kPort, Deadline::in(5000, abort), closedPort());
        const int ms = msSince(start);

        QCOMPARE(describe(resolved), QString("name server"));
        QVERIFY2(ms < 1000, qPrintable(QString("took %1 ms").arg(ms)));
    }

    // Literals and the hosts file need no name server: the server given is never
    // asked. `addresses`: what may come back, the one to come first first.
    void withoutNameServer_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("addresses");
        // Without a line for localhost, c-ares answers both loopback addresses.
        const QStringList localhost = hostsFileName("localhost").second;
        const QStringList loopback =
            localhost.isEmpty() ? QStringList{"[::1]:8000", "127.0.0.1:8000"} : localhost;
        QTest::newRow("IPv4 literal") << "127.0.0.1" << QStringList{"127.0.0.1:8000"};
        QTest::newRow("IPv6 literal") << "::1" << QStringList{"[::1]:8000"};
        QTest::newRow("localhost") << "localhost" << loopback;
        // The name is empty when the hosts file has no other one. The row is added all the same,
        // and the test skips it.
        const auto [name, addresses] = hostsFileName();
        QTest::newRow("another name in the hosts file") << name << addresses;
    }
    void withoutNameServer() {
        QFETCH(QString, host);
        QFETCH(QStringList, addresses);
        if (host.isEmpty()) {
            QSKIP("the hosts file names nothing but localhost");
        }
        // Silent on purpose: a query sent by mistake would get no help from an answer, and the
        // counter would show it.
        NameServer server(NameServer::Mode::Silent);
        engine::AbortSignal abort;

        const auto start = Clock::now();
        const Resolved resolved =
            resolveHost(host.toStdString(), kPort, Deadline::in(5000, abort), server.address());
        const int ms = msSince(start);

        // The first address must be exactly the expected one, while the rest need only be among
        // those listed, so fewer may come back. A failure text is split as well and then fails the
        // first comparison.
        const QStringList got = describe(resolved).split(' ');
        QCOMPARE(got.first(), addresses.first());
        for (const QString& address : got) {
            QVERIFY2(addresses.contains(address), qPrintable(address));
        }
        QVERIFY2(ms < 500, qPrintable(QString("took %1 ms").arg(ms)));
        QCOMPARE(server.queries(), 0);
    }

    // A name server that never answers: the lookup ends at the first of c-ares
    // giving up after its own tries (where its defaults would wait 75 s), the
    // deadline, the abort.
    void silentNameServer_data() {
        // An `abortAfterMs` of -1 means no abort. The upper limit of the first row lies below its
        // 5000 ms deadline, which proves that something else ended the wait; 790 leaves a little
        // slack below 800.
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("abortAfterMs");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("c-ares gives up before the deadline") << 5000 << -1 << 1000 << 4500;
        QTest::newRow("a short deadline wins") << 800 << -1 << 790 << 1300;
        QTest::newRow("aborted") << 5000 << 200 << 200 << 450;
    }
    void silentNameServer() {
        QFETCH(int, deadlineMs);
        QFETCH(int, abortAfterMs);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        NameServer server(NameServer::Mode::Silent);
        engine::AbortSignal abort;
        Clock::time_point abortedAt{};
        std::jthread aborter;
        // Taken with the server's thread running but before the aborter starts. The second count
        // comes after the aborter is joined, so a difference can only be a thread the lookup left
        // behind.
        const int threadsBefore = threadCount();
        if (abortAfterMs >= 0) {
            aborter = abortAfter(abort, abortAfterMs, &abortedAt);
        }

        const auto start = Clock::now();
        const Resolved resolved =
            resolveHost("station.test", kPort, Deadline::in(deadlineMs, abort), server.address());
        const int ms = msSince(start);
        // Assigning an empty jthread joins the old one. Without that, the thread might still be
        // counted below, and reading `abortedAt` could race with its write.
        aborter = {};  // joined
        const int threadsAfter = threadCount();

        // Giving up, deadline and abort are reported alike, so only the time limits tell the rows
        // apart.
        QCOMPARE(describe(resolved), QString("name server"));
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString("took %1 ms").arg(ms)));
        if (abortAfterMs >= 0) {
            const int late = msSince(abortedAt);
            QVERIFY2(late < 250, qPrintable(QString("returned %1 ms after the abort").arg(late)));
        }
        QVERIFY(server.queries() > 0);  // it was this server that kept silent
        QCOMPARE(threadsAfter, threadsBefore);
    }

    // Lookups that end unanswered leave neither a socket nor a thread behind.
    void nothingPilesUp() {
        NameServer server(NameServer::Mode::Silent);
        engine::AbortSignal abort;
        // A first lookup before the baseline, so that whatever is set up once and kept is not
        // mistaken for a leak.
        resolveHost("station.test", kPort, Deadline::in(40, abort), server.address());
        const int filesBefore = openFiles();
        const int threadsBefore = threadCount();
        const int queriesBefore = server.queries();

        // A single descriptor or thread leaked per lookup would raise the counts by 20. At 40 ms
        // each the loop takes about 0.8 s.
        for (int i = 0; i < 20; ++i) {
            const Resolved resolved =
                resolveHost("station.test", kPort, Deadline::in(40, abort), server.address());
            QCOMPARE(describe(resolved), QString("name server"));
        }

        QCOMPARE(openFiles(), filesBefore);
        QCOMPARE(threadCount(), threadsBefore);
        // Each lookup must have sent a query; lookups that ended before opening a socket would
        // prove nothing about leaks.
        QVERIFY(server.queries() >= queriesBefore + 20);
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ResolverTest)
#include "resolver_test.moc"
