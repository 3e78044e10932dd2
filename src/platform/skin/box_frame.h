#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

#include "platform/form/frame_painter.h"

class QWidget;

namespace platform {

// Gives a window that Qt builds for us (a message box) the program's own frame:
// the window becomes frameless before it is mapped, its contents move inside the
// frame, and the frame is painted, dragged by its title bar and closed by its
// close button here.
class BoxFrame : public QObject {
    Q_OBJECT
  public:
    // To be called while the window is polished: it has its native window then,
    // but has been neither sized nor mapped.
    static void attach(QWidget* box, std::shared_ptr<const FramePainter> painter);
    static bool isAttached(const QWidget* box);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    BoxFrame(QWidget* box, std::shared_ptr<const FramePainter> painter);
    FrameState state() const;
    bool overCloseButton(QPoint pos) const;
    void placeOnScreen();

    QWidget* box_;
    std::shared_ptr<const FramePainter> painter_;
    bool dragging_ = false;
    QPoint dragOffset_;
    bool closePressed_ = false;
    bool closeHovered_ = false;
};

}  // namespace platform
