/*
 * Tests the two rules that park a window at the top or right screen edge, docking::watcherTick and
 * docking::hiderTick, without a real window or pointer. The watcher shows a parked window while
 * the pointer is over it and decides whether hiding is on; the hider pushes a window near an edge
 * out until only a strip remains. Two data tables check each rule alone. The last test feeds the
 * result of one into the other, tick after tick, so its steps depend on their order.
 */
#include <QTest>
#include <climits>

#include "app/docking.h"

using docking::Geometry;
using docking::Position;
using docking::WatcherResult;

// Lets a Geometry travel in a QTest data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Geometry)

namespace {
// With these sizes a window hidden at the top has Top 3 - H = -197, leaving 3 rows visible, and
// one flush with the right edge has Left S - W = 1027.
constexpr int W = 253;
constexpr int H = 200;
constexpr int S = 1280;

Geometry at(int left, int top) {
    return {left, top, W, H};
}

// The pointer answer as the watcher sees it, and whether it asked at all.
enum Pointer { Over, Away };
}  // namespace

class DockingTest : public QObject {
    Q_OBJECT
  private slots:
    // Values in a row must follow the order and types of these columns, which is why the rows cast
    // the pointer to int.
    void watcher_data() {
        QTest::addColumn<Geometry>("window");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("hiderBefore");
        QTest::addColumn<int>("pointer");
        QTest::addColumn<bool>("asksPointer");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("hiderAfter");

        // Top edge: shown at Top 0, Left kept, even beyond the screen's right edge.
        QTest::newRow("hidden at top, pointer on strip")
            << at(500, 3 - H) << S << true << int(Over) << true << 500 << 0 << false;
        // With the pointer away the watcher moves nothing: it only switches the hider on, and the
        // move is left to hiderTick.
        QTest::newRow("hidden at top, pointer away")
            << at(500, 3 - H) << S << false << int(Away) << true << 500 << 3 - H << true;
        QTest::newRow("top 3 is the top edge")
            << at(500, 3) << S << true << int(Over) << true << 500 << 0 << false;
        QTest::newRow("top 4 is not")
            << at(500, 4) << S << true << int(Over) << false << 500 << 4 << true;
        QTest::newRow("top 4 is not, hider off stays off")
            << at(500, 4) << S << false << int(Away) << false << 500 << 4 << false;
        QTest::newRow("top 0 with pointer stays")
            << at(500, 0) << S << false << int(Over) << true << 500 << 0 << false;
        QTest::newRow("far above the screen snaps to 0")
            << at(500, -5000) << S << true << int(Over) << true << 500 << 0 << false;
        QTest::newRow("negative left kept")
            << at(-100, 3 - H) << S << true << int(Over) << true << -100 << 0 << false;
        QTest::newRow("corner: top edge wins, left kept")
            << at(S - 100, 3 - H) << S << true << int(Over) << true << S - 100 << 0 << false;
        // Top 2 counts as the top edge, so the hider comes back on, yet the position stays as it
        // was even though the window sticks out on the right.
        QTest::newRow("corner, pointer away")
            << at(S - 100, 2) << S << false << int(Away) << true << S - 100 << 2 << true;

        // Right edge: shown at Left S - W, Top kept.
        QTest::newRow("hidden at right, pointer on strip")
            << at(S - 4, 300) << S << true << int(Over) << true << S - W << 300 << false;
        QTest::newRow("hidden at right, pointer away")
            << at(S - 4, 300) << S << false << int(Away) << true << S - 4 << 300 << true;
        // The edge is inclusive: 1027 + 253 = 1280 equals S, while the next row ends at 1279 and
        // is not even asked about.
        QTest::newRow("right edge exactly on S")
            << at(S - W, 300) << S << true << int(Over) << true << S - W << 300 << false;
        QTest::newRow("one pixel short of S is no edge")
            << at(S - W - 1, 300) << S << true << int(Over) << false << S - W - 1 << 300 << true;
        QTest::newRow("top 4..20 at the right edge shown by the right rule")
            << at(S - 4, 10) << S << true << int(Over) << true << S - W << 10 << false;
        QTest::newRow("on a monitor right of the primary")
            << at(S + 500, 300) << S << true << int(Over) << true << S - W << 300 << false;
        // Left + W does not fit in an int here, so a wrapped, negative sum would miss the right
        // edge.
        QTest::newRow("left near the int limit")
            << at(INT_MAX - 10, 300) << S << true << int(Over) << true << S - W << 300 << false;
        // 980 + 300 reaches 1280; with the usual width of 253 the window would end at 1233 and be
        // at no edge.
        QTest::newRow("width read at use") << Geometry{S - 300, 300, 300, H} << S << true
                                           << int(Over) << true << S - 300 << 300 << false;

        // At no edge nothing is read and nothing changes, whatever the pointer does.
        QTest::newRow("middle, pointer over")
            << at(616, 214) << S << true << int(Over) << false << 616 << 214 << true;
        // Top 10 lies in the zone where hiderTick would act, but the watcher's top edge ends at 3,
        // so a hider that is off stays off.
        QTest::newRow("middle inside the top zone, hider off")
            << at(616, 10) << S << false << int(Away) << false << 616 << 10 << false;
        QTest::newRow("middle inside the right zone, hider off")
            << at(S - W - 10, 300) << S << false << int(Away) << false << S - W - 10 << 300
            << false;
        QTest::newRow("left and bottom edges do nothing")
            << at(-200, 700) << S << true << int(Over) << false << -200 << 700 << true;
        QTest::newRow("880 screen: start position is at the right edge once hidden")
            << at(876, 214) << 880 << true << int(Away) << true << 876 << 214 << true;
    }

    void watcher() {
        QFETCH(Geometry, window);
        QFETCH(int, screen);
        QFETCH(bool, hiderBefore);
        QFETCH(int, pointer);
        QFETCH(bool, asksPointer);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(bool, hiderAfter);

        // Counting the calls catches both a needless pointer read away from the edges and a second
        // read within one tick.
        int asked = 0;
        const WatcherResult got = docking::watcherTick(window, screen, hiderBefore, [&] {
            ++asked;
            return pointer == Over;
        });
        QCOMPARE(asked, asksPointer ? 1 : 0);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(got, (WatcherResult{{left, top}, hiderAfter}));
    }

    // The top zone, Top 20 or less with no lower limit, is tried first. Below it, a gap of at most
    // 20 to the right edge, or a window beyond that edge, gives Left S - 4, which leaves 4 columns
    // visible.
    void hider_data() {
        QTest::addColumn<Geometry>("window");
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");

        QTest::newRow("top 10 hides at the top") << at(500, 10) << S << 500 << 3 - H;
        QTest::newRow("top 20 is in the top zone") << at(500, 20) << S << 500 << 3 - H;
        QTest::newRow("top 21 is not") << at(500, 21) << S << 500 << 21;
        QTest::newRow("top 0 (shown) hides again") << at(500, 0) << S << 500 << 3 - H;
        QTest::newRow("already hidden stays") << at(500, 3 - H) << S << 500 << 3 - H;
        QTest::newRow("height read at use") << Geometry{500, 10, W, 300} << S << 500 << 3 - 300;
        QTest::newRow("negative left kept") << at(-100, 10) << S << -100 << 3 - H;
        QTest::newRow("above the screen hides at the top") << at(500, -3000) << S << 500 << 3 - H;
        QTest::newRow("top zone, right edge on S not moved sideways")
            << at(S - W, 10) << S << S - W << 3 - H;
        // Hiding at the top also limits Left to S - W, here from 1180 to 1027, so that the strip
        // lies fully on the screen.
        QTest::newRow("top zone, beyond the right edge pulled onto the screen")
            << at(S - 100, 10) << S << S - W << 3 - H;
        QTest::newRow("top zone, far right monitor pulled back")
            << at(S + 900, 5) << S << S - W << 3 - H;
        // 1007 + 253 = 1260 leaves a gap of exactly 20; one pixel further left is outside the
        // zone.
        QTest::newRow("right zone, gap of 20 hides") << at(S - W - 20, 300) << S << S - 4 << 300;
        QTest::newRow("right zone, gap of 21 does not")
            << at(S - W - 21, 300) << S << S - W - 21 << 300;
        QTest::newRow("right edge exactly on S hides") << at(S - W, 300) << S << S - 4 << 300;
        QTest::newRow("beyond the right edge hides at S - 4")
            << at(S - 100, 300) << S << S - 4 << 300;
        QTest::newRow("already hidden at right stays") << at(S - 4, 300) << S << S - 4 << 300;
        QTest::newRow("top 21 beyond the right edge hides at the right")
            << at(S - 100, 21) << S << S - 4 << 21;
        QTest::newRow("middle stays") << at(616, 214) << S << 616 << 214;
        QTest::newRow("bottom and left edges stay") << at(-200, 790) << S << -200 << 790;
        // 616 + 253 = 869, which is 20 short of 889, so Left becomes 889 - 4 = 885; a screen one
        // pixel wider leaves a gap of 21.
        QTest::newRow("start position on an 889 screen hides at the right")
            << at(616, 214) << 889 << 885 << 214;
        QTest::newRow("start position on an 890 screen stays") << at(616, 214) << 890 << 616 << 214;
        QTest::newRow("left near the int limit") << at(INT_MAX - 10, 300) << S << S - 4 << 300;
        // The gap from this window to the right edge exceeds the int range; wrapped to a negative
        // number it would look like a window beyond the edge.
        QTest::newRow("left near the int minimum stays")
            << at(INT_MIN + 10, 300) << S << INT_MIN + 10 << 300;
    }

    void hider() {
        QFETCH(Geometry, window);
        QFETCH(int, screen);
        QFETCH(int, left);
        QFETCH(int, top);
        QCOMPARE(docking::hiderTick(window, screen), (Position{left, top}));
    }

    // The cycle a user sees, ticking both rules in turn with a pointer that is
    // over the window when it lies inside the window's rectangle.
    void showAndHideCycles() {
        Geometry g = at(1100, 10);  // top-right corner, right edge beyond S
        bool hider = true;
        QPoint pointer(100, 700);
        // Captures by reference, so each change to g or pointer below takes effect at the next
        // call. The watcher runs first, and its answer decides whether the hider runs in the same
        // tick.
        auto tick = [&] {
            const WatcherResult w = docking::watcherTick(g, S, hider, [&] {
                return QRect(g.left, g.top, g.width, g.height).contains(pointer);
            });
            g.left = w.position.left;
            g.top = w.position.top;
            hider = w.hiderEnabled;
            if (hider) {
                const Position p = docking::hiderTick(g, S);
                g.left = p.left;
                g.top = p.top;
            }
        };
        // Top 10 is no top edge for the watcher, but 1100 + 253 is past S, so it asks, finds the
        // pointer away and keeps the hider on, which then parks the window at the top.
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{S - W, 3 - H}));
        pointer = QPoint(S - 10, 1);  // on the 3-row strip
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{S - W, 0}));
        QVERIFY(!hider);
        pointer = QPoint(S - 10, 150);  // still on the shown window
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{S - W, 0}));
        pointer = QPoint(100, 700);
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{S - W, 3 - H}));

        // Shown at the right edge with Top 10, it is hidden at the top once left.
        g = at(S - 4, 10);
        // Over the 4 visible columns: the right rule brings the window to Left S - W, keeps Top 10
        // and turns the hider off.
        pointer = QPoint(S - 2, 100);
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{S - W, 10}));
        pointer = QPoint(100, 700);
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{S - W, 3 - H}));

        // Un-parking: the shown window dragged away with the pointer on it stays
        // where it is put, in the top zone too, until it is at an edge again.
        pointer = QPoint(S - 10, 1);
        tick();
        QCOMPARE(g.top, 0);
        // Stands for a drag between two ticks; the hider is still off from the tick before.
        g = at(600, 10);
        pointer = QPoint(700, 20);
        tick();
        pointer = QPoint(100, 700);
        tick();
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{600, 10}));
        QVERIFY(!hider);
        // Top 3 is an edge again: with the pointer away the watcher turns the hider on, and the
        // same tick hides the window.
        g = at(600, 3);
        tick();
        QCOMPARE((Position{g.left, g.top}), (Position{600, 3 - H}));
        QVERIFY(hider);
    }
};

// Runs without an application object; the moc include is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_APPLESS_MAIN(DockingTest)
#include "docking_test.moc"
