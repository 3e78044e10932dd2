// Feeds arbitrary bytes to the ID3 tag reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/reader/id3.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto length = engine::id3TagLength(bytes);
    check(length || size < 10);
    check(!length || *length == 0 || *length >= 10);
    const std::string title = engine::id3Title(bytes);
    check(engine::isStrictUtf8(title));
    // Windows-1252 at most triples in UTF-8, GBK and UTF-16 grow by half.
    check(title.size() <= 3 * size);
    check(title.empty() || (length && *length > 0));
    return 0;
}
