// For context beside the minimal window: the same window showing one line of
// Chinese text in the system's CJK face, so that what any window with Chinese
// text pays for fonts can be told apart from what the radio itself adds.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    app.setFont(font);
    QLabel window(QStringLiteral("澜翎收音机 收听 暂停"));
    window.setGeometry(616, 214, 253, 200);
    window.show();
    return app.exec();
}
