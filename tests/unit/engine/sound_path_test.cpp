#include <QTest>
#include <vector>

#include "engine/sound_path.h"

using engine::SoundPath;

namespace {
constexpr int kRate = 44100;

std::vector<int16_t> frames(size_t n, int16_t value = 1000) {
    return std::vector<int16_t>(2 * n, value);
}
}  // namespace

class SoundPathTest : public QObject {
    Q_OBJECT
  private slots:
    void volume_data() {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("full") << 100 << 12345 << 12345;
        QTest::newRow("half: a quarter of the amplitude") << 50 << 20000 << 5000;
        QTest::newRow("none") << 0 << 20000 << 0;
        QTest::newRow("negative samples") << 50 << -20000 << -5000;
        QTest::newRow("the loudest sample stays in range") << 99 << -32768 << -32115;
    }
    void volume() {
        QFETCH(int, volume);
        QFETCH(int, in);
        QFETCH(int, out);
        int16_t s = static_cast<int16_t>(in);
        engine::applyVolume(&s, 1, volume);
        QCOMPARE(int(s), out);
    }

    // Held sound waits behind what is held already and goes out together; the
    // elapsed time counts the station's frames, reported once a second.
    void heldSoundAndTheElapsedTime() {
        SoundPath path(kRate, 2, 1000);
        path.add(frames(kRate / 2));
        QCOMPARE(path.pendingFrames(), size_t(kRate / 2));
        path.prepare(1.0, 100);
        QVERIFY(!path.hasPending());
        QVERIFY(path.hasHeld());
        path.add(frames(kRate / 2));
        path.prepare(1.0, 100);
        // The stretch keeps a short tail back for the next piece.
        QVERIFY(path.heldFrames() > size_t(kRate * 9 / 10) && path.heldFrames() <= size_t(kRate));
        const auto first = path.sent();
        QVERIFY(first);  // the first sound reports the time at once
        QCOMPARE(*first, int64_t(1000));
        QVERIFY(!path.hasHeld());
        path.add(frames(kRate / 2));
        path.prepare(0.9, 100);  // slower: more sound out, the same station time
        QVERIFY(!path.sent());   // 1.5 s: still the same second
        path.add(frames(kRate / 2));
        path.prepare(1.0, 100);
        QCOMPARE(path.sent().value_or(-1), int64_t(2000));
    }

    // A lost output takes what was held with it; a new connection also forgets
    // the stretch's history, so nothing of the old stream is heard in the new.
    void dropAndReset() {
        SoundPath path(kRate, 2, 1000);
        path.add(frames(4410, 3000));
        path.prepare(1.0, 100);
        path.drop();
        QVERIFY(!path.hasHeld());
        QVERIFY(path.sent());  // nothing was counted for the dropped sound: still at 0
        path.add(frames(4410, 3000));
        path.prepare(1.0, 100);
        path.reset();
        QVERIFY(!path.hasHeld() && !path.hasPending());
        path.add(frames(4410, 0));
        path.prepare(1.0, 100);
        for (int16_t s : path.held()) {
            QCOMPARE(int(s), 0);  // silence in, silence out: no old tail mixed in
        }
    }
};

QTEST_APPLESS_MAIN(SoundPathTest)
#include "sound_path_test.moc"
