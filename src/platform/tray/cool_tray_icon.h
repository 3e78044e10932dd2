#pragma once

#include <QObject>

namespace platform {

// The notification-area icon of the program.
class TCoolTrayIcon : public QObject {
    Q_OBJECT
  public:
    TCoolTrayIcon(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }
};

}  // namespace platform
