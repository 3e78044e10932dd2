#include "app/program_icon.h"

#include <QImageReader>
#include <QPixmap>

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        // Read as what it is: left to guess, the reader would load every image
        // plugin installed to ask each whether it knows the data.
        QImageReader reader(QStringLiteral(":/icons/%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}
