#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>

#include "platform/frame/box_frame.h"
#include "platform/frame/frame_controller.h"

using platform::CaptionButton;
using platform::FrameController;

namespace {

// Sends what the window system would: the events go through the controller's
// filter exactly as real ones do.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonPress, pos, b, b);
}
void moveTo(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::LeftButton) {
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
void release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}

// A top-level window of 300 x 200 at 100,100 with a frame of its own.
struct Framed {
    QWidget window{nullptr, Qt::Window | Qt::FramelessWindowHint};
    FrameController* frame;
    int minimized = 0;
    Framed(std::vector<CaptionButton> buttons, bool sizeable)
        : frame(new FrameController(
              &window, {.buttons = std::move(buttons), .sizeable = sizeable},
              {.minimize = [this] { ++minimized; },
               .constrain = [](QSize s) { return s.boundedTo(QSize(400, 300)); }})) {
        window.setGeometry(100, 100, 300, 200);
        window.show();
    }
    QPoint button(int index, int count) const {
        return platform::captionButtonRect(window.size(), index, count).center();
    }
};

}  // namespace

class FrameControllerTest : public QObject {
    Q_OBJECT
  private slots:
    // A caption button acts when it is let go over itself, not when the pointer
    // was dragged off it first.
    void captionButtons_data() {
        QTest::addColumn<bool>("minimizeBox");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<bool>("releasedOver");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("minimized");
        QTest::newRow("close only: close") << false << 0 << true << true << 0;
        QTest::newRow("close only: dragged off") << false << 0 << false << false << 0;
        QTest::newRow("both: minimize") << true << 0 << true << false << 1;
        QTest::newRow("both: close") << true << 1 << true << true << 0;
        QTest::newRow("both: minimize dragged off") << true << 0 << false << false << 0;
    }
    void captionButtons() {
        QFETCH(bool, minimizeBox);
        QFETCH(int, pressed);
        QFETCH(bool, releasedOver);
        QFETCH(bool, closed);
        QFETCH(int, minimized);
        std::vector<CaptionButton> buttons;
        if (minimizeBox) {
            buttons.push_back(CaptionButton::Minimize);
        }
        buttons.push_back(CaptionButton::Close);
        Framed f(buttons, false);
        const int count = static_cast<int>(buttons.size());
        const QPoint at = f.button(pressed, count);
        press(&f.window, at);
        const QPoint off(150, 120);  // inside the window, away from the caption
        moveTo(&f.window, releasedOver ? at : off);
        release(&f.window, releasedOver ? at : off);
        QCOMPARE(!f.window.isVisible(), closed);
        QCOMPARE(f.minimized, minimized);
    }

    // The title bar drags the window; a move from elsewhere (the docking rules)
    // ends the drag instead of being undone by the next pointer motion.
    void dragByTheTitleBar() {
        Framed f({CaptionButton::Close}, false);
        press(&f.window, QPoint(60, 10));
        QVERIFY(f.frame->isDragging());
        moveTo(&f.window, QPoint(90, 40));
        QCOMPARE(f.window.pos(), QPoint(130, 130));
        f.window.move(500, 0);
        QVERIFY(!f.frame->isDragging());
        moveTo(&f.window, QPoint(20, 20));
        QCOMPARE(f.window.pos(), QPoint(500, 0));
        release(&f.window, QPoint(20, 20));
    }

    // Edges resize a sizeable window only, through the window's own rule.
    void resizeByAnEdge_data() {
        QTest::addColumn<bool>("sizeable");
        QTest::addColumn<int>("dx");
        QTest::addColumn<QSize>("size");
        QTest::newRow("sizeable") << true << 50 << QSize(350, 200);
        QTest::newRow("held to the rule") << true << 500 << QSize(400, 200);
        QTest::newRow("fixed") << false << 50 << QSize(300, 200);
    }
    void resizeByAnEdge() {
        QFETCH(bool, sizeable);
        QFETCH(int, dx);
        QFETCH(QSize, size);
        Framed f({CaptionButton::Close}, sizeable);
        const QPoint edge(298, 100);
        press(&f.window, edge);
        moveTo(&f.window, edge + QPoint(dx, 0));
        release(&f.window, edge + QPoint(dx, 0));
        QCOMPARE(f.window.size(), size);
        QCOMPARE(f.window.pos(), QPoint(100, 100));
    }

    // The system menu: the right button on the caption, Alt+Space; Alt+F4 closes.
    void systemMenuAndKeys() {
        Framed f({CaptionButton::Minimize, CaptionButton::Close}, false);
        press(&f.window, QPoint(60, 10), Qt::RightButton);
        QTRY_VERIFY(f.frame->systemMenu()->isVisible());
        f.frame->systemMenu()->hide();
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
        QApplication::sendEvent(&f.window, &space);
        QTRY_VERIFY(f.frame->systemMenu()->isVisible());
        f.frame->systemMenu()->hide();
        QCOMPARE(f.frame->systemMenu()->actions().size(), 3);  // minimise, separator, close
        QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
        QApplication::sendEvent(&f.window, &altF4);
        QVERIFY(!f.window.isVisible());
    }

    // A message box gets the same frame, with a close button alone, once.
    void aBoxGetsTheFrame() {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("caption"), QStringLiteral("text"));
        box.winId();
        platform::BoxFrame::attach(&box, nullptr);
        platform::BoxFrame::attach(&box, nullptr);
        QVERIFY(platform::BoxFrame::isAttached(&box));
        QCOMPARE(box.findChildren<FrameController*>().size(), 1);
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        box.show();
        press(&box, platform::captionButtonRect(box.size(), 0, 1).center());
        release(&box, platform::captionButtonRect(box.size(), 0, 1).center());
        QTRY_VERIFY(!box.isVisible());
    }
};

QTEST_MAIN(FrameControllerTest)
#include "frame_controller_test.moc"
