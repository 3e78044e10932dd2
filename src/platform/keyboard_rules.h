#pragma once

#include <QObject>

namespace platform {

// The program's keyboard rules that Qt does not follow by itself: Enter and the
// keypad's Enter press the focused button, as Space does (Qt's buttons take Enter
// only inside dialogs). Installed on the application.
class KeyboardRules : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace platform
