#include "engine/reader/icy_title.h"

namespace engine {
namespace {

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Continuation bytes after a lead byte; 4 marks a byte no character starts with.
        const size_t more = b < 0x80           ? 0
                            : (b >> 5) == 0x6  ? 1
                            : (b >> 4) == 0xE  ? 2
                            : (b >> 3) == 0x1E ? 3
                                               : 4;
        if (more == 4 || more >= s.size() - i) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// Old stations send titles in Latin-1; the player wants UTF-8.
std::string asUtf8(std::string_view s) {
    if (validUtf8(s)) {
        return std::string(s);
    }
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace

// StreamTitle='Artist - Song';StreamUrl='';  A title may itself hold quotes,
// so it ends at the quote before the ';' that closes the field.
std::string streamTitle(std::string_view meta) {
    meta = meta.substr(0, meta.find('\0'));
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t at = meta.find(kKey);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = meta.substr(at + kKey.size());
    size_t end = rest.find("';");
    if (end == std::string_view::npos) {
        end = rest.rfind('\'');
    }
    return asUtf8(rest.substr(0, end));
}

}  // namespace engine
