/*
 * Computes the frame's rectangles from a window's outer size and draws the standard look with
 * them. FrameController uses the same functions for hit testing and clipping, and FramedWindow
 * places its client area by clientRect, so a change here moves drawing, clicks and contents
 * together. Icon, caption and button rectangles build on titleBarRect, which lies inside the
 * border. The painter keeps no state of its own; what varies by window comes in the FrameState.
 */
#include "platform/frame/frame_painter.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

namespace platform {

QRect titleBarRect(QSize outer) {
    const int b = FrameMetrics::border;
    return {b, b, outer.width() - 2 * b, FrameMetrics::titleBar};
}

QRect iconRect(QSize outer) {
    const QRect title = titleBarRect(outer);
    const int s = FrameMetrics::iconSize;
    return {title.left() + 2, title.top() + (title.height() - s) / 2, s, s};
}

// Buttons are laid out from the right, two pixels apart. For an outer width of 300 the title bar's
// right() is 295: with two buttons, index 1 spans x 278 to 293 and index 0 spans 260 to 275.
QRect captionButtonRect(QSize outer, int index, int buttonCount) {
    const QRect title = titleBarRect(outer);
    const int w = FrameMetrics::buttonWidth;
    const int h = FrameMetrics::buttonHeight;
    const int fromRight = buttonCount - 1 - index;
    const int right = title.right() - 2 - fromRight * (w + 2);
    return {right - w + 1, title.top() + (title.height() - h) / 2, w, h};
}

QRect clientRect(QSize outer) {
    const int b = FrameMetrics::border;
    const int top = b + FrameMetrics::titleBar;
    return {b, top, outer.width() - 2 * b, outer.height() - top - b};
}

QRect captionTextRect(QSize outer, int buttonCount) {
    QRect r = titleBarRect(outer).adjusted(FrameMetrics::iconSize + 5, 0, 0, 0);
    // With two buttons at width 300 the text runs from x = 25 to 257; without buttons it runs to
    // the end of the title bar.
    if (buttonCount > 0) {
        r.setRight(captionButtonRect(outer, 0, buttonCount).left() - 3);
    }
    return r;
}

QFont captionFont(const QFont& windowFont) {
    QFont f = windowFont;
    f.setBold(true);
    return f;
}

namespace {

// Draws two nested one-pixel bevels; sunken swaps the lit and shaded sides. The top and left lines
// stop one pixel short, so the bottom-right colour owns the two shared corners.
void drawRaised(QPainter& p, QRect r, const QPalette& pal, bool sunken) {
    const QColor light = pal.color(QPalette::Light);
    const QColor mid = pal.color(QPalette::Midlight);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor shadow = pal.color(QPalette::Shadow);
    auto edge = [&](QRect rr, QColor tl, QColor br) {
        p.setPen(tl);
        p.drawLine(rr.topLeft(), rr.topRight() - QPoint(1, 0));
        p.drawLine(rr.topLeft(), rr.bottomLeft() - QPoint(0, 1));
        p.setPen(br);
        p.drawLine(rr.bottomLeft(), rr.bottomRight());
        p.drawLine(rr.topRight(), rr.bottomRight());
    };
    edge(r, sunken ? shadow : mid, sunken ? light : shadow);
    edge(r.adjusted(1, 1, -1, -1), sunken ? dark : light, sunken ? mid : dark);
}

void drawGlyph(QPainter& p, QRect r, CaptionButton button, bool pressed) {
    const QPoint o = r.topLeft() + QPoint(pressed ? 1 : 0, pressed ? 1 : 0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    if (button == CaptionButton::Minimize) {
        p.drawRect(QRect(o + QPoint(4, 9), QSize(6, 2)));
        return;
    }
    p.setPen(QPen(Qt::black, 1));
    // Two-pixel strokes over six rows form the cross: row 0 covers x 4-5 and 9-10, and row 5
    // covers the same with the diagonals swapped.
    for (int i = 0; i < 6; ++i) {
        const QPoint a = o + QPoint(4 + i, 3 + i);
        const QPoint b = o + QPoint(9 - i, 3 + i);
        p.drawLine(a, a + QPoint(1, 0));
        p.drawLine(b, b + QPoint(1, 0));
    }
}

class StandardFramePainter : public FramePainter {
  public:
    void paint(QPainter& p, QSize outer, const FrameState& s) const override {
        const QPalette pal = QApplication::palette();
        const QRect all(QPoint(0, 0), outer);
        // This covers the client area's rectangle too; the clip that FrameController sets keeps it
        // off the contents.
        p.fillRect(all, pal.color(QPalette::Button));
        drawRaised(p, all, pal, false);

        const QRect title = titleBarRect(outer);
        QLinearGradient g(title.topLeft(), title.topRight());
        g.setColorAt(0, s.active ? QColor(10, 36, 106) : QColor(128, 128, 128));
        g.setColorAt(1, s.active ? QColor(166, 202, 240) : QColor(192, 192, 192));
        p.fillRect(title, g);

        s.icon.paint(&p, iconRect(outer));

        const int count = static_cast<int>(s.buttons.size());
        const QRect textRect = captionTextRect(outer, count);
        // Set before the text is elided, since p.fontMetrics() measures the painter's current
        // font.
        p.setFont(captionFont(p.font()));
        p.setPen(s.active ? Qt::white : QColor(212, 208, 200));
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(s.caption, Qt::ElideRight, textRect.width()));

        for (int i = 0; i < count; ++i) {
            const QRect r = captionButtonRect(outer, i, count);
            // A held button is drawn up again while the pointer is off it, matching mouseRelease,
            // which would not click then.
            const bool pressed = s.pressedButton == i && s.hoveredButton == i;
            p.fillRect(r, pal.color(QPalette::Button));
            drawRaised(p, r, pal, pressed);
            drawGlyph(p, r, s.buttons[static_cast<size_t>(i)], pressed);
        }
    }
};

}  // namespace

const FramePainter& standardFramePainter() {
    static const StandardFramePainter painter;
    return painter;
}

}  // namespace platform
