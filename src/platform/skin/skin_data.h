#pragma once

#include <QObject>

namespace platform {

// The skin engine's component: its stored settings decide the look of every
// window and menu of the program.
class TSkinData : public QObject {
    Q_OBJECT
  public:
    TSkinData(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }
};

}  // namespace platform
