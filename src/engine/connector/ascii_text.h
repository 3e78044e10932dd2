#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Small helpers for the ASCII parts of what stations and the desktop hand the
// engine: addresses, proxy settings, answers' heads, playlists' keywords, tags.
// The locale never matters here: a Turkish or any other locale must not change
// how "HTTP" or "[playlist]" reads.

// --- Classes of bytes --------------------------------------------------------------

// C's white space in the "C" locale: space, tab, CR, LF, form feed, vertical tab.
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Space, tab, CR and LF: the white space that HTTP heads and proxy settings are
// written with; a form feed there is a byte of the value.
constexpr bool isLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Any byte up to the space: white space, controls, and the NULs that tags are
// padded with.
constexpr bool isSpaceOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

constexpr bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hex digit, or -1 for any other byte.
constexpr int hexDigit(uint8_t c) {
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

// --- Trimming and case -------------------------------------------------------------

// `s` without the bytes `space` finds at either end.
inline std::string_view trimmed(std::string_view s, bool (*space)(char) = isSpace) {
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// `s` without spaces, tabs, CRs and LFs at either end (see isLineSpace).
inline std::string_view trimmedOfLineSpace(std::string_view s) {
    return trimmed(s, isLineSpace);
}

// `s` without a UTF-8 byte-order mark at its start.
inline std::string_view withoutBom(std::string_view s) {
    return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

// An ASCII letter lowered, every other byte as it is.
constexpr char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters lowered, every other byte as it is.
inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = lowered(c);
    }
    return out;
}

// Whether `s` starts with `prefix` in any case; `prefix` is given in lower case.
constexpr bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowered(s[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Whether `s` is `word` in any case; `word` is given in lower case.
constexpr bool equalsNoCase(std::string_view s, std::string_view word) {
    return s.size() == word.size() && startsWithNoCase(s, word);
}

// Where `needle` (given in lower case) first occurs in `s` from `from` on, in
// any case.
constexpr size_t findNoCase(std::string_view s, std::string_view needle, size_t from = 0) {
    for (size_t i = from; i + needle.size() <= s.size(); ++i) {
        if (startsWithNoCase(s.substr(i), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// --- Escapes -----------------------------------------------------------------------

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
