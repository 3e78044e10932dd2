#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Small helpers for the ASCII parts of what stations and the desktop hand the
// engine: addresses, proxy settings, chunk sizes. The locale never matters here.

// The value of a hex digit, or -1 for any other byte.
inline int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// ASCII letters lowered, every other byte as it is.
inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// "%41" and the like decoded into `out`; a '%' not followed by two hex digits
// is kept as it is, and makes the answer false.
inline bool percentDecode(std::string_view s, std::string* out) {
    out->clear();
    bool whole = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const int high = s[i] == '%' && i + 2 < s.size() ? hexDigit(s[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(s[i + 2]) : -1;
        if (low < 0) {
            whole = whole && s[i] != '%';
            *out += s[i];
            continue;
        }
        *out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return whole;
}

}  // namespace engine
