// The peer the radio is measured against: the smallest Qt 6 Widgets program that
// shows a window, of the radio's size and at its place.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setGeometry(616, 214, 253, 200);
    window.show();
    return app.exec();
}
