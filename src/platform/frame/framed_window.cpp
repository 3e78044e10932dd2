/*
 * Builds a frameless window whose FrameController draws the frame, and keeps the client widget
 * inside it. Sizes from an edge drag and those seen in resizeEvent both pass through
 * constrained(), so the same limits apply to either.
 */
#include "platform/frame/framed_window.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace platform {

FramedWindow::FramedWindow(QWidget* parent, FrameOptions options, Qt::WindowFlags extraFlags)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | extraFlags) {
    FrameController::Options frame;
    // Options starts out holding a Close button; without clearing, Close would appear twice.
    frame.buttons.clear();
    if (options.minimizeBox) {
        frame.buttons.push_back(CaptionButton::Minimize);
    }
    frame.buttons.push_back(CaptionButton::Close);
    frame.sizeable = options.sizeable;
    frame_ = new FrameController(this, frame,
                                 {.minimize = [this] { minimizeRequested(); },
                                  .constrain = [this](QSize s) { return constrained(s); }});

    clientFrame_ = new QWidget(this);
    clientFrame_->setObjectName(QStringLiteral("clientArea"));
    clientFrame_->setAutoFillBackground(true);
    if (options.scrollClient) {
        auto* layout = new QVBoxLayout(clientFrame_);
        layout->setContentsMargins(0, 0, 0, 0);
        scrollArea_ = new QScrollArea(clientFrame_);
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setWidgetResizable(false);
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("clientContent"));
        scrollArea_->setWidget(content_);
        layout->addWidget(scrollArea_);
    } else {
        content_ = clientFrame_;
    }
}

void FramedWindow::minimizeRequested() {
    showMinimized();
}

// The maximum is applied last, so it wins over both canResize() and the minimum.
QSize FramedWindow::constrained(QSize proposed) {
    const QSize asked = canResize(proposed);
    return asked.expandedTo(minimumSize()).boundedTo(maximumSize());
}

void FramedWindow::resizeEvent(QResizeEvent*) {
    const QSize wanted = constrained(size());
    // resize() can raise another resizeEvent before it returns; the flag stops that one from
    // correcting again, even if canResize() gives a different answer each time.
    if (wanted != size() && !constraining_) {
        constraining_ = true;
        resize(wanted);
        constraining_ = false;
    }
    clientFrame_->setGeometry(clientRect(size()));
}

}  // namespace platform
