#pragma once

#include <QWidget>

// The player component in the main window's upper area.
class TWMP9 : public QWidget {
    Q_OBJECT
  public:
    explicit TWMP9(QWidget* parent = nullptr);
};
