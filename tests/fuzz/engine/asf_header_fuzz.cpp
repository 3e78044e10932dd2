// Feeds arbitrary bytes to the ASF header reader that the MMS framing pads by.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/reader/asf_header.h"
#include "fuzz_checks.h"

namespace {

uint64_t le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

// An exact copy on the heap of `size` bytes, so that a read past the end is a
// read past the allocation.
std::optional<uint32_t> packetSize(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    return engine::asfPacketSize(copy.data(), copy.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto packet = engine::asfPacketSize(data, size);
    if (!packet) {
        return 0;
    }
    // The chunk length is 16 bits: no larger packet comes over MMS.
    check(*packet > 0 && *packet <= 65536);
    check(size >= 30 + 104);
    const uint64_t declared = le(data + 16, 8);
    check(declared >= 30 + 104 && declared <= size);
    // The size was declared in the header, twice (as the least and the most).
    bool found = false;
    for (size_t at = 30 + 92; at + 8 <= declared && !found; ++at) {
        found = le(data + at, 4) == *packet && le(data + at + 4, 4) == *packet;
    }
    check(found);
    // Only the declared header is read: what follows changes nothing, and the
    // header cut short is no header.
    check(packetSize(data, static_cast<size_t>(declared)) == packet);
    check(!packetSize(data, static_cast<size_t>(declared) - 1));
    return 0;
}
