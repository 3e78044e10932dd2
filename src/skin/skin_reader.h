#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QImage>
#include <QString>
#include <map>
#include <optional>

#include "skin/skin_kinds.h"

namespace skin {

// A picture of the skin at 96 dpi, with its twice-as-large drawing for 2x screens.
struct SkinImage {
    QImage normal;
    QImage large;
};

// The colours of a window's frame in one state (active or inactive).
struct SkinFrameColors {
    QColor outer;        // outermost line of the border
    QColor face;         // the border's body
    QColor inner;        // line between the border and the client area
    QColor titleTop;     // title bar, top row
    QColor titleBottom;  // title bar, bottom row
    QColor titleText;
};

// A skin after reading: everything checked and decoded, ready to draw.
struct Skin {
    QString name;
    SkinFrameColors active;
    SkinFrameColors inactive;
    // Caption buttons: three faces side by side (normal, hot, pressed).
    SkinImage minimizeButton;
    SkinImage closeButton;
    std::map<ControlKind, QString> styles;  // style sheet of each skinned kind
    QString messageBoxStyle;
};

struct SkinReadResult {
    std::optional<Skin> skin;
    QString error;  // why the skin was refused; empty when it was read
};

// The limits a skin must keep: anything larger is refused before it is unpacked.
struct SkinLimits {
    static constexpr quint32 maxUnpacked = 4u << 20;
    static constexpr int maxParts = 64;
    static constexpr int maxNameLength = 64;
    static constexpr int maxImageSide = 256;
};

// Reads a skin stream: a signed 32-bit little-endian byte count N of what follows
// (0 or less: no skin), the unpacked size (32-bit little-endian), then the parts
// compressed with zlib. The layout of the parts and of the description is in
// resources/skin/README.md. Every length, offset and count is checked against the
// data before it is used; a stream that does not add up is refused as a whole.
SkinReadResult readSkinStream(QByteArrayView stream);

// The steps of the reader, for the tests and the fuzzer.
SkinReadResult readUnpackedSkin(QByteArrayView unpacked);
std::optional<QByteArray> unpackSkinStream(QByteArrayView stream, QString* error);
std::optional<std::map<QString, QByteArray>> splitSkinParts(QByteArrayView unpacked,
                                                            QString* error);

// The description: "[Section]" lines and "Key=Value" lines; ';' starts a comment.
// Section and key names are case-insensitive (kept in lower case).
using SkinDescription = std::map<QString, std::map<QString, QString>>;
std::optional<SkinDescription> parseSkinDescription(QByteArrayView text, QString* error);

}  // namespace skin
