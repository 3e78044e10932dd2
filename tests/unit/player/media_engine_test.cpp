#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "../engine/fake_output.h"
#include "../loopback.h"
#include "player/media_engine.h"

using engine::AudioFormat;
using engine::AudioOutput;
using engine::PlayState;
using player::MediaEngine;

Q_DECLARE_METATYPE(PlayState)

namespace {

// The engine's output in these tests: a fake server that takes everything.
std::unique_ptr<AudioOutput> noOutput() {
    return std::make_unique<FakeOutput>();
}

// A listening socket on 127.0.0.1 that the test serves by hand (or not at all).
class Station {
  public:
    Station() { fd_ = bindLoopback(SOCK_STREAM, &port_); }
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
        QSignalSpy retries(engine, &MediaEngine::retrying);
        QTRY_VERIFY_WITH_TIMEOUT(retries.count() > 0, 10000);
        QCOMPARE(retries.first().at(0).toString(), QStringLiteral("电台没有响应"));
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

    // Every failure is shown with its own reason and tried again after a wait
    // that is counted down: 1 s after the first failure, 2 s after the second.
    void failuresAreRetriedWithTheirReason_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("garbage") << QByteArray(4096, '\x5a') + "\r\n\r\n" + QByteArray(4096, '\x17')
                                 << QStringLiteral("不是可播放的流");
        QTest::newRow("refused") << QByteArray() << QStringLiteral("无法连接电台");
        QTest::newRow("not found")
            << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n") << QStringLiteral("电台地址不存在");
        QTest::newRow("forbidden")
            << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << QStringLiteral("电台拒绝收听");
        QTest::newRow("wants a password")
            << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n")
            << QStringLiteral("电台需要密码");
        QTest::newRow("server error")
            << QByteArray("HTTP/1.1 503 Unavailable\r\n\r\n") << QStringLiteral("电台服务器出错");
        // The station's address sends the listener back to itself.
        QTest::newRow("redirect loop")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /radio\r\n\r\n")
            << QStringLiteral("地址循环转向");
    }
    void failuresAreRetriedWithTheirReason() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        std::unique_ptr<Station> station;
        QString address;
        if (reply.isEmpty()) {
            Station gone;  // closed again: its port refuses
            address = gone.address();
        } else {
            station = std::make_unique<Station>();
            station->serve(reply, true);
            address = station->address();
        }
        MediaEngine engine(&noOutput);
        QSignalSpy states(&engine, &MediaEngine::stateChanged);
        QSignalSpy retries(&engine, &MediaEngine::retrying);
        engine.open(address);
        // 1 s to wait, then trying, then 2 s ... 1 s, then trying again.
        const QList<int> countdown{1, 0, 2, 1, 0};
        QTRY_VERIFY_WITH_TIMEOUT(retries.count() >= countdown.size(), 15000);
        for (int i = 0; i < countdown.size(); ++i) {
            QCOMPARE(retries.at(i).at(0).toString(), reason);
            QCOMPARE(retries.at(i).at(1).toInt(), countdown[i]);
        }
        QVERIFY(!statesOf(states).contains(PlayState::Error));
        if (station) {
            // Three attempts at most so far, each trying MMS over HTTP and over TCP once.
            QVERIFY2(station->connections >= 2 && station->connections <= 6,
                     qPrintable(QString::number(station->connections)));
        }
    }

    // A name server that never answers: every Listen/Pause ends its lookup at
    // once, so neither threads nor sockets pile up, and the engine's end is quick.
    void lookupsDoNotPileUp() {
        int port = 0;
        const int silent = bindLoopback(SOCK_DGRAM, &port);
        engine::SessionSettings settings;
        settings.walk.nameServer = "127.0.0.1:" + std::to_string(port);
        const auto threads = [] { return QDir("/proc/self/task").count(); };
        const auto files = [] { return QDir("/proc/self/fd").count(); };
        const auto threadsIdle = threads();
        auto* engine = new MediaEngine(&noOutput);
        engine->setSettings(settings);
        engine->open(QStringLiteral("mms://station.invalid/radio"));
        QTest::qWait(300);  // the module is loaded once, on the first Listen
        engine->close();
        QTRY_VERIFY_WITH_TIMEOUT(threads() <= threadsIdle, 5000);
        const auto threadsBefore = threads();
        const auto filesBefore = files();
        for (int i = 0; i < 20; ++i) {
            engine->open(QStringLiteral("mms://station.invalid/radio"));
            QTest::qWait(50);
            engine->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(threads() <= threadsBefore, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(files() <= filesBefore, 2000);
        engine->open(QStringLiteral("mms://station.invalid/radio"));
        QTest::qWait(100);
        QElapsedTimer t;
        t.start();
        delete engine;
        QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed())));
        ::close(silent);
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
