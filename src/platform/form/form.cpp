#include "platform/form/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>

#include "platform/program_font.h"

namespace platform {

void TForm::applyFormDescription() {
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
        for (const QString& family : uiFontFamilies()) {
            if (!families.contains(family)) {
                families += family;
            }
        }
        f.setFamilies(families);
        setFont(f);
    }
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QRect extent;
    for (QWidget* child : children) {
        if (child == clientFrame() || child->isWindow()) {
            continue;
        }
        const QRect g = child->geometry();
        child->setParent(client());
        child->setGeometry(g);
        child->show();
        extent |= g;
    }
    if (scrollArea() != nullptr) {
        // The scroll range reaches the far edges of the controls, as designed.
        client()->resize(extent.right() + 1, extent.bottom() + 1);
    }
}

int TForm::showModal() {
    if (modalLoop_ != nullptr) {
        return 0;
    }
    // Window modality blocks only the windows this one belongs to (its Qt parent
    // chain). Application modality would also stop the tray icon taking presses,
    // and its menu must keep working while this window is open.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    // Ends when the window closes, or at once when the application is told to
    // quit (QCoreApplication::exit ends every running loop).
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    const bool wasActive = isActiveWindow();
    hide();
    if (wasActive && previous != nullptr && previous != this && previous->isVisible()) {
        previous->activateWindow();
    }
    return 0;
}

void TForm::closeEvent(QCloseEvent* e) {
    if (modalLoop_ != nullptr) {
        modalLoop_->exit();
    }
    FramedWindow::closeEvent(e);
}

}  // namespace platform
