#include <sys/prctl.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/output/audio_output.h"

// The output against a real PulseAudio of the test's own, which the test kills,
// stops and starts again: the ways a user's sound server goes away.

namespace {

constexpr int kRate = 48000;  // the null sink's own rate, so the recording is what we wrote
constexpr int kChannels = 2;
const engine::AudioFormat kFormat{kRate, kChannels};
const engine::AbortSignal kNeverAborted;
constexpr int kChunkMs = 25;  // what the engine hands over at a time

std::vector<int16_t> tone(int ms) {
    std::vector<int16_t> s;
    const int frames = kRate * ms / 1000;
    for (int i = 0; i < frames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 440 * i / kRate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

// Writes `ms` of a tone the way the engine does, a chunk at a time; false at the
// first write that fails.
bool play(engine::AudioOutput& out, int ms) {
    const std::vector<int16_t> chunk = tone(kChunkMs);
    for (int done = 0; done < ms; done += kChunkMs) {
        if (!out.write(chunk.data(), chunk.size() / kChannels)) {
            return false;
        }
    }
    return true;
}

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// Children die with the test, however it ends.
void dieWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// A PulseAudio with one null sink, reachable only through `dir`/native; started
// again in the same directory it listens on the same socket.
class SoundServer {
  public:
    explicit SoundServer(const QString& dir) : dir_(dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // As root PulseAudio runs per-user when told where to live.
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
            env.insert(QString::fromLatin1(name), dir);
        }
        process_.setProcessEnvironment(env);
        process_.setChildProcessModifier(dieWithParent);
        process_.start(QStringLiteral("pulseaudio"),
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--log-target=file:" + log(), "--log-level=warn", "-L",
                        "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1",
                        "-L", QStringLiteral("module-null-sink sink_name=rig rate=%1").arg(kRate)});
    }
    ~SoundServer() { kill(SIGKILL); }

    // Polls until the server answers, as a client would find it.
    bool waitReady() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            if (process_.state() == QProcess::NotRunning) {
                return false;
            }
            if (pactl({"set-default-sink", "rig"}).has_value()) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // Where the server logs: read when it fails to start.
    QString log() const { return dir_ + "/pulse.log"; }

    void signal(int sig) const { ::kill(static_cast<pid_t>(process_.processId()), sig); }

    // Sends `sig` and waits for the server to be gone.
    void kill(int sig) {
        if (process_.state() != QProcess::NotRunning) {
            signal(sig);
            signal(SIGCONT);
            process_.waitForFinished(10000);
        }
    }

    // The output of pactl ARGS against this server, or nothing when it fails.
    std::optional<QByteArray> pactl(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(clientEnvironment());
        p.setChildProcessModifier(dieWithParent);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        return p.readAllStandardOutput();
    }

    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), "unix:" + dir_ + "/native");
        return env;
    }

  private:
    QString dir_;
    QProcess process_;
};

// Records the null sink's monitor into a file, to see what the server played.
class Recorder {
  public:
    Recorder(const SoundServer& server, const QString& file) : file_(file) {
        process_.setProcessEnvironment(server.clientEnvironment());
        process_.setChildProcessModifier(dieWithParent);
        process_.start(QStringLiteral("parec"),
                       {"-d", "rig.monitor", "--raw", "--format=s16le", "--channels=2",
                        QStringLiteral("--rate=%1").arg(kRate), "--latency-msec=20", file});
    }
    ~Recorder() {
        process_.kill();
        process_.waitForFinished();
    }

    qint64 bytes() const { return QFileInfo(file_).size(); }

    // How long the recording holds sound (of the tone's loudness), in all.
    int heardMs() const {
        const std::vector<int> peaks = windowPeaks();
        return kWindowMs * static_cast<int>(std::count_if(peaks.begin(), peaks.end(),
                                                          [](int p) { return p > kLoud; }));
    }

    // How long the recording has been silent since the last sound.
    int quietForMs() const {
        const std::vector<int> peaks = windowPeaks();
        const auto last =
            std::find_if(peaks.rbegin(), peaks.rend(), [](int p) { return p > kLoud; });
        return kWindowMs * static_cast<int>(last - peaks.rbegin());
    }

  private:
    static constexpr int kWindowMs = 10;
    static constexpr int kLoud = 4000;  // half the tone's amplitude

    std::vector<int> windowPeaks() const {
        QFile f(file_);
        std::vector<int> peaks;
        if (!f.open(QIODevice::ReadOnly)) {
            return peaks;
        }
        const QByteArray raw = f.readAll();
        const auto* s = reinterpret_cast<const int16_t*>(raw.constData());
        const qsizetype window = kRate * kChannels * kWindowMs / 1000;
        for (qsizetype at = 0; at + window <= raw.size() / 2; at += window) {
            int peak = 0;
            for (qsizetype i = at; i < at + window; ++i) {
                peak = std::max(peak, std::abs(static_cast<int>(s[i])));
            }
            peaks.push_back(peak);
        }
        return peaks;
    }

    QString file_;
    QProcess process_;
};

bool listsOurStream(const SoundServer& server) {
    const auto inputs = server.pactl({"list", "sink-inputs"});
    return inputs && inputs->contains("application.name = \"Project2\"") &&
           inputs->contains("media.name = \"radio\"");
}

}  // namespace

class PulseOutputTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qputenv("PULSE_SERVER", ("unix:" + dir_->path() + "/native").toLocal8Bit());
    }

    void cleanup() {
        server_.reset();
        dir_.reset();
    }

    void openFailsQuicklyAndLeavesNothing_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("no server") << "none";
        QTest::newRow("stale socket of a killed server") << "killed";
        QTest::newRow("stopped server") << "stopped";
    }

    void openFailsQuicklyAndLeavesNothing() {
        QFETCH(QString, server);
        if (server != "none") {
            QVERIFY2(startServer(), "PulseAudio did not start");
            if (server == "killed") {
                server_->kill(SIGKILL);
                QVERIFY(QFile::exists(dir_->path() + "/native"));
            } else {
                server_->signal(SIGSTOP);
            }
        }
        const int threads = threadCount();
        auto out = engine::createSystemAudioOutput();
        std::string error;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!out->open(kFormat, 200, kNeverAborted, &error));
        const qint64 openMs = clock.elapsed();
        QVERIFY2(openMs < 1500, qPrintable(QString::number(openMs)));
        QVERIFY(!error.empty());
        qInfo("open failed after %lld ms: %s", openMs, error.c_str());
        QCOMPARE(threadCount(), threads);
        QVERIFY(!out->status().connected);
        QVERIFY(!play(*out, kChunkMs));
        out->close();
        out->close();
    }

    // The server gets the stream under our names and plays what is written; write()
    // waits for room as it plays instead of dropping sound; flush() empties it.
    void playsWhatIsWritten() {
        QVERIFY2(startServer(), "PulseAudio did not start");
        Recorder recorder(*server_, dir_->filePath("monitor.raw"));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytes() > 0, 10000);
        QCOMPARE(recorder.heardMs(), 0);

        auto out = engine::createSystemAudioOutput();
        std::string error;
        QVERIFY2(out->open(kFormat, 200, kNeverAborted, &error), error.c_str());
        QVERIFY(out->status().connected);
        QCOMPARE(out->status().underruns, 0u);
        QVERIFY(play(*out, 1000));
        const double queued = out->status().queuedMs;
        QVERIFY2(queued > 300 && queued <= 2000, qPrintable(QString::number(queued)));
        QTRY_VERIFY_WITH_TIMEOUT(listsOurStream(*server_), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.heardMs() > 0, 10000);

        // Four seconds into a buffer of at most one and a half: the writes must
        // wait for the server to play some, and the buffer must stay that deep.
        QElapsedTimer clock;
        clock.start();
        double deepest = 0;
        for (int ms = 0; ms < 4000; ms += kChunkMs) {
            QVERIFY(play(*out, kChunkMs));
            deepest = std::max(deepest, out->status().queuedMs);
        }
        const qint64 took = clock.elapsed();
        qInfo("4 s written in %lld ms, at most %.0f ms queued", took, deepest);
        QVERIFY2(took > 1500, qPrintable(QString::number(took)));
        QVERIFY2(deepest > 500 && deepest < 2500, qPrintable(QString::number(deepest)));
        QVERIFY(out->status().connected);

        // What the flush drops is never heard: of the five seconds written, all
        // but what was queued at the flush.
        const double queuedAtFlush = out->status().queuedMs;
        QVERIFY2(queuedAtFlush > 250, qPrintable(QString::number(queuedAtFlush)));
        out->flush();
        QTRY_VERIFY_WITH_TIMEOUT(out->status().queuedMs < 100, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.quietForMs() >= 1000, 10000);
        const int heard = recorder.heardMs();
        qInfo("%d ms heard of 5000 written, %.0f ms queued at the flush", heard, queuedAtFlush);
        QVERIFY2(heard > 3000 && heard < 5000 - queuedAtFlush + 200,
                 qPrintable(QString::number(heard)));

        QVERIFY(play(*out, 300));
        QVERIFY(out->status().connected);
    }

    // Nothing is heard before the start amount is in; after that, each time the
    // buffer runs dry counts once, from zero at every open().
    void startsWithTheStartAmountAndCountsUnderruns() {
        QVERIFY2(startServer(), "PulseAudio did not start");
        Recorder recorder(*server_, dir_->filePath("monitor.raw"));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytes() > 0, 10000);
        auto out = engine::createSystemAudioOutput();
        std::string error;
        QVERIFY2(out->open(kFormat, 200, kNeverAborted, &error), error.c_str());

        QVERIFY(play(*out, 100));
        // The recording is the clock: a second of it passes with nothing heard.
        const qint64 mark = recorder.bytes();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytes() > mark + kRate * kChannels * 2, 10000);
        QCOMPARE(recorder.heardMs(), 0);
        QCOMPARE(out->status().underruns, 0u);

        // Each burst is the start amount, so it plays whole and then runs dry once.
        QVERIFY(play(*out, 100));
        QTRY_COMPARE_WITH_TIMEOUT(out->status().underruns, 1u, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.heardMs() > 0, 10000);
        QVERIFY(play(*out, 200));
        QTRY_COMPARE_WITH_TIMEOUT(out->status().underruns, 2u, 10000);

        out->close();
        QVERIFY2(out->open(kFormat, 200, kNeverAborted, &error), error.c_str());
        QCOMPARE(out->status().underruns, 0u);
    }

    void serverLossFailsWritesAndANewServerPlays_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("terminated") << int(SIGTERM);
    }

    void serverLossFailsWritesAndANewServerPlays() {
        QFETCH(int, sig);
        QVERIFY2(startServer(), "PulseAudio did not start");
        auto out = engine::createSystemAudioOutput();
        std::string error;
        QVERIFY2(out->open(kFormat, 200, kNeverAborted, &error), error.c_str());
        QVERIFY(play(*out, 500));

        QElapsedTimer clock;
        clock.start();
        server_->signal(sig);
        // The engine keeps writing until a write fails.
        while (play(*out, kChunkMs) && clock.elapsed() < 10000) {
        }
        const qint64 noticed = clock.elapsed();
        qInfo("server loss noticed after %lld ms", noticed);
        QVERIFY2(noticed < 2500, qPrintable(QString::number(noticed)));
        QVERIFY(!out->status().connected);
        QVERIFY(!play(*out, kChunkMs));
        out->flush();

        clock.restart();
        out->close();
        const qint64 closeMs = clock.elapsed();
        qInfo("closed in %lld ms", closeMs);
        QVERIFY2(closeMs < 500, qPrintable(QString::number(closeMs)));
        out->close();

        server_->kill(SIGKILL);
        QVERIFY2(startServer(), "PulseAudio did not start");
        Recorder recorder(*server_, dir_->filePath("monitor.raw"));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytes() > 0, 10000);
        QVERIFY2(out->open(kFormat, 200, kNeverAborted, &error), error.c_str());
        QVERIFY(play(*out, 500));
        QVERIFY(out->status().connected);
        QVERIFY(out->status().queuedMs > 0);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.heardMs() > 0, 10000);
    }

    // A server that is there but takes nothing (stopped, swapping) must not hold
    // the engine: writes give up, close() is quick, open() fails.
    void stoppedServerCannotHoldTheEngine() {
        QVERIFY2(startServer(), "PulseAudio did not start");
        auto out = engine::createSystemAudioOutput();
        std::string error;
        QVERIFY2(out->open(kFormat, 200, kNeverAborted, &error), error.c_str());
        server_->signal(SIGSTOP);
        // status() answers from what the client knows, without asking the server.
        QVERIFY(play(*out, 300));
        const engine::OutputStatus status = out->status();
        QVERIFY(status.connected);
        QVERIFY2(status.queuedMs > 200 && status.queuedMs < 400,
                 qPrintable(QString::number(status.queuedMs)));

        QElapsedTimer total;
        total.start();
        qint64 longest = 0;
        bool ok = true;
        while (ok && total.elapsed() < 15000) {
            QElapsedTimer call;
            call.start();
            ok = play(*out, 100);
            longest = std::max(longest, call.elapsed());
        }
        qInfo("writes gave up after %lld ms, the longest took %lld ms", total.elapsed(), longest);
        QVERIFY(!ok);
        QVERIFY2(longest < 3000, qPrintable(QString::number(longest)));

        QElapsedTimer clock;
        clock.start();
        out->close();
        const qint64 closeMs = clock.elapsed();
        qInfo("closed in %lld ms", closeMs);
        QVERIFY2(closeMs < 500, qPrintable(QString::number(closeMs)));

        const int threads = threadCount();
        clock.restart();
        QVERIFY(!out->open(kFormat, 200, kNeverAborted, &error));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(threadCount(), threads);
    }

    // Pause while a write waits for room (a full buffer on a playing server, or a
    // server that takes nothing) ends the wait at once, and the output stays good.
    void abortEndsAWriteAtOnce_data() {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("full buffer") << false;
        QTest::newRow("stopped server") << true;
    }
    void abortEndsAWriteAtOnce() {
        QFETCH(bool, stopped);
        QVERIFY2(startServer(), "PulseAudio did not start");
        auto out = engine::createSystemAudioOutput();
        std::string error;
        engine::AbortSignal abort;
        QVERIFY2(out->open(kFormat, 200, abort, &error), error.c_str());
        // Written until a write has to wait: the buffer is full then.
        QElapsedTimer filling;
        filling.start();
        for (qint64 took = 0; took < 20 && filling.elapsed() < 10000;) {
            QElapsedTimer write;
            write.start();
            QVERIFY(play(*out, kChunkMs));
            took = write.elapsed();
        }
        if (stopped) {
            server_->signal(SIGSTOP);
        }
        // Ten seconds: more than any buffer the server grants, also one it grew
        // after underruns on a machine short of CPU, so that the write waits for
        // room whether or not the buffer was full when it began.
        const std::vector<int16_t> second = tone(10000);
        QElapsedTimer clock;
        clock.start();
        qint64 raisedAt = 0;
        std::thread pause([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            raisedAt = clock.elapsed();
            abort.raise();
        });
        const bool ok = out->write(second.data(), second.size() / kChannels);
        const qint64 returnedAt = clock.elapsed();
        pause.join();
        qInfo("the write returned %lld ms after the abort", returnedAt - raisedAt);
        QVERIFY(ok);
        QVERIFY2(returnedAt >= raisedAt, "the write did not wait: the test shows nothing");
        QVERIFY2(returnedAt - raisedAt < 50, qPrintable(QString::number(returnedAt - raisedAt)));
        // Already raised: returns at once again.
        clock.restart();
        QVERIFY(out->write(second.data(), second.size() / kChannels));
        QVERIFY2(clock.elapsed() < 50, qPrintable(QString::number(clock.elapsed())));
        if (stopped) {
            server_->signal(SIGCONT);
        }
        QVERIFY(out->status().connected);
        // A stream opened with that abort raised is not waited for.
        clock.restart();
        out->close();
        out->open(kFormat, 200, abort, &error);
        QVERIFY2(clock.elapsed() < 50, qPrintable(QString::number(clock.elapsed())));
    }

  private:
    bool startServer() {
        server_ = std::make_unique<SoundServer>(dir_->path());
        if (server_->waitReady()) {
            return true;
        }
        QFile log(server_->log());
        if (log.open(QIODevice::ReadOnly)) {
            qWarning("%s", log.readAll().constData());
        }
        return false;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SoundServer> server_;
};

QTEST_GUILESS_MAIN(PulseOutputTest)
#include "pulse_output_test.moc"
