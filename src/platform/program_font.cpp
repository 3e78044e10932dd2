/*
 * Supplies the window font, trying the built-in face first and the full CJK family after it, and
 * warms up fontconfig on a second thread.
 */
#include "platform/program_font.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QResource>

// Outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static bool registerUiFace() {
    Q_INIT_RESOURCE(program_font);  // the resource lives in a static library
    const QResource face(QStringLiteral(":/fonts/ui.ttf"));
    if (!face.isValid()) {
        return false;
    }
    // Stored uncompressed: the database reads it where the program's image holds it.
    const QByteArray bytes =
        face.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), face.size())
            : face.uncompressedData();
    return QFontDatabase::addApplicationFontFromData(bytes) >= 0;
}

namespace platform {

QStringList uiFontFamilies() {
    // Runs once, on the first call; a failure is remembered too and not tried again.
    static const bool registered = registerUiFace();
    if (!registered) {
        return {QStringLiteral("WenQuanYi Micro Hei")};
    }
    return {QStringLiteral("Lanling UI"), QStringLiteral("WenQuanYi Micro Hei")};
}

FontSetUp::FontSetUp() : thread_([] { FcInit(); }) {}

void FontSetUp::wait() {
    // After a first join the thread is no longer joinable, so the destructor may follow an
    // explicit wait().
    if (thread_.joinable()) {
        thread_.join();
    }
}

QFont uiFont(int pixelSize) {
    QFont f;
    f.setFamilies(uiFontFamilies());
    f.setPixelSize(pixelSize);
    return f;
}

}  // namespace platform
