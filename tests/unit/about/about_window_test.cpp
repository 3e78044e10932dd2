/*
 * Checks the About window's layout, its links and its banner, and the banner's JPEG data itself.
 * Each test slot gets a new form, whose controls exist only after buildControls() or the first
 * show(), so a slot calls one of them before it looks up a child by name. One table of expected
 * links drives the layout, hover and target tests. The click test puts a stub xdg-open first on
 * PATH and reads back what the stub logged.
 */
#include <QAccessible>
#include <QEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "about/TForm2.h"
#include "about/web_sites.h"
#include "platform/link_label.h"

namespace {

// One expected link. `name` and `parent` are object names, and `pos` is relative to the parent:
// (72, 32) inside GroupBox1, itself at (8, 200), is (80, 232) in the group's parent.
struct Link {
    const char* name;
    const char* parent;
    QPoint pos;
    QString caption;
    QColor hover;
    QString target;
};

QList<Link> designedLinks() {
    return {
        {"spSkinLinkLabel2",
         "clientContent",
         {8, 312},
         QStringLiteral("制作:砾川坊"),
         Qt::blue,
         web_sites::downloadSite()},
        {"spSkinLinkLabel5",
         "clientContent",
         {16, 160},
         QStringLiteral("此版为V2.0，点击查看有无新版软件"),
         Qt::red,
         web_sites::newVersionPage()},
        {"spSkinLinkLabel1",
         "GroupBox1",
         {72, 32},
         QStringLiteral("落伍者站长论坛"),
         Qt::blue,
         web_sites::forum1()},
        {"spSkinLinkLabel3",
         "GroupBox1",
         {72, 56},
         QStringLiteral("A5站长论坛"),
         Qt::blue,
         web_sites::forum2()},
        {"spSkinLinkLabel4",
         "GroupBox1",
         {72, 80},
         QStringLiteral("中国站长论坛"),
         Qt::blue,
         web_sites::forum3()},
    };
}

// The size of one JPEG segment's payload starting at i (after the marker).
int segmentLength(const QByteArray& jpeg, qsizetype i) {
    // High byte first: 0x01 0x1B gives 283. The casts keep a byte of 0x80 or more from turning
    // negative where char is signed. The caller must keep i + 1 in range.
    return (static_cast<uchar>(jpeg[i]) << 8) | static_cast<uchar>(jpeg[i + 1]);
}

}  // namespace

class AboutWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each slot, and cleanup() after it even when a check fails and returns early, so
    // no form outlives its test.
    void init() { form_ = new TForm2(nullptr); }
    void cleanup() { delete form_; }

    void window();
    void links();
    void linkHoverColours();
    void banner();
    void bannerPicture();
    void targets();
    void smallerThanItsContentsScrolls();
    void pressAndReleaseOpensTheTarget();

  private:
    TForm2* form_ = nullptr;
};

void AboutWindowTest::window() {
    // Constructing the form is enough to set the global pointer; nothing has been shown yet.
    QCOMPARE(Form2, form_);
    QCOMPARE(form_->windowTitle(), QStringLiteral("版本说明"));
    QCOMPARE(form_->geometry(), QRect(907, 290, 306, 366));
    QVERIFY(form_->isHidden());
    QVERIFY(!(form_->windowFlags() & Qt::WindowStaysOnTopHint));
    // Its controls, built at the first showing, leave the window as it was.
    form_->buildControls();
    QCOMPARE(form_->geometry(), QRect(907, 290, 306, 366));
    QVERIFY(form_->isHidden());
    // The form description sets the caption again: the two copies agree.
    QCOMPARE(form_->windowTitle(), QStringLiteral("版本说明"));
    auto* group = form_->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    QVERIFY(group != nullptr);
    QCOMPARE(group->title(), QStringLiteral("站长网站"));
    QCOMPARE(group->geometry(), QRect(8, 200, 185, 105));
    QCOMPARE(group->parentWidget(), form_->client());
}

void AboutWindowTest::links() {
    form_->buildControls();
    for (const Link& l : designedLinks()) {
        auto* label = form_->findChild<platform::LinkLabel*>(QString::fromLatin1(l.name));
        // Returns before the null pointer is used, and names the link that is absent.
        QVERIFY2(label != nullptr, l.name);
        QCOMPARE(label->parentWidget()->objectName(), QString::fromLatin1(l.parent));
        QCOMPARE(label->pos(), l.pos);
        QCOMPARE(label->text(), l.caption);
        // Sized to its text in its own font: one line, a 14-pixel cell.
        const QFontMetrics fm(label->font());
        QCOMPARE(label->size(), QSize(fm.horizontalAdvance(l.caption), 14));
        QVERIFY(label->font().underline());
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(label->property("skinExempt").toBool(), true);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        // A screen reader reads each link by its own caption, not the group's.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        QVERIFY(a != nullptr);
        QCOMPARE(a->role(), QAccessible::Link);
        QCOMPARE(a->text(QAccessible::Name), l.caption);
    }
}

void AboutWindowTest::linkHoverColours() {
    form_->buildControls();
    for (const Link& l : designedLinks()) {
        auto* label = form_->findChild<platform::LinkLabel*>(QString::fromLatin1(l.name));
        // Taken from the palette before the pointer enters, so the test fixes no colour for the
        // resting state, only that leaving brings it back.
        const QColor plain = label->palette().color(QPalette::WindowText);
        QCOMPARE(label->textColor(), plain);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        // sendEvent() delivers at once, so the colour can be compared on the next line without an
        // event loop or a real pointer.
        QCoreApplication::sendEvent(label, &enter);
        QCOMPARE(label->textColor(), l.hover);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label, &leave);
        QCOMPARE(label->textColor(), plain);
        QVERIFY(label->font().underline());
    }
}

void AboutWindowTest::banner() {
    form_->show();
    auto* image = form_->findChild<QLabel*>(QStringLiteral("Image1"));
    QVERIFY(image != nullptr);
    QCOMPARE(image->geometry(), QRect(8, 8, 283, 135));
    // Drawn at its own size, cut; on a screen at 2x, from the drawing made at twice
    // the size (run again with QT_SCALE_FACTOR=2).
    const qreal scale = image->devicePixelRatio();
    QCOMPARE(image->pixmap().devicePixelRatio(), scale);
    // At a ratio of 2 this is 566 x 300 pixels, still 283 x 150 in layout units. The label is only
    // 135 high, so with top-left alignment and no scaling the lowest 15 rows are cut off.
    QCOMPARE(image->pixmap().size(), QSize(283, 150) * scale);
    QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(283, 150));
    // A screen reader reads it by its notes.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(image);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("版本说明"));
    QVERIFY(a->text(QAccessible::Description).startsWith(QStringLiteral("澜翎收音机V2.0版说明")));
    QVERIFY(!image->hasScaledContents());
    QCOMPARE(image->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(image->property("skinExempt").toBool(), true);
}

void AboutWindowTest::bannerPicture() {
    QFile f(QStringLiteral(":/banner/banner.jpg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray jpeg = f.readAll();
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    // The frame header: progressive (SOF2), 8 bits, 150 x 283, three components,
    // each sampled 1 x 1 (no chroma subsampling).
    qsizetype i = 2;
    bool found = false;
    // Walks the segments: FF, a marker, then a two-byte length. The bound keeps all four of those
    // bytes in range, and the walk starts at 2 to step over the opening FF D8.
    while (i + 4 < jpeg.size() && static_cast<uchar>(jpeg[i]) == 0xff) {
        const uchar marker = static_cast<uchar>(jpeg[i + 1]);
        QVERIFY2(marker != 0xc0 && marker != 0xc1, "baseline JPEG");
        if (marker == 0xc2) {
            // Past the marker and the length: precision at h, height at h + 1, width at h + 3,
            // component count at h + 5, then three bytes for each component.
            const qsizetype h = i + 4;
            QCOMPARE(static_cast<uchar>(jpeg[h]), uchar(8));
            QCOMPARE(segmentLength(jpeg, h + 1), 150);
            QCOMPARE(segmentLength(jpeg, h + 3), 283);
            QCOMPARE(static_cast<uchar>(jpeg[h + 5]), uchar(3));
            for (int c = 0; c < 3; ++c) {
                // The middle byte of the three holds both sampling factors, one in each half, so
                // 0x11 is 1 x 1. For the second component it lies at h + 10.
                QCOMPARE(static_cast<uchar>(jpeg[h + 6 + 3 * c + 1]), uchar(0x11));
            }
            found = true;
            break;
        }
        // The length counts its own two bytes but not the marker's: a stored 16 moves i on by 18.
        i += 2 + segmentLength(jpeg, i + 2);
    }
    QVERIFY2(found, "no progressive frame header");
    // The lowest 15 rows, which the window never shows, hold only background.
    const QImage picture = QImage::fromData(jpeg);
    QCOMPARE(picture.size(), QSize(283, 150));
    for (int y = 135; y < 150; ++y) {
        for (int x = 0; x < 283; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // JPEG is lossy, so each channel may stray by 3 from the background colour.
            QVERIFY(qAbs(c.red() - 214) <= 3 && qAbs(c.green() - 222) <= 3 &&
                    qAbs(c.blue() - 243) <= 3);
        }
    }
}

void AboutWindowTest::targets() {
    form_->buildControls();
    for (const Link& l : designedLinks()) {
        auto* label = form_->findChild<platform::LinkLabel*>(QString::fromLatin1(l.name));
        QCOMPARE(label->url(), l.target);
    }
    // The labels are compared with these same functions above, so the form of the strings is
    // checked here: the first forum is a bare host name, with no scheme and no slash, which the
    // click test relies on.
    QVERIFY(web_sites::forum1().indexOf(QLatin1Char(':')) < 0);
    QVERIFY(!web_sites::forum1().contains(QLatin1Char('/')));
    QVERIFY(!web_sites::downloadSite().endsWith(QLatin1Char('/')));
    QVERIFY(web_sites::forum2().endsWith(QLatin1Char('/')));
    QVERIFY(web_sites::forum3().endsWith(QLatin1Char('/')));
}

void AboutWindowTest::smallerThanItsContentsScrolls() {
    form_->show();
    auto* scroll = form_->findChild<QScrollArea*>();
    QVERIFY(scroll != nullptr);
    // Scroll bars may settle only once events have run, so this waits for them; the vertical one
    // is then read directly.
    QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    auto* group = form_->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    const QRect before = group->geometry();
    // Too small both ways for the group, whose right edge is at 8 + 185 = 193 and bottom at 200 +
    // 105 = 305.
    form_->resize(160, 150);
    QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // The contents keep their places relative to their parent: they are scrolled, not squeezed or
    // laid out again.
    QCOMPARE(group->geometry(), before);
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("Image1"))->pos(), QPoint(8, 8));
}

void AboutWindowTest::pressAndReleaseOpensTheTarget() {
    // A stub default handler first on PATH records what it is given.
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("opened"));
    QFile stub(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // Appends one line for each call, the argument count and the first argument, so an address
    // split in two or passed with extras would show as a count other than 1.
    stub.write(
        QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >>'%1'\n").arg(log).toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Child processes inherit this, so the stub is found before any real xdg-open; the saved value
    // is put back at the end.
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    // Gives an empty string until the stub has first written, so the waiting comparisons can poll
    // it while the child process starts.
    auto readLog = [&log] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    form_->show();
    auto* forum = form_->findChild<platform::LinkLabel*>(QStringLiteral("spSkinLinkLabel1"));
    auto* version = form_->findChild<platform::LinkLabel*>(QStringLiteral("spSkinLinkLabel5"));
    // Pressed on one link and released elsewhere: nothing opens.
    QTest::mousePress(forum, Qt::LeftButton, {}, QPoint(3, 3));
    // The link is 14 pixels high, so y = 40 lies outside it although the event is sent to the same
    // widget.
    QTest::mouseRelease(forum, Qt::LeftButton, {}, QPoint(3, 40));
    QTest::mouseClick(forum, Qt::RightButton, {}, QPoint(3, 3));
    QTest::mouseClick(version, Qt::LeftButton, {}, QPoint(3, 3));
    // Compares the whole log, so a line left by the release outside or by the right click would
    // make this fail as well.
    QTRY_COMPARE(readLog(), QStringLiteral("1|%1\n").arg(web_sites::newVersionPage()));
    // The bare host name opens as a web address.
    QTest::mouseClick(forum, Qt::LeftButton, {}, QPoint(3, 3));
    // Section 1 is the second line, as counting starts at 0; the first still holds the version
    // page.
    QTRY_COMPARE(readLog().section(QLatin1Char('\n'), 1, 1),
                 QStringLiteral("1|http://") + web_sites::forum1());
    qputenv("PATH", path);
}

// Supplies main(), which creates the application object the widgets need and runs the private
// slots as tests.
QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"
