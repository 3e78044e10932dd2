#include <QTest>
#include <cmath>
#include <random>
#include <vector>

#include "engine/decoder/time_stretch.h"

using engine::TimeStretch;

namespace {

constexpr int kRate = 44100;
constexpr size_t kChunk = 2048;  // what one decoded frame of the station's codec holds

std::vector<int16_t> tone(double hz, double seconds, double phase = 0) {
    std::vector<int16_t> s;
    const auto n = static_cast<size_t>(seconds * kRate);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<int16_t>(
            std::lrint(12000 * std::sin(phase + 2 * M_PI * hz * static_cast<double>(i) / kRate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

// Feeds `in` in decoder-sized chunks, each at the tempo `tempoOf(chunk index)` gives.
template <typename F>
std::vector<int16_t> run(TimeStretch& ts, const std::vector<int16_t>& in, F tempoOf) {
    std::vector<int16_t> out;
    const size_t frames = in.size() / 2;
    for (size_t at = 0, k = 0; at < frames; at += kChunk, ++k) {
        ts.process(in.data() + at * 2, std::min(kChunk, frames - at), tempoOf(k), &out);
    }
    return out;
}

// Frequency from upward zero crossings of the left channel.
double frequency(const std::vector<int16_t>& s) {
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 2; i < s.size(); i += 2) {
        if (s[i - 2] < 0 && s[i] >= 0) {
            first = crossings == 0 ? i / 2 : first;
            last = i / 2;
            ++crossings;
        }
    }
    return (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
}

// The largest step between neighbouring samples: a click shows as a jump far
// beyond what the tone itself does.
int largestStep(const std::vector<int16_t>& s) {
    int step = 0;
    for (size_t i = 2; i < s.size(); i += 2) {
        step = std::max(step, std::abs(s[i] - s[i - 2]));
    }
    return step;
}

}  // namespace

class TimeStretchTest : public QObject {
    Q_OBJECT
  private slots:
    void fullTempoPassesSoundThroughUntouched() {
        std::mt19937 noise(7);
        std::vector<int16_t> in(44100 * 2);
        for (auto& v : in) {
            v = static_cast<int16_t>(noise() % 20000) - 10000;
        }
        TimeStretch ts(kRate, 2);
        const auto out = run(ts, in, [](size_t) { return 1.0; });
        QCOMPARE(out.size() / 2 + ts.heldFrames(), in.size() / 2);
        QVERIFY(std::equal(out.begin(), out.end(), in.begin()));
    }

    void slowerKeepsPitchAndLengthens_data() {
        QTest::addColumn<double>("tempo");
        QTest::addColumn<double>("hz");
        QTest::newRow("lowest served tone, slowest tempo") << 0.5 << 440.0;
        QTest::newRow("the start's tempo") << 0.7 << 440.0;
        QTest::newRow("highest served tone") << 0.7 << 1318.5;
        QTest::newRow("a low voice") << 0.7 << 180.0;
        QTest::newRow("barely slower") << 0.97 << 784.0;
    }
    void slowerKeepsPitchAndLengthens() {
        QFETCH(double, tempo);
        QFETCH(double, hz);
        const auto in = tone(hz, 3.0);
        TimeStretch ts(kRate, 2);
        const auto out = run(ts, in, [tempo](size_t) { return tempo; });
        const double played = static_cast<double>(in.size() / 2 - ts.heldFrames());
        QVERIFY2(std::abs(out.size() / 2 / played - 1 / tempo) < 0.02,
                 qPrintable(QString::number(out.size() / 2 / played)));
        QVERIFY2(std::abs(frequency(out) / hz - 1) < 0.01,
                 qPrintable(QString::number(frequency(out))));
        QVERIFY2(largestStep(out) <= largestStep(in) * 1.25,
                 qPrintable(QString("%1 vs %2").arg(largestStep(out)).arg(largestStep(in))));
    }

    // The player slows down at the start and goes back to the full tempo as its
    // reserve grows, chunk by chunk: no click at either change.
    void tempoChangesAreSeamless() {
        const auto in = tone(659.3, 3.0);
        TimeStretch ts(kRate, 2);
        const auto out = run(ts, in, [](size_t k) { return k < 10 ? 0.7 : k < 20 ? 0.85 : 1.0; });
        QVERIFY2(largestStep(out) <= largestStep(in) * 1.25,
                 qPrintable(QString("%1 vs %2").arg(largestStep(out)).arg(largestStep(in))));
        QVERIFY(std::abs(frequency(out) / 659.3 - 1) < 0.01);
        // Ten chunks at 0.7 and ten at 0.85 add about this much.
        const double added = out.size() / 2.0 + ts.heldFrames() - in.size() / 2.0;
        const double expected = 10 * kChunk * (1 / 0.7 - 1) + 10 * kChunk * (1 / 0.85 - 1);
        QVERIFY2(std::abs(added / expected - 1) < 0.1,
                 qPrintable(QString::number(added / expected)));
    }

    // A late packet has the player slow down again long after the start: the
    // stretch picks up where the sound is, with no click and the same pitch.
    void slowingAgainAfterItsOwnSpeed() {
        const auto in = tone(523.3, 4.0);
        TimeStretch ts(kRate, 2);
        const auto out = run(ts, in, [](size_t k) { return k % 7 < 3 ? 0.9 : 1.0; });
        QVERIFY2(largestStep(out) <= largestStep(in) * 1.25,
                 qPrintable(QString("%1 vs %2").arg(largestStep(out)).arg(largestStep(in))));
        QVERIFY(std::abs(frequency(out) / 523.3 - 1) < 0.01);
    }

    void resetForgetsTheHeldBackTail() {
        TimeStretch ts(kRate, 2);
        const auto first = tone(440, 0.1);
        std::vector<int16_t> out;
        ts.process(first.data(), first.size() / 2, 1.0, &out);
        QVERIFY(ts.heldFrames() > 0);
        ts.reset();
        QCOMPARE(ts.heldFrames(), size_t{0});
        out.clear();
        const auto second = tone(880, 0.1);
        ts.process(second.data(), second.size() / 2, 1.0, &out);
        QVERIFY(std::equal(out.begin(), out.end(), second.begin()));
    }
};

QTEST_APPLESS_MAIN(TimeStretchTest)
#include "time_stretch_test.moc"
