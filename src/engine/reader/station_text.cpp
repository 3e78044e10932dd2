#include "engine/reader/station_text.h"

#include <iconv.h>

#include <cstdint>
#include <optional>

#include "engine/reader/utf8.h"

namespace engine {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Windows-1252's characters for 0x80-0x9F; 0 where it defines none.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F) {
            const uint16_t cp = kWindows1252High[b - 0x80];
            appendUtf8(cp != 0 ? cp : kReplacement, &out);
        } else {
            appendUtf8(b, &out);
        }
    }
    return out;
}

// Whether every byte past ASCII is one of a pair in GB2312's range.
bool gb2312Shaped(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            continue;
        }
        if (lead < 0xA1 || lead > 0xF7 || i + 1 == bytes.size()) {
            return false;
        }
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0xA1 || trail > 0xFE) {
            return false;
        }
    }
    return true;
}

// Whether UTF-8 text holds a character of the private use area (U+E000-U+F8FF:
// EE xx xx, or EF 80-A3 xx).
bool hasPrivateUse(std::string_view utf8) {
    for (size_t i = 0; i + 1 < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if (b == 0xEE || (b == 0xEF && next <= 0xA3 && next >= 0x80)) {
            return true;
        }
    }
    return false;
}

// GBK (as its successor GB18030 reads it, through the C library's iconv) to
// UTF-8; empty when iconv cannot do it.
std::optional<std::string> gbkToUtf8(std::string_view bytes) {
    const iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Two bytes become at most four.
    std::string out(bytes.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace

std::string stationText(std::string_view bytes) {
    if (isStrictUtf8(bytes)) {
        return std::string(bytes);
    }
    if (gb2312Shaped(bytes)) {
        if (auto chinese = gbkToUtf8(bytes);
            chinese && isStrictUtf8(*chinese) && !hasPrivateUse(*chinese)) {
            return std::move(*chinese);
        }
    }
    return windows1252ToUtf8(bytes);
}

}  // namespace engine
