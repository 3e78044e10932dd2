#include "player/TWMP9.h"

TWMP9::TWMP9(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(24, 32, 48));
    setPalette(pal);
}
