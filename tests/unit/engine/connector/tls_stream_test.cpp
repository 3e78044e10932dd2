/*
 * Drives the engine's TLS client over loopback and checks which failure kind or read result comes
 * back. The run first makes a throwaway certificate authority and four server certificates in a
 * temporary directory, which the servers and the trust settings then read. One server is a Python
 * script in a child process that reports over its standard output; the other is a GnuTLS thread in
 * this process. A test opens a TCP connection, hands it to startTls with a trust setting and a
 * deadline, and gets a stream or a failure kind written through a pointer. An abort signal carried
 * by the deadlines lets a second thread break off a handshake or a read.
 */
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <poll.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "../../loopback.h"
#include "engine/connector/tls_stream.h"

using engine::ByteStream;
using engine::FailureKind;

// Lets FailureKind be a column type for addColumn and QFETCH, which store values by meta-type. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FailureKind)

namespace {

// A TLS server of the test's own (tls_server.py) with one of the rig's
// certificates.
class TlsServer {
  public:
    // Returns once the script has written its first line or 10 s have gone by. That line must read
    // "listening <port>"; with anything else, or nothing, port() is 0, which a test can check
    // before connecting.
    TlsServer(const QString& dir, const QString& name, const char* mode) {
        // The script's errors go to the test's own output, while its standard output stays
        // readable here for the "listening" and "sni" lines.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("python3", {QStringLiteral(TLS_SERVER), dir + "/" + name + ".pem",
                                   dir + "/" + name + ".key", mode});
        QElapsedTimer t;
        t.start();
        // No event loop runs while a test function is busy, so waitForReadyRead has to pump the
        // process. It waits in steps of 100 ms because some bytes may arrive before the whole line
        // does.
        while (!process_.canReadLine() && t.elapsed() < 10000) {
            process_.waitForReadyRead(100);
        }
        const QByteArray line = process_.readLine().trimmed();
        // "listening " is 10 characters, so "listening 40123" leaves "40123". Text that is no
        // number also gives 0 from toInt.
        port_ = line.startsWith("listening ") ? line.mid(10).toInt() : 0;
    }
    // The script is not asked to finish: it is killed, and the wait collects it before process_ is
    // destroyed.
    ~TlsServer() {
        process_.kill();
        process_.waitForFinished();
    }
    int port() const { return port_; }
    // The name the client sent as SNI for its last connection, "-" for none.
    QByteArray sni() {
        QElapsedTimer t;
        t.start();
        // The line may come later than the client's side of the handshake, so it is waited for, up
        // to 5 s. If none comes the result is empty, which differs from "-", the answer for a
        // client that sent no name.
        while (!process_.canReadLine() && t.elapsed() < 5000) {
            process_.waitForReadyRead(100);
        }
        QByteArray last;
        // Empties what has piled up and keeps the last line, so a call uses up the reports of
        // earlier connections too.
        while (process_.canReadLine()) {
            last = process_.readLine().trimmed();
        }
        return last.startsWith("sni ") ? last.mid(4) : last;
    }

  private:
    QProcess process_;
    int port_ = 0;
};

// A TLS 1.2 server of the test's own, for what Python's ssl cannot send: once
// the handshake is done it sends warning alerts without end, as fast as it
// makes them (a few hundred to a write), until it is let go or 10 s have passed.
class AlertFlood {
  public:
    // The thread starts last because serve() uses the listening socket and the credentials at
    // once. The certificate and key must be PEM files that already exist.
    AlertFlood(const QString& certificate, const QString& key) {
        fd_ = bindLoopback(SOCK_STREAM, &port_);
        gnutls_certificate_allocate_credentials(&credentials_);
        gnutls_certificate_set_x509_key_file(credentials_, certificate.toUtf8().constData(),
                                             key.toUtf8().constData(), GNUTLS_X509_FMT_PEM);
        server_ = std::thread([this] { serve(); });
    }
    ~AlertFlood() {
        // The order matters. stop_ ends the sending loops, and the shutdown wakes a thread still
        // waiting in accept. Only after the join are the socket closed and the credentials freed,
        // since the thread uses both until it returns.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        server_.join();
        ::close(fd_);
        gnutls_certificate_free_credentials(credentials_);
    }
    int port() const { return port_; }
    // How many alerts have gone out.
    int sent() const { return sent_; }

  private:
    // GnuTLS writes its records through here. During the handshake they go straight to the socket;
    // while batching_ is set they are collected in batch_ and reported as fully sent, so GnuTLS
    // carries on without waiting for the client.
    static ssize_t push(gnutls_transport_ptr_t self, const void* data, size_t size) {
        auto* s = static_cast<AlertFlood*>(self);
        if (s->batching_) {
            s->batch_.append(static_cast<const char*>(data), size);
            return static_cast<ssize_t>(size);
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program.
        return ::send(s->client_, data, size, MSG_NOSIGNAL);
    }
    static ssize_t pull(gnutls_transport_ptr_t self, void* data, size_t size) {
        return ::recv(static_cast<AlertFlood*>(self)->client_, data, size, 0);
    }
    // The thread's whole life: one client, one handshake, then batches of alerts until stop_ is
    // set, 10 s pass or the client goes. A failed handshake skips the flood and goes on to the
    // clean-up.
    void serve() {
        client_ = ::accept(fd_, nullptr, nullptr);
        if (client_ < 0) {
            return;
        }
        gnutls_session_t session = nullptr;
        gnutls_init(&session, GNUTLS_SERVER);
        // Before TLS 1.3 a warning alert is not the end of the connection.
        gnutls_priority_set_direct(session, "NORMAL:-VERS-ALL:+VERS-TLS1.2", nullptr);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_);
        gnutls_transport_set_ptr(session, this);
        gnutls_transport_set_push_function(session, push);
        gnutls_transport_set_pull_function(session, pull);
        int rc = 0;
        // gnutls_handshake may return early with an error that is not fatal and has to be called
        // again. The loop ends with 0 for success or with a fatal code, and that rc decides
        // whether the flood starts.
        do {
            rc = gnutls_handshake(session);
        } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
        QElapsedTimer t;
        t.start();
        while (rc == 0 && !stop_ && t.elapsed() < 10000) {
            batching_ = true;
            // Each alert becomes a record of its own, so one round leaves 256 records in batch_
            // for writeBatch to send together. Sent singly, they could leave the client gaps in
            // which its read has to wait.
            for (int i = 0; i < 256; ++i) {
                gnutls_alert_send(session, GNUTLS_AL_WARNING, GNUTLS_A_USER_CANCELED);
            }
            batching_ = false;
            rc = writeBatch() ? 0 : -1;
            // The count moves in steps of 256 after a batch has been through writeBatch, so a
            // value above 0 tells the test that the flood is under way.
            sent_ += 256;
        }
        gnutls_deinit(session);
        ::close(client_);
    }
    // False when the client has gone.
    bool writeBatch() {
        // A send may take just part of the batch, so done marks where the next one goes on. The
        // client may stop reading for a while; the loop then waits for room and keeps looking at
        // stop_.
        size_t done = 0;
        while (done < batch_.size() && !stop_) {
            pollfd p{client_, POLLOUT, 0};
            // The wait is cut into 100 ms pieces so that a full socket buffer cannot keep the
            // destructor's join waiting for long after stop_ is set.
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            // POLLOUT promises room for some bytes, not for the whole rest. Without MSG_DONTWAIT
            // the send could block in the middle of a batch, where stop_ is not looked at.
            const ssize_t n = ::send(client_, batch_.data() + done, batch_.size() - done,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) {
                return false;
            }
            // With EAGAIN n is -1; it counts as 0 bytes, and the loop polls again.
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        batch_.clear();
        return true;
    }

    int fd_ = -1;
    int port_ = 0;
    int client_ = -1;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    // batching_ and batch_ are touched by the server thread alone, as GnuTLS calls push from
    // inside serve(). stop_ and sent_ are shared with the test's thread and therefore atomic.
    bool batching_ = false;
    std::string batch_;
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread server_;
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

// True when certtool ran to its end within 30 s with exit code 0; a program that cannot be started
// gives false as well. With the null device as input, a question from certtool meets the end of
// input instead of holding up the run.
bool certtool(const QStringList& arguments) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start("certtool", arguments);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

}  // namespace

// The slots run in one process and share just the certificates in dir_; servers, signals and
// streams are made anew in each test.
class TlsStreamTest : public QObject {
    Q_OBJECT
  private slots:
    // The rig's test authority and certificates, made afresh.
    void initTestCase() {
        // Qt Test calls initTestCase before the tests, and a failed check here keeps them from
        // running, so they can take the files for granted. The authority comes first, because the
        // server certificates are signed with its key.
        QVERIFY(dir_.isValid());
        const QString d = dir_.path();
        const QString cfg = QStringLiteral(RIG_TLS_DIR);
        QVERIFY(certtool({"--generate-privkey", "--key-type", "rsa", "--bits", "2048", "--outfile",
                          d + "/ca.key"}));
        QVERIFY(certtool({"--generate-self-signed", "--load-privkey", d + "/ca.key", "--template",
                          cfg + "/ca.cfg", "--outfile", d + "/ca.pem"}));
        for (const QString name : {"server", "expired", "wronghost", "untrusted"}) {
            QVERIFY(certtool({"--generate-privkey", "--key-type", "rsa", "--bits", "2048",
                              "--outfile", d + "/" + name + ".key"}));
            // The options common to both ways of signing. The template of the same name is what
            // sets "expired" and "wronghost" apart from "server".
            QStringList sign = {"--load-privkey", d + "/" + name + ".key",
                                "--template",     cfg + "/" + name + ".cfg",
                                "--outfile",      d + "/" + name + ".pem"};
            // This one signs itself, so no chain leads from it to ca.pem even when that file is
            // trusted.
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
        // SNI carries host names, not addresses, so the server is expected to report "-" here.
        QTest::newRow("good, by address")
            << "server"
            << "127.0.0.1" << true << FailureKind::Dropped << QByteArray("-");
        // The same certificate and name as in the first row; leaving out ca.pem is the sole
        // difference, so the failure comes from trust alone.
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
        // The connection goes to loopback as in the other rows. Just the name handed to startTls
        // changes, and with it both the SNI and the name the certificate is checked against.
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
        // Compared before the rows part ways, so the refused ones also prove that the name was
        // sent.
        QCOMPARE(server.sni(), sni);
        if (failure != FailureKind::Dropped) {
            QVERIFY(!stream);
            QCOMPARE(got, failure);
            return;
        }
        QVERIFY2(stream, engine::failureName(got));
        QCOMPARE(stream->writeAll("GET / HTTP/1.0\r\n\r\n", 18, engine::Deadline::in(3000, abort)),
                 ByteStream::Io::Ok);
        uint8_t buffer[64];
        size_t got_ = 0;
        QByteArray heard;
        ByteStream::Io io = ByteStream::Io::Ok;
        // The answer may arrive in several pieces, so they are joined until a read returns
        // something other than Ok. Each read has 3 s of its own, and the last result is kept for
        // the check below.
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
        // The lower bound shows that the handshake was really held until its 600 ms were up, with
        // 10 ms allowed for timing; the upper one leaves room for a slow machine.
        QVERIFY2(t.elapsed() >= 590 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));

        // Raises the signal after 150 ms, while the second handshake waits under a 5 s deadline.
        // An end within 400 ms can then come from the signal alone.
        std::thread pause([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            abort.raise();
        });
        t.restart();
        stream = engine::startTls(connectTo(server.port(), abort), "localhost", {},
                                  engine::Deadline::in(5000, abort), &got);
        // Joined before the checks: a failing QVERIFY returns from the function, and destroying a
        // thread that is still joinable would end the program.
        pause.join();
        QVERIFY(!stream);
        QVERIFY2(t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    }

    // With no authority in the system's store nothing can be verified: that is
    // the reason given, not the certificate's. An authority trusted besides
    // still vouches for its own.
    void anEmptyTrustStoreIsItsOwnReason_data() {
        QTest::addColumn<bool>("trustRig");
        QTest::addColumn<FailureKind>("failure");  // Dropped: none
        QTest::newRow("nothing trusted") << false << FailureKind::NoTrustStore;
        QTest::newRow("the rig's authority trusted besides") << true << FailureKind::Dropped;
    }
    void anEmptyTrustStoreIsItsOwnReason() {
        QFETCH(bool, trustRig);
        QFETCH(FailureKind, failure);
        QTemporaryDir empty;
        TlsServer server(dir_.path(), "server", "hello");
        engine::AbortSignal abort;
        engine::TlsTrust trust;
        // Points the system's store at a fresh empty directory, so the outcome does not depend on
        // what the machine running the test trusts.
        trust.systemCaDir = empty.path().toStdString();
        trust.extraCaFile = trustRig ? (dir_.path() + "/ca.pem").toStdString() : "";
        FailureKind got = FailureKind::Dropped;
        auto stream = engine::startTls(connectTo(server.port(), abort), "localhost", trust,
                                       engine::Deadline::in(5000, abort), &got);
        QCOMPARE(bool(stream), failure == FailureKind::Dropped);
        if (!stream) {
            QCOMPARE(got, failure);
        }
    }

    // Alerts without end (each one a record that the read goes round for,
    // without a wait) hold a read no longer than its deadline, nor past a pause.
    void endlessAlertsEndAtTheDeadline_data() {
        QTest::addColumn<bool>("pause");
        QTest::newRow("the deadline") << false;
        QTest::newRow("a pause") << true;
    }
    void endlessAlertsEndAtTheDeadline() {
        QFETCH(bool, pause);
        AlertFlood server(dir_.path() + "/server.pem", dir_.path() + "/server.key");
        engine::AbortSignal abort;
        engine::TlsTrust trust;
        trust.extraCaFile = (dir_.path() + "/ca.pem").toStdString();
        FailureKind got = FailureKind::Dropped;
        auto stream = engine::startTls(connectTo(server.port(), abort), "localhost", trust,
                                       engine::Deadline::in(5000, abort), &got);
        QVERIFY2(stream, engine::failureName(got));
        // Waits until a first batch is out, so that the read below meets alerts and not a silent
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT(server.sent() > 0, 5000);
        std::thread pauser([&abort, pause] {
            if (pause) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                abort.raise();
            }
        });
        QElapsedTimer t;
        t.start();
        uint8_t buffer[64];
        size_t n = 0;
        // Both rows are due to end after about 300 ms, one by its deadline and one by the signal,
        // whose row has a 5 s deadline. The flood itself can last 10 s, so an end within 3 s is
        // not the server's doing.
        const ByteStream::Io io = stream->read(buffer, sizeof buffer, &n,
                                               engine::Deadline::in(pause ? 5000 : 300, abort));
        // Taken before the join, so that waiting for the other thread does not count as reading
        // time.
        const qint64 took = t.elapsed();
        pauser.join();
        QCOMPARE(io, pause ? ByteStream::Io::Aborted : ByteStream::Io::Timeout);
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    }

  private:
    QTemporaryDir dir_;
};

// QProcess needs an application object but no display, hence the main without a GUI. The .moc file
// is included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TlsStreamTest)
#include "tls_stream_test.moc"
