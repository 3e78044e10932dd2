#include "platform/frame/box_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/application.h"
#include "platform/frame/frame_controller.h"

namespace platform {

namespace {
const char* const kAttached = "boxFrame";
}

BoxFrame::BoxFrame(QWidget* box) : QObject(box), box_(box) {}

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
        const auto* app = qobject_cast<const Application*>(QCoreApplication::instance());
        const QWidget* main = app != nullptr ? app->mainWindow() : nullptr;
        if (box->parentWidget() == nullptr && handle->transientParent() == nullptr &&
            main != nullptr && main->isVisible() && main->windowHandle() != nullptr) {
            handle->setTransientParent(main->windowHandle());
        }
    }
    const int b = FrameMetrics::border;
    box->setContentsMargins(box->contentsMargins() + QMargins(b, b + FrameMetrics::titleBar, b, b));
    box->installEventFilter(new BoxFrame(box));
    auto* frame = new FrameController(box, {.buttons = {CaptionButton::Close}, .sizeable = false});
    frame->setPainter(std::move(painter));
}

bool BoxFrame::isAttached(const QWidget* box) {
    return box->property(kAttached).toBool();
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
    if (watched != box_ || event->type() != QEvent::Show) {
        return false;
    }
    // The box sizes itself in its own show handler: let it run first, then place
    // the final size before the window is mapped.
    static_cast<QObject*>(box_)->event(event);
    placeOnScreen();
    return true;
}

}  // namespace platform
