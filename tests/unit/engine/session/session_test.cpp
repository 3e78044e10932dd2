#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../../loopback.h"
#include "../fake_output.h"
#include "../web_server.h"
#include "engine/session.h"

using engine::PlayState;

namespace {

// What a session reported, in order: "state:Name", "retry:reason:seconds".
class Recorder : public engine::SessionEvents {
  public:
    void state(PlayState s, const std::string&) override {
        add(std::string("state:") + engine::playStateName(s));
    }
    void retrying(engine::FailureKind reason, int seconds) override {
        add(std::string("retry:") + engine::failureName(reason) + ":" + std::to_string(seconds));
    }
    void failed(engine::FailureKind reason) override {
        add(std::string("failed:") + engine::failureName(reason));
    }
    void buffering(int) override {}
    void title(const std::string& t) override { add("title:" + t); }
    void position(int64_t) override {}

    QStringList events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    QString lastState() const {
        const QStringList all = events();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->startsWith("state:")) {
                return it->mid(6);
            }
        }
        return {};
    }

  private:
    void add(const std::string& e) {
        std::lock_guard lock(mutex_);
        events_ << QString::fromStdString(e);
    }
    mutable std::mutex mutex_;
    QStringList events_;
};

// A plain HTTP station in the test: serves an MP3 of a tone, at its own pace.
class Mp3Station {
  public:
    // firstBytes > 0: that much goes out at the connection, then nothing for pauseMs.
    explicit Mp3Station(const QByteArray& mp3, qsizetype firstBytes = 0, int pauseMs = 0)
        : mp3_(mp3), firstBytes_(firstBytes), pauseMs_(pauseMs) {
        fd_ = bindLoopback(SOCK_STREAM, &port_);
        server_ = std::thread([this] { serve(); });
    }
    ~Mp3Station() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        server_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/radio"; }
    std::atomic<int> connections{0};

  private:
    void serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            ++connections;
            char request[4096];
            (void)!::recv(c, request, sizeof request, 0);
            const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
            (void)!::send(c, head.constData(), static_cast<size_t>(head.size()), MSG_NOSIGNAL);
            qsizetype sent = 0;
            if (firstBytes_ > 0) {
                (void)!::send(c, mp3_.constData(), static_cast<size_t>(firstBytes_), MSG_NOSIGNAL);
                sent = firstBytes_;
                for (int waited = 0; waited < pauseMs_ && !stop_; waited += 10) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            // 128 kb/s: 16 kB a second, sent in 2 kB steps, half a second ahead.
            QElapsedTimer t;
            t.start();
            for (const qsizetype start = sent; !stop_;) {
                const qsizetype n = 2048;
                QByteArray piece = mp3_.mid(sent % mp3_.size(), n);
                if (::send(c, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL) <
                    0) {
                    break;
                }
                sent += piece.size();
                const qint64 ahead = (sent - start) * 1000 / 16000 - t.elapsed() - 500;
                if (ahead > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
                }
            }
            ::close(c);
        }
    }
    QByteArray mp3_;
    qsizetype firstBytes_ = 0;
    int pauseMs_ = 0;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

// One session on a thread of its own, ended by its destructor.
struct Running {
    Running(const std::string& url, engine::AudioOutput& output, engine::SessionSettings s = {}) {
        thread = std::thread([&, url, s] {
            engine::runSession(url, abort, controls, output, events, s);
            finished = true;
        });
    }
    ~Running() { stop(); }
    void stop() {
        abort.raise();
        if (thread.joinable()) {
            thread.join();
        }
    }
    engine::AbortSignal abort;
    std::atomic<bool> finished{false};
    engine::SessionControls controls;
    Recorder events;
    std::thread thread;
};

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString path = dir_.filePath("tone.mp3");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
                     {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=6:r=44100",
                      "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", path});
        QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        mp3_ = f.readAll();
    }

    // The sound server goes while the station plays: the session says so, keeps
    // the station's connection, and plays into the server again once it is back.
    void soundServerComesAndGoes() {
        Mp3Station station(mp3_);
        FakeOutput output;
        Running session(station.url(), output);
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 5000);
        output.serverUp = false;
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("NoSoundServer"), 3000);
        const int opens = output.opens;
        QTRY_VERIFY_WITH_TIMEOUT(output.opens >= opens + 2, 3000);  // it keeps looking
        const long long written = output.framesWritten;
        output.serverUp = true;
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(output.framesWritten > written + 44100, 3000);
        QCOMPARE(station.connections.load(), 1);
        QVERIFY(!session.events.events().join(' ').contains("Reconnecting"));
    }

    void noSoundServerAtTheStart() {
        Mp3Station station(mp3_);
        FakeOutput output;
        output.serverUp = false;
        Running session(station.url(), output);
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("NoSoundServer"), 5000);
        output.serverUp = true;
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 2000);
    }

    // The output ran dry: the display says buffering until the reserve is back.
    void anUnderrunShowsBuffering() {
        Mp3Station station(mp3_);
        FakeOutput output;
        Running session(station.url(), output);
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 5000);
        // Reported with sound still queued, it is the server's render-ahead: no change.
        int before = session.events.events().size();
        ++output.underruns;
        QTest::qWait(500);
        QVERIFY(!session.events.events().mid(before).contains("state:Buffering"));
        // With the queue empty it is silence.
        before = session.events.events().size();
        output.queuedMs = 0;
        ++output.underruns;
        QTRY_VERIFY_WITH_TIMEOUT(session.events.events().mid(before).contains("state:Buffering"),
                                 2000);
        output.queuedMs = 300;
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 3000);
    }

    // The decoded frames of one arrival go to the output together: the output (and
    // the sound server's thread behind it) is woken per arrival, not per frame.
    // The station sends 2 kB every 128 ms, about five MP3 frames each time.
    void soundGoesOutOncePerArrival() {
        Mp3Station station(mp3_);
        FakeOutput output;
        Running session(station.url(), output);
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 5000);
        QTest::qWait(1000);  // past the start's burst
        const int writes = output.writes;
        const long long frames = output.framesWritten;
        QTest::qWait(2000);
        const double seconds = static_cast<double>(output.framesWritten - frames) / 44100;
        const double perSecond = (output.writes - writes) / seconds;
        QVERIFY2(seconds > 1.5, qPrintable(QString::number(seconds)));
        QVERIFY2(perSecond < 16, qPrintable(QString::number(perSecond)));
    }

    // An MP3 station that sends half a second at the connection and then nothing
    // for a while plays that half second: FFmpeg's first look at a stream would
    // wait for 32 kB (two seconds of it) before the first sound.
    void anMp3StationPlaysFromItsFirstBytes() {
        Mp3Station station(mp3_, 8192, 3000);
        FakeOutput output;
        Running session(station.url(), output);
        QTRY_COMPARE_WITH_TIMEOUT(station.connections.load(), 1, 5000);
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.writes > 0, 2000);
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(session.events.lastState(), QString("Playing"));
    }

    // A first arrival too short to last until the next may come is held, and goes
    // out in one piece once it would last that long, without waiting for more.
    // Here the next may take 1.5 s; the station sends half a second, then nothing
    // for 3 s. The held sound, played at 0.9, is due about 1 s after it came.
    void aShortFirstArrivalGoesOutWhenDue() {
        Mp3Station station(mp3_, 8192, 3000);
        FakeOutput output;
        output.queuedMs = 0;
        engine::SessionSettings settings;
        settings.play.buffer.startCoverMs = 1500;
        Running session(station.url(), output, settings);
        QTRY_COMPARE_WITH_TIMEOUT(station.connections.load(), 1, 5000);
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.writes > 0, 2500);
        QVERIFY2(t.elapsed() >= 600, qPrintable(QString("out at once: %1 ms").arg(t.elapsed())));
        QVERIFY2(t.elapsed() < 2500, "held until the station sent more");
        QCOMPARE(output.writes.load(), 1);
        QVERIFY2(output.framesWritten >= 44100 * 4 / 10,
                 qPrintable(QString::number(output.framesWritten)));
        QCOMPARE(session.events.lastState(), QString("Playing"));
    }

    // A playlist's entries are tried in order until one plays; when none does,
    // the most telling reason of them is shown. Entries resolve against the
    // playlist's own address, and a playlist naming itself ends at the depth limit.
    void playlists_data() {
        QTest::addColumn<QByteArray>("pls");
        QTest::addColumn<QString>("outcome");  // "play" or the retry reason
        int closed = 0;
        ::close(bindLoopback(SOCK_STREAM, &closed));
        const QByteArray dead = "http://127.0.0.1:" + QByteArray::number(closed) + "/";
        QTest::newRow("dead first entry") << "[playlist]\nFile1=" + dead + "\nFile2=/stream\n"
                                          << "play";
        QTest::newRow("nested") << QByteArray("[playlist]\nFile1=inner.m3u\n") << "play";
        QTest::newRow("none plays: the most telling reason")
            << "[playlist]\nFile1=" + dead + "\nFile2=/missing\nFile3=" + dead + "\n"
            << "not-found";
        QTest::newRow("names itself")
            << QByteArray("[playlist]\nFile1=/list.pls\n") << "not-a-stream";
        QTest::newRow("an unknown form")
            << QByteArray("[playlist]\nFile1=rtsp://h/x\n") << "unknown-address";
    }
    void playlists() {
        QFETCH(QByteArray, pls);
        QFETCH(QString, outcome);
        WebServer web;
        web.stream("/stream", mp3_);
        web.text("/list.pls", "audio/x-scpls", pls);
        web.text("/inner.m3u", "audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Inner\nstream\n");
        FakeOutput output;
        Running session(web.url("/list.pls"), output);
        if (outcome == "play") {
            QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState(), QString("Playing"), 8000);
            QVERIFY(output.framesWritten > 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(session.events.events().join(' ').contains("retry:"), 8000);
        const QStringList events = session.events.events().filter("retry:");
        QVERIFY2(events.first().startsWith("retry:" + outcome + ":"), qPrintable(events.first()));
        QCOMPARE(output.framesWritten.load(), 0LL);
    }

    // Pause ends a session at once in each of its waits.
    void abortIsQuick_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("playing") << "playing";
        QTest::newRow("waiting to retry") << "retry";
        QTest::newRow("no sound server") << "nosound";
    }
    void abortIsQuick() {
        QFETCH(QString, where);
        Mp3Station station(mp3_);
        FakeOutput output;
        output.serverUp = where != "nosound";
        const std::string url =
            where == "retry" ? std::string("http://127.0.0.1:1/radio") : station.url();
        Running session(url, output);
        const QString waitFor = where == "playing" ? "Playing"
                                : where == "retry" ? "Reconnecting"
                                                   : "NoSoundServer";
        QTRY_COMPARE_WITH_TIMEOUT(session.events.lastState() == "Reconnecting" ||
                                          session.events.events().join(' ').contains("retry:")
                                      ? QString("Reconnecting")
                                      : session.events.lastState(),
                                  waitFor, 5000);
        QElapsedTimer t;
        t.start();
        session.stop();
        QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed())));
    }

  private:
    QTemporaryDir dir_;
    QByteArray mp3_;
};

QTEST_GUILESS_MAIN(SessionTest)
#include "session_test.moc"
