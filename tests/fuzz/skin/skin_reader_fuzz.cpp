// Feeds arbitrary bytes to the skin reader: as a whole stream, and as an unpacked
// skin, so that the part list, the description and the images are reached without
// first getting past zlib's checksum.
#include <cstddef>
#include <cstdint>

#include "skin/skin_reader.h"

namespace {

// A skin comes with no error and an error with no skin; whatever is accepted
// must be drawable as the frame expects it.
void check(const skin::SkinReadResult& r) {
    if (r.skin.has_value() != r.error.isEmpty()) {
        __builtin_trap();
    }
    if (r.skin && (r.skin->closeButton.normal.size() != QSize(48, 14) ||
                   r.skin->minimizeButton.large.size() != QSize(96, 28))) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(skin::readSkinStream(bytes));
    check(skin::readUnpackedSkin(bytes));
    return 0;
}
