/*
 * Paints and drives the player's round buttons and its volume bar. The setters compare the new
 * state with the stored one and ask for a repaint only on a change; painting then reads that
 * state. GlyphButton paints the face shared by its subclasses and hands them the area and colour
 * for their glyph. Clicks, drags, the wheel and a screen reader all change the volume through
 * VolumeBar::setValue, so the range check, the repaint and the notifications happen in one place.
 */
#include "player/player_widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "platform/program_font.h"

namespace player {

namespace {

// The volume as a screen reader sees it: a slider with its value.
class VolumeBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit VolumeBarAccessible(VolumeBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}
    // The cast comes before the conversion to void*: with two base classes the value interface
    // lies at another address than the object itself, and a plain `this` would give Qt the wrong
    // pointer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return bar()->value(); }
    // Going through setValue clamps what the screen reader sends and tells the listeners, as a
    // mouse click does.
    void setCurrentValue(const QVariant& value) override { bar()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    VolumeBar* bar() const { return static_cast<VolumeBar*>(widget()); }
};

// Qt asks by the class name in the meta-object, so the namespace is part of the string, and
// renaming the class or its namespace means changing it here too. Returning nullptr lets Qt try
// its other factories.
QAccessibleInterface* accessibleWidget(const QString& className, QObject* object) {
    if (className == QLatin1String("player::VolumeBar") && object->isWidgetType()) {
        return new VolumeBarAccessible(static_cast<VolumeBar*>(object));
    }
    return nullptr;
}

}  // namespace

QFont look::font(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(platform::uiFontFamilies());
    // A size in pixels keeps the text in step with layouts measured in pixels, whatever the font
    // DPI.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

GlyphButton::GlyphButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Neither a click nor the Tab key moves the keyboard focus to the button.
    setFocusPolicy(Qt::NoFocus);
}

void GlyphButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlyphButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the ellipse's edge, so the ellipse is drawn one pixel in to keep
    // it from being cut off at the widget's border.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    const bool down = isDown();
    g.setColorAt(0, down ? QColor(0x22, 0x3a, 0x58) : QColor(0x4a, 0x5c, 0x78));
    g.setColorAt(1, down ? QColor(0x2e, 0x4c, 0x70) : QColor(0x26, 0x31, 0x44));
    p.setBrush(g);
    p.setPen(QPen(hover_ ? look::kAccent : look::kBorder, 1));
    p.drawEllipse(r);
    const QColor glyph = isEnabled() ? look::kText : look::kDimText;
    drawGlyph(p, r, glyph);
}

void PlayButton::setShowsStop(bool stop) {
    if (stop_ != stop) {
        stop_ = stop;
        update();
    }
}

void PlayButton::drawGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QPointF m = r.center();
    // Everything is measured from a fifth of the width: a face 30 wide gives s = 6 and a stop
    // square of 12. The triangle then runs from 4.8 left of the centre to 7.8 right of it, which
    // puts its centre of gravity, not its bounding box, near the middle.
    const qreal s = r.width() * 0.2;
    if (stop_) {
        p.drawRoundedRect(QRectF(m.x() - s, m.y() - s, 2 * s, 2 * s), 1.5, 1.5);
    } else {
        QPainterPath tri;
        tri.moveTo(m.x() - s * 0.8, m.y() - s * 1.2);
        tri.lineTo(m.x() + s * 1.3, m.y());
        tri.lineTo(m.x() - s * 0.8, m.y() + s * 1.2);
        tri.closeSubpath();
        p.drawPath(tri);
    }
}

void MuteButton::setMuted(bool muted) {
    if (muted_ != muted) {
        muted_ = muted;
        update();
    }
}

void MuteButton::drawGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF m = r.center();
    const qreal u = r.width() / 16.0;
    QPainterPath speaker;
    speaker.moveTo(m.x() - 5 * u, m.y() - 2 * u);
    speaker.lineTo(m.x() - 3 * u, m.y() - 2 * u);
    speaker.lineTo(m.x() + 0.5 * u, m.y() - 5 * u);
    speaker.lineTo(m.x() + 0.5 * u, m.y() + 5 * u);
    speaker.lineTo(m.x() - 3 * u, m.y() + 2 * u);
    speaker.lineTo(m.x() - 5 * u, m.y() + 2 * u);
    speaker.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(speaker);
    p.setBrush(Qt::NoBrush);
    if (muted_) {
        p.setPen(QPen(look::kBad, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(m.x() + 2 * u, m.y() - 2.5 * u),
                   QPointF(m.x() + 6 * u, m.y() + 2.5 * u));
        p.drawLine(QPointF(m.x() + 6 * u, m.y() - 2.5 * u),
                   QPointF(m.x() + 2 * u, m.y() + 2.5 * u));
    } else {
        p.setPen(QPen(c, 1.3 * u, Qt::SolidLine, Qt::RoundCap));
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock, so each arc
        // runs from 50 degrees below to 50 above and opens to the right. Their outermost points
        // lie 4u and 7.5u right of the centre.
        p.drawArc(QRectF(m.x() - 2 * u, m.y() - 3.5 * u, 6 * u, 7 * u), -50 * 16, 100 * 16);
        p.drawArc(QRectF(m.x() - 2.5 * u, m.y() - 6 * u, 10 * u, 12 * u), -50 * 16, 100 * 16);
    }
}

VolumeBar::VolumeBar(QWidget* parent) : QWidget(parent) {
    // The static runs its initialiser once, so the factory is installed a single time however many
    // bars are created.
    static const bool accessible = (QAccessible::installFactory(accessibleWidget), true);
    Q_UNUSED(accessible);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("音量"));
}

// The value is clamped before it is compared: at 100, a request for 105 changes nothing and emits
// nothing. The comparison also ends the loop when a listener of valueChanged sets the same value
// back.
void VolumeBar::setValue(int value) {
    value = std::clamp(value, 0, 100);
    if (value_ != value) {
        value_ = value;
        update();
        QAccessibleValueChangeEvent changed(this, value_);
        QAccessible::updateAccessibility(&changed);
        emit valueChanged(value_);
    }
}

void VolumeBar::setDimmed(bool dimmed) {
    if (dimmed_ != dimmed) {
        dimmed_ = dimmed;
        update();
    }
}

// The margin of 5 at each end is the knob's radius, so the knob fits at 0 and at 100. A bar 110
// wide has a groove of 100, one pixel for each percent.
QRectF VolumeBar::groove() const {
    const qreal h = 4;
    return QRectF(5, (height() - h) / 2.0, width() - 10, h);
}

void VolumeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF g = groove();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0a, 0x0e, 0x15));
    p.drawRoundedRect(g.adjusted(-1, -1, 1, 1), 3, 3);
    QRectF filled = g;
    filled.setWidth(g.width() * value_ / 100.0);
    p.setBrush(dimmed_ ? look::kDimText : look::kAccent);
    p.drawRoundedRect(filled, 2, 2);
    const QPointF knob(g.left() + g.width() * value_ / 100.0, g.center().y());
    p.setBrush(look::kText);
    p.setPen(QPen(look::kBorder, 1));
    p.drawEllipse(knob, 5, 5);
}

// The reverse of the knob's placement in paintEvent: with a bar 110 wide, x = 55 gives (55 - 5) *
// 100 / 100 = 50. Positions outside the groove give values below 0 or above 100, which setValue
// clamps.
void VolumeBar::setFromX(int x) {
    const QRectF g = groove();
    setValue(static_cast<int>(std::lround((x - g.left()) * 100.0 / g.width())));
}

void VolumeBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFromX(event->position().toPoint().x());
    }
}

void VolumeBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own, so the held ones are tested. Qt keeps sending moves
    // to the pressed widget, so a drag may leave the bar.
    if (event->buttons() & Qt::LeftButton) {
        setFromX(event->position().toPoint().x());
    }
}

void VolumeBar::wheelEvent(QWheelEvent* event) {
    // The step is 5 whatever the size of the turn; from 98 upwards it ends at 100 through the
    // clamp.
    setValue(value_ + (event->angleDelta().y() > 0 ? 5 : -5));
}

}  // namespace player
