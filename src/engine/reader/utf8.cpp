/*
 * Validates UTF-8 and encodes code points into it, without keeping state between calls. The
 * validator decodes each sequence to its code point to judge it, while the UTF-16 converter joins
 * surrogate pairs first and passes each result to the shared encoder, which appends one to four
 * bytes and does no range check itself.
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
        // The subtraction cannot wrap, since i is below the size. E2 82 at the end needs two more
        // bytes with only two left counting the lead, so it fails.
        if (more == 4 || more >= s.size() - i) {
            return false;
        }
        // The mask strips the length marker: E2 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t code = b & (0x7F >> more);
        for (size_t k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (c & 0x3F);
        }
        // Two-byte forms need no check here, because leads C0 and C1 were already refused.
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

void appendUtf8(uint32_t cp, std::string* out) {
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

std::string utf16ToUtf8(std::string_view units, bool bigEndian) {
    const auto unit = [&](size_t i) -> uint32_t {
        const auto first = static_cast<unsigned char>(units[i]);
        const auto second = static_cast<unsigned char>(units[i + 1]);
        return bigEndian ? first << 8 | second : second << 8 | first;
    };
    std::string out;
    // Enough for the worst case, three UTF-8 bytes from a two-byte unit; a surrogate pair takes
    // four for four.
    out.reserve(units.size() + units.size() / 2);
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < units.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(cp, &out);
    }
    return out;
}

}  // namespace engine
