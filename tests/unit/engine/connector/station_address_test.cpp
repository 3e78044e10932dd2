/*
 * Checks the plain functions behind opening a station: splitting an address into host, path and
 * the transports to try in order, building the URL for MMS over TCP, choosing the wait before a
 * retry and rounding that wait for display. They take values and return values, so no socket or
 * timer is involved and each row stands by itself. The order of the forms matters as much as their
 * content, because the time limits checked for a pair depend on which one comes first.
 */
#include <QTest>

#include "engine/connector/retry_policy.h"
#include "engine/connector/station_address.h"

using engine::Transport;

class StationAddressTest : public QObject {
    Q_OBJECT
  private slots:
    // Each form as "http:PORT", "https:PORT" or "tcp:PORT"; "-" when the address
    // is refused.
    void forms_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("forms");
        // Without a port each form gets the default of its own protocol, 80 for HTTP and 1755 for
        // MMS over TCP; a port in the address replaces both, as in the next row.
        QTest::newRow("mms: HTTP first, then TCP")
            << "mms://radio.example/radio"
            << "radio.example"
            << "/radio" << QStringList{"http:80", "tcp:1755"};
        QTest::newRow("with a port, both on it")
            << "mms://127.0.0.1:8080/radio"
            << "127.0.0.1"
            << "/radio" << QStringList{"http:8080", "tcp:8080"};
        QTest::newRow("scheme in capitals") << "MMS://radio.example/radio"
                                            << "radio.example"
                                            << "/radio" << QStringList{"http:80", "tcp:1755"};
        // The brackets only separate the address from the port and are not part of the host;
        // mmsTcpUrl() has to put them back.
        QTest::newRow("IPv6 literal") << "mms://[::1]:8080/radio"
                                      << "::1"
                                      << "/radio" << QStringList{"http:8080", "tcp:8080"};
        QTest::newRow("mmsh: HTTP alone") << "mmsh://h/radio"
                                          << "h"
                                          << "/radio" << QStringList{"http:80"};
        QTest::newRow("mmst: TCP alone") << "mmst://h:99/radio"
                                         << "h"
                                         << "/radio" << QStringList{"tcp:99"};
        // The query stays attached to the path, since an HTTP request sends the two together.
        QTest::newRow("plain HTTP with a query") << "http://h:8000/live.mp3?x=1"
                                                 << "h"
                                                 << "/live.mp3?x=1" << QStringList{"http:8000"};
        QTest::newRow("https: HTTP over TLS") << "HTTPS://h/live"
                                              << "h"
                                              << "/live" << QStringList{"https:443"};
        QTest::newRow("https with a port") << "https://h:8443/live"
                                           << "h"
                                           << "/live" << QStringList{"https:8443"};
        // An HTTP request needs a path, so a missing one becomes "/".
        QTest::newRow("no path") << "http://h"
                                 << "h"
                                 << "/" << QStringList{"http:80"};
        // For refused addresses the host and path columns are left empty and are not compared.
        QTest::newRow("mms without //") << "mms:radio"
                                        << ""
                                        << "" << QStringList{"-"};
        QTest::newRow("unknown scheme") << "ftp://h/radio"
                                        << ""
                                        << "" << QStringList{"-"};
        QTest::newRow("no host") << "mms:///radio"
                                 << ""
                                 << "" << QStringList{"-"};
        // The whole port must be digits: reading only the leading 8 would lead to a port nobody
        // asked for.
        QTest::newRow("port not a number") << "mms://h:8o/radio"
                                           << ""
                                           << "" << QStringList{"-"};
        // Ports have 16 bits; cut to that size 70000 would become 4464, so it must be refused and
        // not wrapped.
        QTest::newRow("port too large") << "mms://h:70000/radio"
                                        << ""
                                        << "" << QStringList{"-"};
        QTest::newRow("port zero") << "mms://h:0/radio"
                                   << ""
                                   << "" << QStringList{"-"};
        QTest::newRow("unclosed bracket") << "mms://[::1/radio"
                                          << ""
                                          << "" << QStringList{"-"};
    }
    void forms() {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QStringList, forms);
        const auto parsed = engine::parseStationAddress(address.toStdString());
        // Returns before `parsed` is dereferenced, as it holds nothing for a refused address.
        if (forms == QStringList{"-"}) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(QString::fromStdString(parsed->host), host);
        QCOMPARE(QString::fromStdString(parsed->path), path);
        QStringList got;
        for (const auto& f : parsed->forms) {
            // The transport decides first, and `secure` only tells https from http, so a TCP form
            // is labelled tcp whatever that flag says.
            got << QStringLiteral("%1:%2")
                       .arg(f.transport == Transport::MmsTcp ? "tcp"
                            : f.secure                       ? "https"
                                                             : "http")
                       .arg(f.port);
            // No single form may use more than the 5000 ms allowed for opening, even when it is
            // the only one.
            QVERIFY(f.openTimeoutMs > 0 && f.openTimeoutMs <= 5000);
        }
        QCOMPARE(got, forms);
        if (parsed->forms.size() == 2) {
            // The TCP form may hang on a port that speaks HTTP only: it gets less time,
            // and both together stay within the opening deadline.
            QVERIFY(parsed->forms[1].openTimeoutMs < parsed->forms[0].openTimeoutMs);
            QVERIFY(parsed->forms[0].openTimeoutMs + parsed->forms[1].openTimeoutMs <= 5000);
        }
    }

    // An IPv6 host is put in brackets, because its own colons could otherwise not be told from the
    // one before the port.
    void tcpUrl() {
        QCOMPARE(engine::mmsTcpUrl("127.0.0.1", 1755, "/radio"),
                 std::string("mmst://127.0.0.1:1755/radio"));
        QCOMPARE(engine::mmsTcpUrl("::1", 8080, "/radio"), std::string("mmst://[::1]:8080/radio"));
    }

    // The waits before each attempt of a run of failures.
    void backoff_data() {
        QTest::addColumn<bool>("afterPlaying");
        QTest::addColumn<QList<int>>("waits");
        // The wait doubles from one second: attempt 4 waits 8000 ms, and attempt 5 would wait
        // 16000 but is held at 10000.
        QTest::newRow("down from the start")
            << false << QList<int>{1000, 2000, 4000, 8000, 10000, 10000, 10000};
        // The same series moved back by one place, with an immediate first attempt in front.
        QTest::newRow("dropped while playing: at once first")
            << true << QList<int>{0, 1000, 2000, 4000, 8000, 10000, 10000};
    }
    void backoff() {
        QFETCH(bool, afterPlaying);
        QFETCH(QList<int>, waits);
        for (int i = 0; i < waits.size(); ++i) {
            // Attempts are numbered from 1, the list from 0.
            QCOMPARE(engine::retryDelayMs(i + 1, afterPlaying), waits[i]);
        }
        // Doubling a million times would overflow any integer, so the limit has to hold without
        // the full product being computed.
        QCOMPARE(engine::retryDelayMs(1000000, afterPlaying), 10000);
        // Attempt 0 is treated as the first one.
        QCOMPARE(engine::retryDelayMs(0, afterPlaying), waits[0]);
    }

    // Seconds are rounded up, so 1001 ms shows 2 and 1 ms still shows 1; zero appears only when no
    // time is left, and a wait already overrun shows zero instead of a negative number.
    void countdown() {
        const int ms[] = {-5, 0, 1, 999, 1000, 1001, 2100, 10000};
        const int shown[] = {0, 0, 1, 1, 1, 2, 3, 10};
        for (size_t i = 0; i < std::size(ms); ++i) {
            QCOMPARE(engine::secondsShown(ms[i]), shown[i]);
        }
    }
};

QTEST_APPLESS_MAIN(StationAddressTest)
#include "station_address_test.moc"
