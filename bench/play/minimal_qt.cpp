// The smallest Qt window, the floor for the radio's memory.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(253, 200);
    w.show();
    return app.exec();
}
