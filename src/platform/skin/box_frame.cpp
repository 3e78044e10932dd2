#include "platform/skin/box_frame.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/application.h"

namespace platform {

namespace {
const char* const kAttached = "skinBoxFrame";
}

BoxFrame::BoxFrame(QWidget* box, std::shared_ptr<const FramePainter> painter)
    : QObject(box), box_(box), painter_(std::move(painter)) {}

void BoxFrame::attach(QWidget* box, std::shared_ptr<const FramePainter> painter) {
    if (isAttached(box)) {
        return;
    }
    box->setProperty(kAttached, true);
    // setWindowFlags() would re-create and hide the window; overriding the flags
    // and telling the native window keeps everything else as it is.
    // The program's windows stay above others; its boxes must not open beneath them.
    const Qt::WindowFlags flags =
        box->windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    box->overrideWindowFlags(flags);
    if (QWindow* handle = box->windowHandle()) {
        handle->setFlags(flags);
        // A box of no window of ours belongs to the main window, so that window
        // managers keep it above that window, which may be a dock.
        const QWidget* main = Application::instance()->mainWindow();
        if (box->parentWidget() == nullptr && handle->transientParent() == nullptr &&
            main != nullptr && main->isVisible() && main->windowHandle() != nullptr) {
            handle->setTransientParent(main->windowHandle());
        }
    }
    const int b = FrameMetrics::border;
    box->setContentsMargins(box->contentsMargins() + QMargins(b, b + FrameMetrics::titleBar, b, b));
    box->setMouseTracking(true);
    box->installEventFilter(new BoxFrame(box, std::move(painter)));
}

bool BoxFrame::isAttached(const QWidget* box) {
    return box->property(kAttached).toBool();
}

FrameState BoxFrame::state() const {
    FrameState s;
    s.caption = box_->windowTitle();
    s.icon = box_->windowIcon();
    s.active = box_->isActiveWindow();
    s.buttons = {CaptionButton::Close};
    s.pressedButton = closePressed_ ? 0 : -1;
    s.hoveredButton = closeHovered_ ? 0 : -1;
    return s;
}

bool BoxFrame::overCloseButton(QPoint pos) const {
    return captionButtonRect(box_->size(), 0, 1).contains(pos);
}

void BoxFrame::placeOnScreen() {
    // Qt places a frameless dialog as if the window manager added a frame; the
    // box is centred over its owner, or on the screen when it has none.
    QRect area;
    const QWidget* owner =
        box_->parentWidget() != nullptr ? box_->parentWidget()->window() : nullptr;
    if (owner != nullptr && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid()) {
        QRect r(QPoint(0, 0), box_->size());
        r.moveCenter(area.center());
        box_->move(r.topLeft());
    }
}

bool BoxFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Show: {
            // The box sizes itself in its own show handler: let it run first,
            // then place the final size before the window is mapped.
            static_cast<QObject*>(box_)->event(event);
            placeOnScreen();
            return true;
        }
        case QEvent::Paint: {
            QPainter p(box_);
            const QRegion frame = QRegion(box_->rect()) - QRegion(clientRect(box_->size()));
            p.setClipRegion(frame);
            painter_->paint(p, box_->size(), state());
            return false;
        }
        case QEvent::ActivationChange:
            box_->update(QRegion(box_->rect()).subtracted(QRegion(clientRect(box_->size()))));
            return false;
        case QEvent::WindowTitleChange:
            box_->update(titleBarRect(box_->size()));
            return false;
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint pos = e->position().toPoint();
            if (e->button() != Qt::LeftButton || !titleBarRect(box_->size()).contains(pos)) {
                return false;
            }
            if (overCloseButton(pos)) {
                closePressed_ = closeHovered_ = true;
                box_->update(titleBarRect(box_->size()));
            } else {
                dragging_ = true;
                dragOffset_ = e->globalPosition().toPoint() - box_->pos();
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (dragging_) {
                box_->move(e->globalPosition().toPoint() - dragOffset_);
                return true;
            }
            const bool over = overCloseButton(e->position().toPoint());
            if (over != closeHovered_) {
                closeHovered_ = over;
                box_->update(titleBarRect(box_->size()));
            }
            return closePressed_;
        }
        case QEvent::Leave:
            if (closeHovered_ && !closePressed_) {
                closeHovered_ = false;
                box_->update(titleBarRect(box_->size()));
            }
            return false;
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !(dragging_ || closePressed_)) {
                return false;
            }
            const bool clicked = closePressed_ && overCloseButton(e->position().toPoint());
            dragging_ = closePressed_ = false;
            closeHovered_ = overCloseButton(e->position().toPoint());
            box_->update(titleBarRect(box_->size()));
            if (clicked) {
                box_->close();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace platform
