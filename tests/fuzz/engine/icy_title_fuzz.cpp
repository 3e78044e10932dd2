// Feeds arbitrary metadata blocks to the ICY title reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/reader/icy_title.h"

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

bool ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view meta(reinterpret_cast<const char*>(data), size);
    const std::string title = engine::streamTitle(meta);
    check(validUtf8(title));
    if (title.empty()) {
        return 0;
    }
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t key = meta.find(kKey);
    check(key != std::string_view::npos);
    // Taken from after the key, up to the first NUL: as long at most, or twice
    // that when Latin-1 became UTF-8.
    const size_t from = key + kKey.size();
    const size_t room = meta.substr(0, meta.find('\0')).size() - from;
    check(title.size() <= 2 * room);
    check(title.find('\0') == std::string::npos);
    if (ascii(title)) {
        check(title.size() <= room && meta.substr(from, title.size()) == title);
    }
    // What follows a block's end changes nothing.
    std::string longer(meta);
    longer += '\0';
    longer += "StreamTitle='Other';";
    check(engine::streamTitle(longer) == title);
    return 0;
}
