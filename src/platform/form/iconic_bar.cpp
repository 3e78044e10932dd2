#include "platform/form/iconic_bar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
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
    const int h = clientRect(QSize(kWidth, 1000)).top() + FrameMetrics::border;
    setFixedSize(kWidth, h);
    QAction* restore = new QAction(QStringLiteral("还原(&R)"), this);
    connect(restore, &QAction::triggered, this, &IconicBar::restoreRequested);
    systemMenu()->insertAction(systemMenu()->actions().value(0), restore);
}

void IconicBar::showAtScreenCorner() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    move(screen.left(), screen.bottom() + 1 - height());
    show();
}

void IconicBar::mouseReleaseEvent(QMouseEvent* e) {
    const bool wasDragging = isDragging();
    FramedWindow::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && wasDragging &&
        titleBarRect(size()).contains(e->position().toPoint())) {
        emit restoreRequested();
    }
}

void IconicBar::closeEvent(QCloseEvent* e) {
    e->ignore();
    emit closeRequested();
}

}  // namespace platform
