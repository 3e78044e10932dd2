/*
 * Runs engine::startTls over loopback against a TLS server started as a child process, and checks
 * the failure reason, the SNI and the bytes that come through. The certificates are made once,
 * before the tests, in a temporary directory that the tests share. A test starts a server,
 * connects to its port over TCP and hands that connection to startTls with a deadline and an abort
 * signal. The server reports back in lines on its standard output: first its port, later the SNI.
 */
#include <netinet/in.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "engine/connector/tls_stream.h"

using engine::ByteStream;
using engine::FailureKind;

// The FailureKind column of verification_data() needs the enum to be known as a meta type; the
// macro has to stand at global scope.
Q_DECLARE_METATYPE(FailureKind)

namespace {

// A TLS server of the test's own (tls_server.py) with one of the rig's
// certificates.
class TlsServer {
  public:
    // Returns once the server has written its first line or ten seconds have passed; port() is 0
    // when no usable line came.
    TlsServer(const QString& dir, const QString& name, const char* mode) {
        // Only standard error goes through to the test's own output; standard output stays
        // readable here for the port and SNI lines.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("python3", {QStringLiteral(TLS_SERVER), dir + "/" + name + ".pem",
                                   dir + "/" + name + ".key", mode});
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine() && t.elapsed() < 10000) {
            process_.waitForReadyRead(100);
        }
        const QByteArray line = process_.readLine().trimmed();
        // "listening " is ten characters, so "listening 40123" gives 40123; text that is not a
        // number gives 0 as well.
        port_ = line.startsWith("listening ") ? line.mid(10).toInt() : 0;
    }
    ~TlsServer() {
        process_.kill();
        process_.waitForFinished();
    }
    int port() const { return port_; }
    // The name the client sent as SNI for its last connection, "-" for none.
    QByteArray sni() {
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine() && t.elapsed() < 5000) {
            process_.waitForReadyRead(100);
        }
        QByteArray last;
        // Lines left from earlier connections are read off too, and the newest one wins.
        while (process_.canReadLine()) {
            last = process_.readLine().trimmed();
        }
        // "sni localhost" gives "localhost"; after a timeout the result is empty, which matches no
        // row of the table.
        return last.startsWith("sni ") ? last.mid(4) : last;
    }

  private:
    QProcess process_;
    int port_ = 0;
};

engine::TcpConnection connectTo(int port, const engine::AbortSignal& abort) {
    sockaddr_storage storage{};
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(uint16_t(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FailureKind failure{};
    return engine::connectTcp({storage}, engine::Deadline::in(5000, abort), &failure);
}

bool certtool(const QStringList& arguments) {
    QProcess p;
    // With no input to read, a certtool that prompts gets end of file instead of waiting for a
    // terminal.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start("certtool", arguments);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

}  // namespace

class TlsStreamTest : public QObject {
    Q_OBJECT
  private slots:
    // The rig's test authority and certificates, made afresh.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString d = dir_.path();
        const QString cfg = QStringLiteral(RIG_TLS_DIR);
        QVERIFY(certtool({"--generate-privkey", "--key-type", "rsa", "--bits", "2048", "--outfile",
                          d + "/ca.key"}));
        // The authority signs itself with the key just made, and must exist before the loop, which
        // signs with it.
        QVERIFY(certtool({"--generate-self-signed", "--load-privkey", d + "/ca.key", "--template",
                          cfg + "/ca.cfg", "--outfile", d + "/ca.pem"}));
        for (const QString name : {"server", "expired", "wronghost", "untrusted"}) {
            QVERIFY(certtool({"--generate-privkey", "--key-type", "rsa", "--bits", "2048",
                              "--outfile", d + "/" + name + ".key"}));
            QStringList sign = {"--load-privkey", d + "/" + name + ".key",
                                "--template",     cfg + "/" + name + ".cfg",
                                "--outfile",      d + "/" + name + ".pem"};
            // This one signs itself, so it does not chain to ca.pem even when a row trusts that
            // file.
            if (name == "untrusted") {
                QVERIFY(certtool(QStringList{"--generate-self-signed"} + sign));
            } else {
                QVERIFY(
                    certtool(QStringList{"--generate-certificate", "--load-ca-privkey",
                                         d + "/ca.key", "--load-ca-certificate", d + "/ca.pem"} +
                             sign));
            }
        }
    }

    // Each way a certificate can fail has its own reason, and no stream is
    // handed out for it.
    void verification_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("host");  // the name the radio asked for
        QTest::addColumn<bool>("trustRig");
        QTest::addColumn<FailureKind>("failure");  // Dropped: none
        QTest::addColumn<QByteArray>("sni");
        QTest::newRow("good, by name")
            << "server"
            << "localhost" << true << FailureKind::Dropped << QByteArray("localhost");
        // SNI carries host names only, so for an address the server sees none.
        QTest::newRow("good, by address")
            << "server"
            << "127.0.0.1" << true << FailureKind::Dropped << QByteArray("-");
        QTest::newRow("the rig's authority not trusted")
            << "server"
            << "localhost" << false << FailureKind::CertUntrusted << QByteArray("localhost");
        QTest::newRow("self-signed")
            << "untrusted"
            << "localhost" << true << FailureKind::CertUntrusted << QByteArray("localhost");
        QTest::newRow("expired") << "expired"
                                 << "localhost" << true << FailureKind::CertExpired
                                 << QByteArray("localhost");
        QTest::newRow("another host's")
            << "wronghost"
            << "localhost" << true << FailureKind::CertWrongHost << QByteArray("localhost");
        QTest::newRow("asked for another name")
            << "server"
            << "radio.example" << true << FailureKind::CertWrongHost << QByteArray("radio.example");
    }
    void verification() {
        QFETCH(QString, certificate);
        QFETCH(QString, host);
        QFETCH(bool, trustRig);
        QFETCH(FailureKind, failure);
        QFETCH(QByteArray, sni);
        TlsServer server(dir_.path(), certificate, "hello");
        QVERIFY(server.port() > 0);
        engine::AbortSignal abort;
        engine::TlsTrust trust;
        trust.extraCaFile = trustRig ? (dir_.path() + "/ca.pem").toStdString() : "";
        FailureKind got = FailureKind::Dropped;
        auto stream = engine::startTls(connectTo(server.port(), abort), host.toStdString(), trust,
                                       engine::Deadline::in(5000, abort), &got);
        // The client sends the SNI in its first handshake message, before it sees a certificate,
        // so this holds for rejected ones too.
        QCOMPARE(server.sni(), sni);
        if (failure != FailureKind::Dropped) {
            QVERIFY(!stream);
            QCOMPARE(got, failure);
            return;
        }
        QVERIFY2(stream, engine::failureName(got));
        // 18 is the length of the request: 14 characters and two line ends of two.
        QCOMPARE(stream->writeAll("GET / HTTP/1.0\r\n\r\n", 18, engine::Deadline::in(3000, abort)),
                 ByteStream::Io::Ok);
        uint8_t buffer[64];
        size_t got_ = 0;
        QByteArray heard;
        ByteStream::Io io = ByteStream::Io::Ok;
        // The text may come in pieces, so they are gathered until a read gives something other
        // than Ok; each read gets three seconds of its own.
        while ((io = stream->read(buffer, sizeof buffer, &got_,
                                  engine::Deadline::in(3000, abort))) == ByteStream::Io::Ok) {
            heard += QByteArray(reinterpret_cast<const char*>(buffer), int(got_));
        }
        QCOMPARE(heard, QByteArray("hello"));
        // The server closed without close_notify: the end of the stream, not an error.
        QCOMPARE(io, ByteStream::Io::End);
    }

    // A server that takes the connection and never answers the handshake holds
    // it until the deadline, or until the listener pauses.
    void aSilentHandshakeEnds() {
        TlsServer server(dir_.path(), "server", "silent");
        engine::AbortSignal abort;
        FailureKind got = FailureKind::Dropped;
        QElapsedTimer t;
        t.start();
        auto stream = engine::startTls(connectTo(server.port(), abort), "localhost", {},
                                       engine::Deadline::in(600, abort), &got);
        QVERIFY(!stream);
        QCOMPARE(got, FailureKind::Stalled);
        // The timer started before the deadline was set, so a wait that lasts the full 600 ms
        // cannot read much less; ten milliseconds are left for rounding.
        QVERIFY2(t.elapsed() >= 590 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));

        std::thread pause([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            abort.raise();
        });
        // The clock restarts after the thread has been started, so about 150 ms are expected; 400
        // is far below the five-second deadline, which shows that the abort ended the wait.
        t.restart();
        stream = engine::startTls(connectTo(server.port(), abort), "localhost", {},
                                  engine::Deadline::in(5000, abort), &got);
        // Joined before the checks: a failed QVERIFY returns, and destroying a thread that is
        // still joinable would terminate the program.
        pause.join();
        QVERIFY(!stream);
        QVERIFY2(t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    }

  private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TlsStreamTest)
#include "tls_stream_test.moc"
