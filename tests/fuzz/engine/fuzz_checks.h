#pragma once

// What the engine's fuzz targets check their readers' results with. The UTF-8
// check is written here apart from the engine's own, so that a fault there is
// not also the yardstick.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
inline bool validUtf8(std::string_view s) {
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
