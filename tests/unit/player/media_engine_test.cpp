#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "player/media_engine.h"

using engine::AudioFormat;
using engine::AudioOutput;
using player::MediaEngine;
using engine::PlayState;

Q_DECLARE_METATYPE(PlayState)

namespace {

// The engine's output in these tests: takes nothing, since no station plays.
class NoOutput : public AudioOutput {
  public:
    bool open(const AudioFormat&, int, std::string*) override { return true; }
    bool write(const int16_t*, size_t) override { return true; }
    void flush() override {}
    void close() override {}
};
std::unique_ptr<AudioOutput> noOutput() {
    return std::make_unique<NoOutput>();
}

// A listening socket on 127.0.0.1 that the test serves by hand (or not at all).
class Station {
  public:
    Station() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Station() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (server_.joinable()) {
            server_.join();
        }
        for (int c : clients_) {
            ::close(c);
        }
    }
    // Answers every connection with `reply` (or nothing); keeps it open unless
    // told to close it after the reply.
    void serve(QByteArray reply, bool closeAfter = false) {
        server_ = std::thread([this, reply, closeAfter] {
            while (!stop_) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) {
                    return;
                }
                clients_.push_back(c);
                ++connections;
                if (!reply.isEmpty()) {
                    (void)!::write(c, reply.constData(), static_cast<size_t>(reply.size()));
                }
                if (closeAfter) {
                    ::shutdown(c, SHUT_WR);
                }
            }
        });
    }
    QString address() const { return QStringLiteral("mms://127.0.0.1:%1/radio").arg(port_); }
    std::atomic<int> connections{0};

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
    std::vector<int> clients_;
};

QList<PlayState> statesOf(const QSignalSpy& spy) {
    QList<PlayState> out;
    for (const auto& args : spy) {
        out << args.at(0).value<PlayState>();
    }
    return out;
}

}  // namespace

class MediaEngineTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qRegisterMetaType<PlayState>(); }

    // A station that accepts and never answers: opening hangs in the pipeline, but
    // close and the engine's end return at once, and the watchdog reconnects.
    void aSilentStationBlocksNothing() {
        Station station;
        station.serve({});
        auto* engine = new MediaEngine(&noOutput);
        QSignalSpy spy(engine, &MediaEngine::stateChanged);
        QElapsedTimer t;
        t.start();
        engine->open(station.address());
        QVERIFY(t.elapsed() < 50);
        QTRY_VERIFY_WITH_TIMEOUT(statesOf(spy).contains(PlayState::Reconnecting), 10000);
        QCOMPARE(statesOf(spy).first(), PlayState::Connecting);
        QVERIFY(!statesOf(spy).contains(PlayState::Error));
        engine->open(station.address());
        QTest::qWait(200);
        t.restart();
        engine->close();
        QVERIFY(t.elapsed() < 50);
        t.restart();
        delete engine;
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    }

    void garbageIsAnError() {
        Station station;
        station.serve(QByteArray(4096, '\x5a') + "\r\n\r\n" + QByteArray(4096, '\x17'), true);
        MediaEngine engine(&noOutput);
        QSignalSpy spy(&engine, &MediaEngine::stateChanged);
        engine.open(station.address());
        QTRY_VERIFY_WITH_TIMEOUT(statesOf(spy).contains(PlayState::Error), 15000);
        QTest::qWait(1500);
        QCOMPARE(statesOf(spy).last(), PlayState::Error);
        QVERIFY(!statesOf(spy).contains(PlayState::Reconnecting));
    }

    void refusedIsAnErrorWithoutRetries() {
        int port = 0;
        {
            Station gone;  // closed again: its port refuses
            port = QUrl(gone.address()).port();
        }
        MediaEngine engine(&noOutput);
        QSignalSpy spy(&engine, &MediaEngine::stateChanged);
        engine.open(QStringLiteral("mms://127.0.0.1:%1/radio").arg(port));
        QTRY_VERIFY_WITH_TIMEOUT(statesOf(spy).contains(PlayState::Error), 10000);
        QTest::qWait(1500);
        QCOMPARE(statesOf(spy), (QList<PlayState>{PlayState::Connecting, PlayState::Error}));
        QCOMPARE(spy.last().at(1).toString(), QStringLiteral("无法连接电台"));
    }

    void reportsOfAStoppedSessionAreDropped() {
        Station station;
        station.serve({});
        MediaEngine engine(&noOutput);
        QSignalSpy spy(&engine, &MediaEngine::stateChanged);
        engine.open(station.address());
        engine.close();
        QTest::qWait(300);
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_MAIN(MediaEngineTest)
#include "media_engine_test.moc"
