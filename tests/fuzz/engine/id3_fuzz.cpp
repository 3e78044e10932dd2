// Feeds arbitrary bytes to the ID3 tag reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/reader/id3.h"

namespace {

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        const size_t more = b < 0x80                 ? 0
                            : b >= 0xC2 && b <= 0xDF ? 1
                            : b >= 0xE0 && b <= 0xEF ? 2
                            : b >= 0xF0 && b <= 0xF4 ? 3
                                                     : 4;
        if (more == 4 || more >= s.size() - i) {
            return false;
        }
        uint32_t cp = b & (0x7F >> more);
        for (size_t k = 1; k <= more; ++k) {
            const unsigned c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto length = engine::id3TagLength(bytes);
    check(length || size < 10);
    check(!length || *length == 0 || *length >= 10);
    const std::string title = engine::id3Title(bytes);
    check(validUtf8(title));
    // Latin-1 at most doubles in UTF-8; UTF-16 grows by half.
    check(title.size() <= 2 * size);
    check(title.empty() || (length && *length > 0));
    return 0;
}
