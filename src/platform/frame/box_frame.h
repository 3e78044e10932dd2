#pragma once

#include <QObject>
#include <memory>

#include "platform/frame/frame_painter.h"

class QWidget;

namespace platform {

// Gives a window that Qt builds for us (a message box) the program's own frame:
// the window becomes frameless before it is mapped, its contents move inside the
// frame, a FrameController (close button only) draws and drives the frame, and the
// box is placed over its owner as it is shown.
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
    explicit BoxFrame(QWidget* box);
    void placeOnScreen();

    QWidget* box_;
};

}  // namespace platform
