// The smallest Qt window, the floor for the radio's memory; with two empty 50 ms
// timers, as many as the radio's docking ticks, it is also the floor for what the
// radio costs while it waits.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(253, 200);
    w.show();
    QTimer ticks[2];
    for (QTimer& t : ticks) {
        t.setInterval(50);
        t.setTimerType(Qt::PreciseTimer);
        QObject::connect(&t, &QTimer::timeout, [] {});
        t.start();
    }
    return app.exec();
}
