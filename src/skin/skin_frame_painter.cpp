/*
 * Paints a whole window frame in one pass, from back to front: face and outlines, title bar, icon,
 * caption, buttons. The outer size fixes every position through the platform's frame functions,
 * while the skin supplies the colours and button images. Nothing is kept between calls, so the
 * look follows from the skin, the size and the FrameState alone.
 */
#include "skin/skin_frame_painter.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>

namespace skin {

using platform::CaptionButton;
using platform::captionButtonRect;
using platform::captionFont;
using platform::captionTextRect;
using platform::FrameMetrics;
using platform::FrameState;
using platform::iconRect;
using platform::titleBarRect;

namespace {

// A one-pixel outline drawn with fills, so it stays one device-independent pixel
// wide and on the pixel grid at every scale.
void outline(QPainter& p, QRect r, const QColor& c) {
    // right() and bottom() are the last pixels inside a QRect (99 for one that starts at 0 and is
    // 100 wide), so all four lines stay within it.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

// The column in the button's image: 0 at rest, 1 hovered, 2 pressed. A pressed button shows as
// pressed only while the pointer is over it; dragging off gives 0.
int faceOf(const FrameState& s, int index) {
    if (s.pressedButton == index && s.hoveredButton == index) {
        return 2;
    }
    return s.hoveredButton == index ? 1 : 0;
}

}  // namespace

void SkinFramePainter::paint(QPainter& p, QSize outer, const FrameState& s) const {
    const SkinFrameColors& c = s.active ? skin_->active : skin_->inactive;
    const QRect all(QPoint(0, 0), outer);
    p.fillRect(all, c.face);
    outline(p, all, c.outer);
    const int b = FrameMetrics::border;
    // The innermost ring of the border: a border of 4 would put this outline 3 pixels in from each
    // side.
    outline(p, all.adjusted(b - 1, b - 1, 1 - b, 1 - b), c.inner);

    const QRect title = titleBarRect(outer);
    QLinearGradient g(title.topLeft(), title.bottomLeft());
    g.setColorAt(0, c.titleTop);
    g.setColorAt(1, c.titleBottom);
    p.fillRect(title, g);
    p.fillRect(QRect(title.left(), title.top(), title.width(), 1), QColor(255, 255, 255, 70));

    p.setRenderHint(QPainter::SmoothPixmapTransform);
    s.icon.paint(&p, iconRect(outer));

    const int count = static_cast<int>(s.buttons.size());
    const QRect textRect = captionTextRect(outer, count);
    p.setFont(captionFont(p.font()));
    // Shortening the caption to its own area keeps a long one from running under the buttons.
    const QString text = p.fontMetrics().elidedText(s.caption, Qt::ElideRight, textRect.width());
    const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
    // The darker copy, one pixel down and right, has to come first so that the caption lies on top
    // of its shadow.
    p.setPen(c.titleBottom.darker(160));
    p.drawText(textRect.translated(1, 1), flags, text);
    p.setPen(c.titleText);
    p.drawText(textRect, flags, text);

    // Any scale above 1 takes the large image, so at 1.5 it is scaled down, smoothed by the hint
    // set above, instead of the small one being blown up.
    const bool large = p.device() != nullptr && p.device()->devicePixelRatioF() > 1.0;
    if (!s.active) {
        p.setOpacity(0.75);
    }
    for (int i = 0; i < count; ++i) {
        const SkinImage& art = s.buttons[static_cast<size_t>(i)] == CaptionButton::Close
                                   ? skin_->closeButton
                                   : skin_->minimizeButton;
        const QImage& img = large ? art.large : art.normal;
        const int scale = large ? 2 : 1;
        const QSize face(FrameMetrics::buttonWidth * scale, FrameMetrics::buttonHeight * scale);
        // Source coordinates are pixels of the chosen image: if a button were 20 wide, the hovered
        // face would start at x = 20 in the normal image and at 40 in the large one.
        const QRect source(QPoint(faceOf(s, i) * face.width(), 0), face);
        p.drawImage(captionButtonRect(outer, i, count), img, source);
    }
    // The painter belongs to the caller, so the opacity set for inactive windows is not left on
    // it.
    p.setOpacity(1.0);
}

}  // namespace skin
