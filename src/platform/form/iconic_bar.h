#pragma once

#include "platform/frame/framed_window.h"

namespace platform {

// What a minimised program without a taskbar button shows: a small title bar at
// the lower left of the screen. A click on it (or its system menu's Restore)
// brings the program back; its close box closes the program's main window.
class IconicBar : public FramedWindow {
    Q_OBJECT
  public:
    explicit IconicBar(const QString& title, const QIcon& icon);
    void showAtScreenCorner();

  signals:
    void restoreRequested();
    void closeRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace platform
