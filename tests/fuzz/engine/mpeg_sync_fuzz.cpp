// Feeds arbitrary bytes to the MPEG audio frame search. The first byte sets how
// far in it may look, so that the limit is reached too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/reader/mpeg_sync.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t limit = data[0] == 0 ? 64 * 1024 : data[0] * 8;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const engine::MpegSync sync = engine::findMpegSync(bytes, limit);
    if (sync.result == engine::MpegSync::Result::Found) {
        check(sync.offset < bytes.size() && sync.offset < limit);
        check(bytes.size() - sync.offset >= 4);
        const size_t length = engine::mpegFrameLength(b + sync.offset);
        check(length >= 4 && length <= bytes.size() - sync.offset - 4);
        check(engine::mpegFrameLength(b + sync.offset + length) != 0);
    } else if (sync.result == engine::MpegSync::Result::NotMpeg) {
        check(bytes.size() >= limit);
    }
    return 0;
}
