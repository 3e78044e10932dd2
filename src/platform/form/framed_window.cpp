/*
 * Runs a top-level window that paints its own border and title bar and handles the mouse and keys
 * on them itself. A left press becomes one of three gestures, a held caption button, a resize or a
 * move, kept in pressedButton_, resizing_ or dragging_ for the move and release handlers to act
 * on. Painting hands a FrameState snapshot to the current painter, so a changed state shows only
 * after an update(). applyFormDescription() is for a subclass to call once its controls exist, and
 * showModal() spins a local loop that closeEvent() ends.
 */
#include "platform/form/framed_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/program_font.h"

namespace platform {

FramedWindow::FramedWindow(QWidget* parent, FrameOptions options, Qt::WindowFlags extraFlags)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | extraFlags),
      options_(options),
      painter_(&standardFramePainter()) {
    // The order here fixes the indices that buttonAt() returns: with a minimise box 0 is Minimize
    // and 1 is Close, without one Close is 0.
    if (options_.minimizeBox) {
        buttons_.push_back(CaptionButton::Minimize);
    }
    buttons_.push_back(CaptionButton::Close);
    // Without tracking, moves arrive only while a button is held, and neither the hover state nor
    // the resize cursors would follow the pointer.
    setMouseTracking(true);

    clientFrame_ = new QWidget(this);
    clientFrame_->setObjectName(QStringLiteral("clientArea"));
    clientFrame_->setAutoFillBackground(true);
    if (options_.scrollClient) {
        auto* layout = new QVBoxLayout(clientFrame_);
        layout->setContentsMargins(0, 0, 0, 0);
        scrollArea_ = new QScrollArea(clientFrame_);
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setWidgetResizable(false);
        // Created without a parent because setWidget() takes ownership. As the area does not
        // resize its widget, the content keeps the size applyFormDescription() gives it.
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("clientContent"));
        scrollArea_->setWidget(content_);
        layout->addWidget(scrollArea_);
    } else {
        content_ = clientFrame_;
    }

    systemMenu_ = new QMenu(this);
    systemMenu_->setObjectName(QStringLiteral("SystemMenu"));
    if (options_.minimizeBox) {
        // The lambda runs long after construction, so the virtual call reaches a subclass's
        // minimizeRequested().
        systemMenu_->addAction(QStringLiteral("最小化(&N)"), this, [this] { minimizeRequested(); });
        systemMenu_->addSeparator();
    }
    QAction* close =
        systemMenu_->addAction(QStringLiteral("关闭(&C)"), this, [this] { this->close(); });
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    close->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; handled below
    QFont bold = close->font();
    bold.setBold(true);
    close->setFont(bold);
}

// Null brings back the standard look. The painter is not owned and is used at each repaint, so it
// must outlive its use here.
void FramedWindow::setFramePainter(const FramePainter* painter) {
    painter_ = painter != nullptr ? painter : &standardFramePainter();
    update();
}

void FramedWindow::applyFormDescription() {
    const QVariant left = property("Left");
    const QVariant top = property("Top");
    if (left.isValid() && top.isValid()) {
        move(left.toInt(), top.toInt());
    }
    if (const QVariant pixels = property("FontPixelSize"); pixels.isValid()) {
        QFont f = font();
        f.setPixelSize(pixels.toInt());
        // Chinese text in a face of the description that has none comes from the
        // program's own face, not from whichever CJK face the system offers first.
        QStringList families = f.families();
        // Appended after the description's own families, which keep priority: A, B with program
        // fonts B, C gives A, B, C.
        for (const QString& family : uiFontFamilies()) {
            if (!families.contains(family)) {
                families += family;
            }
        }
        f.setFamilies(families);
        setFont(f);
    }
    // Direct children only: nested controls travel with their parent. The list is a copy, so
    // reparenting inside the loop does not disturb it. The isWindow() test leaves out the system
    // menu, which is also a child.
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QRect extent;
    for (QWidget* child : children) {
        if (child == clientFrame_ || child->isWindow()) {
            continue;
        }
        // Read before setParent(), which moves the widget to the new parent's origin and hides it;
        // hence the setGeometry() and show() that follow.
        const QRect g = child->geometry();
        child->setParent(content_);
        child->setGeometry(g);
        child->show();
        extent |= g;
    }
    // QRect::right() is the last pixel inside, so a control at x 10 and 90 wide has right() 99 and
    // needs a width of 100. With no controls right() is -1 and the size is 0.
    if (scrollArea_ != nullptr) {
        // The scroll range reaches the far edges of the controls, as designed.
        content_->resize(extent.right() + 1, extent.bottom() + 1);
    }
}

void FramedWindow::minimizeRequested() {
    showMinimized();
}

// Blocks in a nested event loop until closeEvent() or an application quit ends it. A call while
// already modal returns at once, and the result is 0 either way.
int FramedWindow::showModal() {
    if (modalLoop_ != nullptr) {
        return 0;
    }
    // Window modality blocks only the windows this one belongs to (its Qt parent
    // chain). Application modality would also stop the tray icon taking presses,
    // and its menu must keep working while this window is open.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    // Modality takes effect when a window is shown, so it is set before show().
    setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    // Ends when the window closes, or at once when the application is told to
    // quit (QCoreApplication::exit ends every running loop).
    loop.exec(QEventLoop::DialogExec);
    // Cleared before the local loop goes out of scope, so that a later closeEvent() finds no
    // dangling pointer.
    modalLoop_ = nullptr;
    // Sampled before hide(), which gives up the activation. Focus goes back only if this window
    // still had it, so a user who moved on to another window is not pulled away. The QPointer
    // covers a previous window deleted meanwhile.
    const bool wasActive = isActiveWindow();
    hide();
    if (wasActive && previous != nullptr && previous != this && previous->isVisible()) {
        previous->activateWindow();
    }
    return 0;
}

// exit() only marks the loop to stop; showModal() resumes after this handler has returned.
void FramedWindow::closeEvent(QCloseEvent* e) {
    if (modalLoop_ != nullptr) {
        modalLoop_->exit();
    }
    QWidget::closeEvent(e);
}

FrameState FramedWindow::frameState() const {
    FrameState s;
    s.caption = windowTitle();
    s.icon = windowIcon();
    s.active = isActiveWindow();
    s.buttons = buttons_;
    s.hoveredButton = hoveredButton_;
    s.pressedButton = pressedButton_;
    return s;
}

void FramedWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter_->paint(p, size(), frameState());
}

int FramedWindow::buttonAt(QPoint pos) const {
    const int count = static_cast<int>(buttons_.size());
    for (int i = 0; i < count; ++i) {
        if (captionButtonRect(size(), i, count).contains(pos)) {
            return i;
        }
    }
    return -1;
}

Qt::Edges FramedWindow::edgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (!options_.sizeable) {
        return edges;
    }
    const int b = FrameMetrics::border;
    const int corner = 12;
    const bool left = pos.x() < b, right = pos.x() >= width() - b;
    const bool top = pos.y() < b, bottom = pos.y() >= height() - b;
    if (!(left || right || top || bottom)) {
        return edges;
    }
    // Runs only for a point on the border strip. In a 400 by 300 window, x 399 and y 5 give the
    // right edge, and y below 12 adds the top one, so the corner resizes both ways.
    if (left || pos.x() < corner)
        edges |= Qt::LeftEdge;
    if (right || pos.x() >= width() - corner)
        edges |= Qt::RightEdge;
    if (top || pos.y() < corner)
        edges |= Qt::TopEdge;
    if (bottom || pos.y() >= height() - corner)
        edges |= Qt::BottomEdge;
    // In a window under 24 pixels across, both corner zones can match; one of two opposite edges
    // must go, and left and top win.
    if ((edges & Qt::LeftEdge) && (edges & Qt::RightEdge))
        edges &= ~Qt::RightEdge;
    if ((edges & Qt::TopEdge) && (edges & Qt::BottomEdge))
        edges &= ~Qt::BottomEdge;
    // Only a corner counts twice; elsewhere just the edge the pointer is on.
    if (!(left || right))
        edges &= ~(Qt::LeftEdge | Qt::RightEdge);
    if (!(top || bottom) && !(pos.y() < corner || pos.y() >= height() - corner)) {
        edges &= ~(Qt::TopEdge | Qt::BottomEdge);
    }
    return edges;
}

// The subclass answers first, then the limits apply. The maximum comes last, so it wins over a
// larger minimum.
QSize FramedWindow::constrained(QSize proposed) {
    const QSize asked = canResize(proposed);
    return asked.expandedTo(minimumSize()).boundedTo(maximumSize());
}

void FramedWindow::openSystemMenu(QPoint globalPos) {
    systemMenu_->popup(globalPos);
}

void FramedWindow::pressCaptionButton(CaptionButton button) {
    if (button == CaptionButton::Close) {
        close();
    } else {
        minimizeRequested();
    }
}

void FramedWindow::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const QPoint global = e->globalPosition().toPoint();
    if (e->button() == Qt::RightButton) {
        if (titleBarRect(size()).contains(pos) && buttonAt(pos) < 0) {
            openSystemMenu(global);
        }
        return;
    }
    if (e->button() != Qt::LeftButton) {
        return;
    }
    if (const int b = buttonAt(pos); b >= 0) {
        pressedButton_ = hoveredButton_ = b;
        update();
        return;
    }
    if (iconRect(size()).contains(pos)) {
        openSystemMenu(mapToGlobal(QPoint(FrameMetrics::border, clientRect(size()).top())));
        return;
    }
    // Tested before the title bar, so a point that lies in both starts a resize rather than a
    // move.
    if (const Qt::Edges edges = edgesAt(pos); edges) {
        resizing_ = edges;
        resizeStart_ = geometry();
        resizeAnchor_ = global;
        return;
    }
    if (titleBarRect(size()).contains(pos)) {
        dragging_ = true;
        dragOffset_ = global - this->pos();
        expectedPos_ = this->pos();
    }
}

void FramedWindow::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const QPoint global = e->globalPosition().toPoint();
    if (dragging_) {
        // Stored before move(), because moveEvent() compares the new position with it to tell this
        // drag from an outside move.
        expectedPos_ = global - dragOffset_;
        move(expectedPos_);
        return;
    }
    if (resizing_) {
        // Worked out from the geometry at the press, not the last step, so going past a size limit
        // and back adds no drift.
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
        // Dragging the left edge of a window at x 100, 300 wide, by 50 asks for 250. If the
        // minimum is 280, x becomes 399 + 1 - 280 = 120 and the right edge stays at 399.
        const QSize s = constrained(r.size());
        // Keep the edge opposite the dragged one in place.
        const int x = (resizing_ & Qt::LeftEdge) ? resizeStart_.right() + 1 - s.width() : r.left();
        const int y = (resizing_ & Qt::TopEdge) ? resizeStart_.bottom() + 1 - s.height() : r.top();
        setGeometry(x, y, s.width(), s.height());
        return;
    }
    // The button under the pointer: a look may light it up (the skin does).
    const int hovered = buttonAt(pos);
    if (hovered != hoveredButton_) {
        hoveredButton_ = hovered;
        update();
    }
    const Qt::Edges edges = edgesAt(pos);
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        setCursor(Qt::SizeHorCursor);
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
}

void FramedWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    resizing_ = {};
    // The press is cleared before the button acts, so code run by close() or minimizeRequested()
    // sees no gesture. Releasing elsewhere than on the pressed button cancels it.
    const int pressed = pressedButton_;
    pressedButton_ = hoveredButton_ = -1;
    update();
    if (pressed >= 0 && buttonAt(e->position().toPoint()) == pressed) {
        pressCaptionButton(buttons_[static_cast<size_t>(pressed)]);
    }
}

void FramedWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click on the icon closes the window; on the title bar it would
    // maximise, which no window of the program can.
    if (e->button() == Qt::LeftButton && iconRect(size()).contains(e->position().toPoint())) {
        // The first press of the double click has already opened the menu.
        systemMenu_->hide();
        close();
    }
}

void FramedWindow::leaveEvent(QEvent*) {
    if (hoveredButton_ >= 0) {
        hoveredButton_ = -1;
        update();
    }
}

void FramedWindow::moveEvent(QMoveEvent*) {
    // Something other than the drag moved the window (the docking rules): the
    // drag ends there rather than fighting over the position.
    if (dragging_ && pos() != expectedPos_) {
        dragging_ = false;
    }
}

void FramedWindow::resizeEvent(QResizeEvent*) {
    // resize() can re-enter this handler; constraining_ stops an endless exchange when canResize()
    // answers differently for its own result.
    const QSize wanted = constrained(size());
    if (wanted != size() && !constraining_) {
        constraining_ = true;
        resize(wanted);
        constraining_ = false;
    }
    clientFrame_->setGeometry(clientRect(size()));
}

void FramedWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) {
        // A look may colour the whole frame by the window's state.
        update(QRegion(rect()).subtracted(QRegion(clientRect(size()))));
    } else if (e->type() == QEvent::WindowTitleChange || e->type() == QEvent::WindowIconChange) {
        update(titleBarRect(size()));
    }
    QWidget::changeEvent(e);
}

// Sees only keys the focused control did not accept. The modifiers must be exactly Alt.
void FramedWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F4 && e->modifiers() == Qt::AltModifier) {
        close();
        return;
    }
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::AltModifier) {
        openSystemMenu(mapToGlobal(QPoint(FrameMetrics::border, clientRect(size()).top())));
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace platform
