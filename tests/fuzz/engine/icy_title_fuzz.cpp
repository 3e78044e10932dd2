// Feeds arbitrary metadata blocks to the ICY title reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/reader/icy_title.h"
#include "fuzz_checks.h"

namespace {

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
    check(engine::isStrictUtf8(title));
    if (title.empty()) {
        return 0;
    }
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t key = meta.find(kKey);
    check(key != std::string_view::npos);
    // Taken from after the key, up to the first NUL: as long at most, or three
    // times that when Windows-1252 became UTF-8 (a quote or a euro sign is three
    // bytes; GBK's two bytes become three).
    const size_t from = key + kKey.size();
    const size_t room = meta.substr(0, meta.find('\0')).size() - from;
    check(title.size() <= 3 * room);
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
