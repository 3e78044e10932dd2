/*
 * Checks and produces UTF-8, so that text in an unknown encoding can be brought to one form.
 * asUtf8() keeps a string that passes the strict check and otherwise converts it byte by byte
 * through appendUtf8().
 */
#include "engine/reader/utf8.h"

#include <cstdint>

namespace engine {

bool isStrictUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Continuation bytes after a lead byte; 4 marks a byte no character starts with.
        const size_t more = b < 0x80                 ? 0
                            : b >= 0xC2 && b <= 0xDF ? 1
                            : b >= 0xE0 && b <= 0xEF ? 2
                            : b >= 0xF0 && b <= 0xF4 ? 3
                                                     : 4;
        // Also catches a character cut off at the end: a lead byte that wants 2 more with only 2
        // bytes left, itself included, fails.
        if (more == 4 || more >= s.size() - i) {
            return false;
        }
        // Keeps the lead byte's payload bits: 0xC3 gives 3, and with 0xA9 after it the code
        // becomes 0xE9.
        uint32_t code = b & (0x7F >> more);
        for (size_t k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (c & 0x3F);
        }
        // Two-byte forms need no check, since the lead bytes 0xC0 and 0xC1 were refused above.
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

void appendUtf8(uint32_t cp, std::string* out) {
    // U+20AC takes the third branch and becomes E2 82 AC. Surrogates are not refused here; callers
    // must keep them out.
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | cp >> 6);
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | cp >> 12);
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | cp >> 18);
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    for (const char c : s) {
        // Without the cast, a signed char 0xE9 would widen to a huge code point.
        appendUtf8(static_cast<unsigned char>(c), &out);
    }
    return out;
}

std::string asUtf8(std::string_view s) {
    // One invalid byte makes the whole string read as Latin-1.
    return isStrictUtf8(s) ? std::string(s) : latin1ToUtf8(s);
}

}  // namespace engine
