/*
 * Filters a window's events and turns them into frame behaviour: painting, caption buttons,
 * dragging, resizing and the system menu. A left press can start one of three gestures (held
 * button, resize, drag) and records it in member state; moves act on that state and the release
 * clears it. Hit testing uses the same rectangle functions as the standard painter, so what is
 * drawn and what reacts agree. Returning true keeps an event from the window. Clicks, menu items
 * and Alt+F4 meet in press().
 */
#include "platform/frame/frame_controller.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace platform {

namespace {
// The standard look lives as long as the program: a shared handle that frees nothing.
std::shared_ptr<const FramePainter> standardPainter() {
    return std::shared_ptr<const FramePainter>(&standardFramePainter(), [](const FramePainter*) {});
}
}  // namespace

FrameController::FrameController(QWidget* window, Options options, Hooks hooks)
    : QObject(window),
      window_(window),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      painter_(standardPainter()) {
    // Without tracking, moves arrive only while a mouse button is held, and neither the hover
    // state nor the resize cursors would follow the pointer.
    window_->setMouseTracking(true);

    systemMenu_ = new QMenu(window_);
    systemMenu_->setObjectName(QStringLiteral("SystemMenu"));
    const bool minimizable = std::find(options_.buttons.begin(), options_.buttons.end(),
                                       CaptionButton::Minimize) != options_.buttons.end();
    if (minimizable) {
        systemMenu_->addAction(QStringLiteral("最小化(&N)"), this,
                               [this] { press(CaptionButton::Minimize); });
        systemMenu_->addSeparator();
    }
    QAction* close = systemMenu_->addAction(QStringLiteral("关闭(&C)"), this,
                                            [this] { press(CaptionButton::Close); });
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    close->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; handled below
    QFont bold = close->font();
    bold.setBold(true);
    close->setFont(bold);

    window_->installEventFilter(this);
}

void FrameController::setPainter(std::shared_ptr<const FramePainter> painter) {
    painter_ = painter != nullptr ? std::move(painter) : standardPainter();
    window_->update();
}

// Close goes through QWidget::close(), so the window's closeEvent can still refuse it. For
// Minimize the hook replaces showMinimized() rather than adding to it.
void FrameController::press(CaptionButton button) {
    if (button == CaptionButton::Close) {
        window_->close();
    } else if (hooks_.minimize) {
        hooks_.minimize();
    } else {
        window_->showMinimized();
    }
}

FrameState FrameController::state() const {
    FrameState s;
    s.caption = window_->windowTitle();
    s.icon = window_->windowIcon();
    s.active = window_->isActiveWindow();
    s.buttons = options_.buttons;
    s.hoveredButton = hoveredButton_;
    s.pressedButton = pressedButton_;
    return s;
}

// Returns an index into options_.buttons, or -1. Neighbouring buttons lie two pixels apart, and a
// point in that gap belongs to neither.
int FrameController::buttonAt(QPoint pos) const {
    const int count = static_cast<int>(options_.buttons.size());
    for (int i = 0; i < count; ++i) {
        if (captionButtonRect(window_->size(), i, count).contains(pos)) {
            return i;
        }
    }
    return -1;
}

// An edge is hit only within the 4-pixel border; the 12-pixel corner zone can then add a second
// one. At (2, 8) the pointer is on the left border and y is below 12, so the result is left plus
// top; at (2, 100) in a window 300 high it is left alone.
Qt::Edges FrameController::edgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (!options_.sizeable) {
        return edges;
    }
    const int w = window_->width();
    const int h = window_->height();
    const int b = FrameMetrics::border;
    const int corner = 12;
    const bool left = pos.x() < b, right = pos.x() >= w - b;
    const bool top = pos.y() < b, bottom = pos.y() >= h - b;
    if (!(left || right || top || bottom)) {
        return edges;
    }
    if (left || pos.x() < corner)
        edges |= Qt::LeftEdge;
    if (right || pos.x() >= w - corner)
        edges |= Qt::RightEdge;
    if (top || pos.y() < corner)
        edges |= Qt::TopEdge;
    if (bottom || pos.y() >= h - corner)
        edges |= Qt::BottomEdge;
    // In a very small window both corner zones can cover one point: at width 14, x = 3 is on the
    // left border and also past 14 - 12 = 2. Opposite edges cannot be dragged together, so left
    // and top win.
    if ((edges & Qt::LeftEdge) && (edges & Qt::RightEdge))
        edges &= ~Qt::RightEdge;
    if ((edges & Qt::TopEdge) && (edges & Qt::BottomEdge))
        edges &= ~Qt::BottomEdge;
    // Only a corner counts twice; elsewhere just the edge the pointer is on.
    if (!(left || right))
        edges &= ~(Qt::LeftEdge | Qt::RightEdge);
    if (!(top || bottom) && !(pos.y() < corner || pos.y() >= h - corner)) {
        edges &= ~(Qt::TopEdge | Qt::BottomEdge);
    }
    return edges;
}

void FrameController::openSystemMenu(QPoint globalPos) {
    systemMenu_->popup(globalPos);
}

void FrameController::openSystemMenuAtIcon() {
    openSystemMenu(
        window_->mapToGlobal(QPoint(FrameMetrics::border, clientRect(window_->size()).top())));
}

void FrameController::updateFrame() {
    window_->update(QRegion(window_->rect()).subtracted(QRegion(clientRect(window_->size()))));
}

void FrameController::updateTitleBar() {
    window_->update(titleBarRect(window_->size()));
}

bool FrameController::mousePress(QPoint pos, QPoint global, Qt::MouseButton button) {
    const QSize size = window_->size();
    if (button == Qt::RightButton) {
        if (titleBarRect(size).contains(pos) && buttonAt(pos) < 0) {
            openSystemMenu(global);
            return true;
        }
        return false;
    }
    if (button != Qt::LeftButton) {
        return false;
    }
    // Buttons and icon lie inside the title bar, so both are tested before it; otherwise a press
    // on them would start a drag.
    if (const int b = buttonAt(pos); b >= 0) {
        pressedButton_ = hoveredButton_ = b;
        updateTitleBar();
        return true;
    }
    if (iconRect(size).contains(pos)) {
        openSystemMenuAtIcon();
        return true;
    }
    // Empty for a window that is not sizeable, so a press on its border falls through and is left
    // to the window.
    if (const Qt::Edges edges = edgesAt(pos); edges) {
        resizing_ = edges;
        resizeStart_ = window_->geometry();
        resizeAnchor_ = global;
        return true;
    }
    if (titleBarRect(size).contains(pos)) {
        dragging_ = true;
        // The grabbed point stays under the pointer: with the window at (480, 300) and a press at
        // (500, 310) the offset is (20, 10), and a move to (530, 340) puts the window at (510,
        // 330).
        dragOffset_ = global - window_->pos();
        expectedPos_ = window_->pos();
        return true;
    }
    return false;
}

bool FrameController::mouseMove(QPoint pos, QPoint global) {
    if (dragging_) {
        // Stored before move(), because the Move event can reach eventFilter during that call and
        // would otherwise look like a foreign move and end the drag.
        expectedPos_ = global - dragOffset_;
        window_->move(expectedPos_);
        return true;
    }
    if (resizing_) {
        // Computed from the geometry at the press, not from the last step, so a size held back by
        // the constraint does not build up a gap between pointer and edge.
        QRect r = resizeStart_;
        const QPoint d = global - resizeAnchor_;
        if (resizing_ & Qt::LeftEdge)
            r.setLeft(r.left() + d.x());
        if (resizing_ & Qt::RightEdge)
            r.setRight(r.right() + d.x());
        if (resizing_ & Qt::TopEdge)
            r.setTop(r.top() + d.y());
        if (resizing_ & Qt::BottomEdge)
            r.setBottom(r.bottom() + d.y());
        // QRect::right() is left + width - 1, hence the + 1 below. Say the window starts at x =
        // 100, 200 wide, and its left edge is dragged 80 to the right: the proposal is 120 wide.
        // If the hook answers 150, x becomes 299 + 1 - 150 = 150 and the right side stays at 299.
        const QSize s = hooks_.constrain ? hooks_.constrain(r.size()) : r.size();
        // Keep the edge opposite the dragged one in place.
        const int x = (resizing_ & Qt::LeftEdge) ? resizeStart_.right() + 1 - s.width() : r.left();
        const int y = (resizing_ & Qt::TopEdge) ? resizeStart_.bottom() + 1 - s.height() : r.top();
        window_->setGeometry(x, y, s.width(), s.height());
        return true;
    }
    // The button under the pointer: a look may light it up (the skin does).
    const int hovered = buttonAt(pos);
    if (hovered != hoveredButton_) {
        hoveredButton_ = hovered;
        updateTitleBar();
    }
    updateCursor(edgesAt(pos));
    return pressedButton_ >= 0;
}

void FrameController::updateCursor(Qt::Edges edges) {
    if (!options_.sizeable) {
        return;
    }
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
        window_->setCursor(Qt::SizeFDiagCursor);
    } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
        window_->setCursor(Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        window_->setCursor(Qt::SizeHorCursor);
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        window_->setCursor(Qt::SizeVerCursor);
    } else {
        window_->unsetCursor();
    }
}

bool FrameController::mouseRelease(QPoint pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return false;
    }
    // Read before the state is cleared. The clearing in turn comes before press(), which may close
    // the window or run a hook, so nothing called from there finds this gesture still in progress.
    const bool ours = dragging_ || resizing_ || pressedButton_ >= 0;
    const bool dragged = dragging_;
    dragging_ = false;
    resizing_ = {};
    const int pressed = pressedButton_;
    pressedButton_ = -1;
    hoveredButton_ = buttonAt(pos);
    updateTitleBar();
    // A click counts only if the release is over the button that was pressed; letting go elsewhere
    // cancels it.
    if (pressed >= 0 && buttonAt(pos) == pressed) {
        press(options_.buttons[static_cast<size_t>(pressed)]);
    }
    // A drag ended early by cancelDrag() or a foreign move has already cleared dragging_, so its
    // release emits nothing.
    if (dragged && titleBarRect(window_->size()).contains(pos)) {
        emit titleBarReleased();
    }
    return ours;
}

bool FrameController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return false;
    }
    switch (event->type()) {
        // Runs before the window's own paintEvent, and returning false lets that follow. The
        // painter is destroyed by then, as a widget takes one active painter at a time.
        case QEvent::Paint: {
            // The frame only: what is inside it is the window's own.
            QPainter p(window_);
            p.setClipRegion(QRegion(window_->rect()) - QRegion(clientRect(window_->size())));
            painter_->paint(p, window_->size(), state());
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            return mousePress(e->position().toPoint(), e->globalPosition().toPoint(), e->button());
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            return mouseMove(e->position().toPoint(), e->globalPosition().toPoint());
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            return mouseRelease(e->position().toPoint(), e->button());
        }
        case QEvent::MouseButtonDblClick: {
            // A double click on the icon closes the window; on the title bar it
            // would maximise, which no window of the program can.
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton &&
                iconRect(window_->size()).contains(e->position().toPoint())) {
                // The first press of the double click opened this menu through mousePress.
                systemMenu_->hide();
                press(CaptionButton::Close);
                return true;
            }
            return false;
        }
        case QEvent::Leave:
            if (hoveredButton_ >= 0 && pressedButton_ < 0) {
                hoveredButton_ = -1;
                updateTitleBar();
            }
            return false;
        case QEvent::Move:
            // Something other than the drag moved the window (the docking rules):
            // the drag ends there rather than fighting over the position.
            if (dragging_ && window_->pos() != expectedPos_) {
                dragging_ = false;
            }
            return false;
        case QEvent::ActivationChange:
            // A look may colour the whole frame by the window's state.
            updateFrame();
            return false;
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
            updateTitleBar();
            return false;
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            // The modifiers must match exactly, so Shift+Alt+F4 is left to the window.
            if (e->key() == Qt::Key_F4 && e->modifiers() == Qt::AltModifier) {
                press(CaptionButton::Close);
                return true;
            }
            if (e->key() == Qt::Key_Space && e->modifiers() == Qt::AltModifier) {
                openSystemMenuAtIcon();
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace platform
