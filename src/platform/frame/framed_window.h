#pragma once

#include <QWidget>
#include <memory>

#include "platform/frame/frame_controller.h"

class QMenu;
class QScrollArea;

namespace platform {

struct FrameOptions {
    bool minimizeBox = true;
    bool sizeable = true;
    bool scrollClient = false;  // scroll bars when the window is smaller than its contents
};

// A top-level window with its own frame (see FrameController), so that its outer
// rectangle is exactly what the program asks for on any window manager. Its
// controls live in client(), whose origin is inside the frame.
class FramedWindow : public QWidget {
    Q_OBJECT
  public:
    FramedWindow(QWidget* parent, FrameOptions options, Qt::WindowFlags extraFlags = {});

    QWidget* client() const { return content_; }
    FrameController* frame() const { return frame_; }
    QMenu* systemMenu() const { return frame_->systemMenu(); }

    // The look of the frame; null: the standard one.
    void setFramePainter(std::shared_ptr<const FramePainter> painter) {
        frame_->setPainter(std::move(painter));
    }
    const FramePainter& framePainter() const { return frame_->painter(); }

    // Ends a title-bar drag in progress (something else moved the window).
    void cancelDrag() { frame_->cancelDrag(); }
    bool isDragging() const { return frame_->isDragging(); }

  protected:
    // Called with every proposed outer size before the window takes it; the
    // returned size is applied after the minimum and maximum sizes.
    virtual QSize canResize(QSize proposed) { return proposed; }
    virtual void minimizeRequested();

    void resizeEvent(QResizeEvent* event) override;

    // The widget that holds the client area (the scroll area's, when it scrolls).
    QWidget* clientFrame() const { return clientFrame_; }
    QScrollArea* scrollArea() const { return scrollArea_; }

  private:
    QSize constrained(QSize proposed);

    FrameController* frame_ = nullptr;
    QWidget* clientFrame_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
    bool constraining_ = false;
};

}  // namespace platform
