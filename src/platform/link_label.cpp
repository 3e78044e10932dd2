#include "platform/link_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "platform/program_font.h"
#include "platform/shell.h"

namespace platform {

namespace {

// A link as a screen reader sees it: named by its own caption.
QAccessibleInterface* accessibleWidget(const QString& className, QObject* object) {
    if (className == QLatin1String("platform::LinkLabel") && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Link);
    }
    return nullptr;
}

// Arial with the largest pixel size whose character cell (ascent + descent)
// still fits the label's cell height.
QFont linkFont() {
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setUnderline(true);
    // Chinese captions come from the program's own face. The face standing in for
    // Arial is named first: in a list, a family the system lacks is skipped rather
    // than substituted.
    f.setFamilies(QStringList{QFontInfo(f).family()} + uiFontFamilies());
    for (int px = LinkLabel::kCellHeight; px > 1; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= LinkLabel::kCellHeight) {
            break;
        }
    }
    return f;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QWidget(parent) {
    static const bool accessible = (QAccessible::installFactory(accessibleWidget), true);
    Q_UNUSED(accessible);
    static const QFont font = linkFont();
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    // The application's skin leaves the links in their own look.
    setProperty("skinExempt", true);
}

void LinkLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    resize(sizeHint());
    update();
}

void LinkLabel::setActiveColor(const QColor& color) {
    activeColor_ = color;
    update();
}

QColor LinkLabel::textColor() const {
    return hovered_ ? activeColor_ : palette().color(QPalette::WindowText);
}

QSize LinkLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_), fm.height()};
}

void LinkLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(textColor());
    p.drawText(QPoint(0, QFontMetrics(font()).ascent()), text_);
}

void LinkLabel::setHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        update();
    }
}

void LinkLabel::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void LinkLabel::leaveEvent(QEvent*) {
    setHovered(false);
}

void LinkLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        resize(sizeHint());
    }
    QWidget::changeEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
    }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        return;
    }
    pressed_ = false;
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    emit clicked();
    if (!url_.isEmpty() && !shell::openAddress(url_)) {
        shell::reportFailure(nullptr, url_);
    }
}

}  // namespace platform
