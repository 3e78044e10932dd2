/*
 * Checks which widgets, menus and window frames a skin engine changes, and how the skin's frame
 * painter draws. The engine tests build an engine from one shared copy of the built-in skin, call
 * it directly or start it and show a window, and then look at isSkinned, the style sheets or the
 * window's frame painter. The painter test reads single pixels of an image and compares them with
 * the skin's colours, at two display scales.
 */
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "platform/frame/framed_window.h"
#include "skin/skin_data.h"
#include "skin/skin_engine.h"
#include "skin/skin_frame_painter.h"

using skin::ControlKind;
using skin::SkinEngine;

namespace {

std::shared_ptr<const skin::Skin> builtinSkin() {
    // The static keeps one parsed skin for the whole run. The engines and the painter share it as
    // const, so no test can change what the next one sees.
    static const auto skin =
        std::make_shared<const skin::Skin>(*skin::readSkinStream(skin::builtinSkinStream()).skin);
    return skin;
}

// The parent owns the button, so the tests never delete it. The object name lets a failure message
// say which button broke the rule.
QPushButton* button(QWidget* parent, const char* name, QVariant tag = {}) {
    auto* b = new QPushButton(QString::fromLatin1(name), parent);
    b->setObjectName(QString::fromLatin1(name));
    // The default QVariant is invalid and leaves the property unset, which is not the same as a
    // Tag of 0.
    if (tag.isValid()) {
        b->setProperty("Tag", tag);
    }
    return b;
}

}  // namespace

class SkinEngineTest : public QObject {
    Q_OBJECT
  private slots:
    void skin3rdLookup_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("kind");  // -1: no entry
        // The second entry repeats the first class in another case and with another kind, so a
        // lookup that took the last match would give the checkbox kind instead of Button.
        const QStringList list{QStringLiteral("TRzButton=button"),
                               QStringLiteral("trzbutton=checkbox"), QStringLiteral("TBadEntry"),
                               QStringLiteral("TOddKind=gizmo"),
                               QStringLiteral(" TSpaced = Edit ")};
        QTest::newRow("exact") << list << "TRzButton" << int(ControlKind::Button);
        QTest::newRow("any case, first match wins")
            << list << "TRZBUTTON" << int(ControlKind::Button);
        QTest::newRow("not listed") << list << "TButton" << -1;
        QTest::newRow("entry without a kind") << list << "TBadEntry" << -1;
        QTest::newRow("unknown kind") << list << "TOddKind" << -1;
        QTest::newRow("spaces around") << list << "tspaced" << int(ControlKind::Edit);
        QTest::newRow("empty list") << QStringList() << "TRzButton" << -1;
        // This row uses the list the program ships, not the sample above, and asks in lower case
        // for a Qt class name.
        QTest::newRow("program's list")
            << skin::defaultSkin3rd() << "qcommandlinkbutton" << int(ControlKind::Button);
    }
    void skin3rdLookup() {
        QFETCH(QStringList, list);
        QFETCH(QString, className);
        QFETCH(int, kind);
        const auto found = skin::lookupSkin3rd(list, className);
        QCOMPARE(found ? int(*found) : -1, kind);
    }

    void defaultControlsAreTheEighteenKinds() {
        const auto kinds = skin::defaultSkinControls();
        // Besides the number, the two ends of the order are fixed: the main menu first, the system
        // menu last.
        QCOMPARE(kinds.size(), size_t(18));
        QCOMPARE(skin::kindName(kinds.front()), QStringLiteral("xcMainMenu"));
        QCOMPARE(skin::kindName(kinds.back()), QStringLiteral("xcSystemMenu"));
    }

    // Tag 99, 199, ... keeps a control as it was; other tags do not, and nothing
    // under a root marked skinExempt is touched.
    void tagAndExemptControlsStayUnskinned() {
        SkinEngine engine(builtinSkin(), {}, nullptr);
        QWidget window;
        QPushButton* plain = button(&window, "plain");
        // 98 and 100 stand on either side of 99, so a range check such as "at least 99" would
        // wrongly spare 100. Both spared tags leave 99 when divided by 100.
        QPushButton* tag99 = button(&window, "tag99", 99);
        QPushButton* tag199 = button(&window, "tag199", 199);
        QPushButton* tag98 = button(&window, "tag98", 98);
        QPushButton* tag100 = button(&window, "tag100", 100);
        auto* group = new QGroupBox(QStringLiteral("group"), &window);
        QPushButton* inGroup = button(group, "inGroup");
        auto* player = new QWidget(&window);
        player->setProperty("skinExempt", true);
        // The button sits two levels below the exempt widget, so the exemption has to reach down
        // the tree and not just to direct children.
        auto* playerInner = new QWidget(player);
        QPushButton* inPlayer = button(playerInner, "inPlayer");
        auto* label = new QLabel(QStringLiteral("link"), &window);

        engine.skinWindow(&window);

        for (QPushButton* b : {plain, tag98, tag100, inGroup}) {
            QVERIFY2(SkinEngine::isSkinned(b), qPrintable(b->objectName()));
            QVERIFY(!b->styleSheet().isEmpty());
        }
        QVERIFY(SkinEngine::isSkinned(group));
        for (QPushButton* b : {tag99, tag199, inPlayer}) {
            QVERIFY2(!SkinEngine::isSkinned(b), qPrintable(b->objectName()));
            QVERIFY(b->styleSheet().isEmpty());
        }
        // The label is neither tagged nor exempt, yet it must get no style sheet either.
        QVERIFY(player->styleSheet().isEmpty() && label->styleSheet().isEmpty());

        // The same rule for menus: the menu's own Tag or that of its action.
        QMenu menu;
        QMenu taggedMenu;
        taggedMenu.setProperty("Tag", 299);
        // This menu has no mark of its own; the exemption must be found through its parent. It is
        // declared after the window and so destroyed before it, which takes it out of the player's
        // children before the window deletes them.
        QMenu playerMenu(player);
        engine.skinMenu(&menu);
        engine.skinMenu(&taggedMenu);
        engine.skinMenu(&playerMenu);
        QVERIFY(SkinEngine::isSkinned(&menu));
        QVERIFY(!SkinEngine::isSkinned(&taggedMenu));
        QVERIFY(!SkinEngine::isSkinned(&playerMenu));
    }

    void kindsOutsideSkinControlsStayUnskinned() {
        skin::SkinSettings settings;
        // The list replaces the default kinds instead of adding to them, so the button in the same
        // window stays plain.
        settings.controls = {ControlKind::GroupBox};
        SkinEngine engine(builtinSkin(), settings, nullptr);
        QWidget window;
        QPushButton* b = button(&window, "b");
        auto* group = new QGroupBox(&window);
        engine.skinWindow(&window);
        QVERIFY(!SkinEngine::isSkinned(b));
        QVERIFY(SkinEngine::isSkinned(group));
    }

    // A window created hidden keeps the standard frame until it is first shown;
    // every menu is skinned as it opens.
    void windowsAreSkinnedOnFirstShowing() {
        SkinEngine engine(builtinSkin(), {}, nullptr);
        // After start() the engine acts on its own: nothing in this test calls skinWindow or
        // skinMenu.
        engine.start();
        platform::FramedWindow window(nullptr, {});
        window.resize(306, 366);
        QCOMPARE(&window.framePainter(), &platform::standardFramePainter());
        window.show();
        QVERIFY(&window.framePainter() != &platform::standardFramePainter());
        // Swapping the frame during the first showing must not alter the size set before it.
        QCOMPARE(window.size(), QSize(306, 366));

        QMenu menu;
        menu.addAction(QStringLiteral("item"));
        QVERIFY(!SkinEngine::isSkinned(&menu));
        // popup() returns at once, unlike exec(), so the check can run while the menu is open.
        menu.popup(QPoint(10, 10));
        QVERIFY(SkinEngine::isSkinned(&menu));
        menu.hide();
    }

    void engineGoneRestoresStandardFrame() {
        platform::FramedWindow window(nullptr, {});
        {
            // The block ends the engine's life while the window lives on. The engine has to hand
            // the standard painter back on its way out, or the window would be left with a painter
            // whose engine is gone.
            SkinEngine engine(builtinSkin(), {}, nullptr);
            engine.skinWindow(&window);
            QVERIFY(&window.framePainter() != &platform::standardFramePainter());
        }
        QCOMPARE(&window.framePainter(), &platform::standardFramePainter());
    }

    // The skin's frame keeps the standard metrics and lands on whole pixels at 1x
    // and at 2x.
    void framePainterColours_data() {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("96 dpi") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void framePainterColours() {
        QFETCH(qreal, scale);
        const auto skin = builtinSkin();
        skin::SkinFramePainter painter(skin);
        const QSize outer(253, 200);
        // The image has 253 by 200 pixels at 1x and 506 by 400 at 2x. The device pixel ratio lets
        // the painter work in logical units, while pixelColor counts device pixels. Magenta would
        // show through wherever nothing was drawn.
        QImage img(outer * scale, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(scale);
        img.fill(Qt::magenta);
        platform::FrameState state;
        state.active = true;
        state.caption = QStringLiteral("x");
        state.buttons = {platform::CaptionButton::Minimize, platform::CaptionButton::Close};
        {
            QPainter p(&img);
            painter.paint(p, outer, state);
        }
        // Takes logical coordinates: x = 2.5 is device pixel 2 at 1x and pixel 5 at 2x.
        const auto px = [&](qreal x, qreal y) {
            return img.pixelColor(int(x * scale), int(y * scale));
        };
        const int s = int(scale);
        // Each ring of the border is exactly s device pixels wide.
        QCOMPARE(px(0, 100), skin->active.outer);
        QCOMPARE(img.pixelColor(s - 1, int(100 * scale)), skin->active.outer);
        // From the left edge at 1x, the outer colour is pixel 0, the face 1 and 2, the inner
        // colour 3. At 2x they are 0 to 1, 2 to 5 and 6 to 7, so 4 * s - 1 = 7 is the last inner
        // pixel.
        QCOMPARE(img.pixelColor(s, int(100 * scale)), skin->active.face);
        QCOMPARE(px(2.5, 100), skin->active.face);
        QCOMPARE(px(3, 100), skin->active.inner);
        QCOMPARE(img.pixelColor(4 * s - 1, int(100 * scale)), skin->active.inner);
        QCOMPARE(px(252, 100), skin->active.outer);
        // The title bar runs from its top colour to its bottom colour.
        const QColor nearTop = px(150, 5.5);
        const QColor nearBottom = px(150, 22);
        // The samples lie a little inside the bar, where the gradient has already left its end
        // colours, hence the tolerance of 12 in the blue channel.
        QVERIFY(qAbs(nearTop.blue() - skin->active.titleTop.blue()) < 12);
        QVERIFY(qAbs(nearBottom.blue() - skin->active.titleBottom.blue()) < 12);
        // The close button's face sits where the standard one does, drawn from
        // the image of the matching scale (its dark border at its left edge).
        const QRect close = platform::captionButtonRect(outer, 1, 2);
        // Close is the second of the two buttons in the state, so its index is 1. The expected
        // colour comes from the normal image at both scales, so the large image must have the same
        // colour at that spot.
        QCOMPARE(px(close.left(), close.center().y()), skin->closeButton.normal.pixelColor(0, 7));
    }
};

QTEST_MAIN(SkinEngineTest)
#include "skin_engine_test.moc"
