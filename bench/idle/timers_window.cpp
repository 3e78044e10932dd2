// The floor for the docking timers: the minimal window of bench/startup plus two
// 50 ms timers, like the radio's, whose ticks do nothing.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setGeometry(616, 214, 253, 200);
    window.show();
    QTimer watcher;
    QTimer hider;
    int ticks = 0;
    for (QTimer* t : {&watcher, &hider}) {
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, [&ticks] { ++ticks; });
        t->start(50);
    }
    return app.exec();
}
