/*
 * Builds the fixed-size, always-on-top title bar and turns its clicks, menu and closing into
 * signals, leaving the action to whoever connects.
 */
#include "platform/form/iconic_bar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace platform {

namespace {
constexpr int kWidth = 160;
}

IconicBar::IconicBar(const QString& title, const QIcon& icon)
    : FramedWindow(nullptr, FrameOptions{.minimizeBox = false, .sizeable = false},
                   Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("IconicBar"));
    setWindowTitle(title);
    setWindowIcon(icon);
    // The client area's top is the height of all above it, so adding the lower border leaves no
    // client area.
    const int h = clientRect(QSize(kWidth, 1000)).top() + FrameMetrics::border;
    setFixedSize(kWidth, h);
    QAction* restore = new QAction(QStringLiteral("还原(&R)"), this);
    connect(restore, &QAction::triggered, this, &IconicBar::restoreRequested);
    systemMenu()->insertAction(systemMenu()->actions().value(0), restore);
    // A click on the bar's title restores the program, as a drag that ends there does.
    connect(frame(), &FrameController::titleBarReleased, this, &IconicBar::restoreRequested);
}

void IconicBar::showAtScreenCorner() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // bottom() is the last row inside: with bottom() 1039 and height 30, y is 1010.
    move(screen.left(), screen.bottom() + 1 - height());
    show();
}

// Ignoring the event keeps the bar shown.
void IconicBar::closeEvent(QCloseEvent* e) {
    e->ignore();
    emit closeRequested();
}

}  // namespace platform
