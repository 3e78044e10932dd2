#pragma once

#include "platform/frame/framed_window.h"

class QEventLoop;

namespace platform {

// A form: a framed window built from its form description, which can also run
// modally.
class TForm : public FramedWindow {
    Q_OBJECT
  public:
    using FramedWindow::FramedWindow;

    // Shows the form modally over the windows of the program and returns when it
    // is closed or the application ends. Only its owner chain is blocked, so the
    // tray icon and its menu keep working meanwhile.
    int showModal();
    bool isModalShowing() const { return modalLoop_ != nullptr; }

  protected:
    // Finishes a form built from its description: places it at the stored Left
    // and Top, takes the description's font, and moves the controls that the
    // description created on this widget into the client area, keeping their
    // client coordinates.
    void applyFormDescription();

    void closeEvent(QCloseEvent* event) override;

  private:
    QEventLoop* modalLoop_ = nullptr;
};

}  // namespace platform
