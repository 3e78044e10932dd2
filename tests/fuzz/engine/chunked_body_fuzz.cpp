// Feeds arbitrary bytes to the chunked body reader twice: whole into a buffer of
// its own, and in pieces decoded in place, each piece where the body decoded so
// far ends (as the station's reader does in its input buffer). Both must give the
// same bytes, the same end and take the same input. The first byte picks how the
// bytes are cut (its low two bits) and the size of a fixed cut (the rest).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/reader/chunked_body.h"
#include "fuzz_checks.h"

namespace {

using engine::ChunkedBody;

struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

struct Run {
    std::vector<uint8_t> body;
    ChunkedBody::Event event = ChunkedBody::Event::None;
    size_t used = 0;
};

Run whole(const uint8_t* data, size_t size) {
    ChunkedBody reader;
    Run run;
    // Exactly as long as the input, so that a write past what may come out is seen.
    std::vector<uint8_t> out(size);
    size_t used = 0;
    const size_t n = reader.decode(data, size, out.data(), &used);
    check(n <= used && used <= size);
    run.event = reader.event();
    // Only an end or a break leaves input untaken.
    check(used == size || run.event != ChunkedBody::Event::None);
    run.body.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    run.used = used;
    return run;
}

template <typename Piece>
Run inPieces(const uint8_t* data, size_t size, Piece piece) {
    ChunkedBody reader;
    Run run;
    std::vector<uint8_t> buffer(size);
    size_t decoded = 0;  // buffer[0, decoded) is the body so far
    size_t at = 0;
    while (at < size && reader.event() == ChunkedBody::Event::None) {
        const size_t n = std::min(piece(), size - at);
        // The piece arrives where the body so far ends, and is decoded there.
        std::memcpy(buffer.data() + decoded, data + at, n);
        size_t used = 0;
        const size_t got =
            reader.decode(buffer.data() + decoded, n, buffer.data() + decoded, &used);
        check(got <= used && used <= n);
        check(used == n || reader.event() != ChunkedBody::Event::None);
        decoded += got;
        at += used;
    }
    // Once ended or broken, it takes nothing more.
    if (reader.event() != ChunkedBody::Event::None) {
        const ChunkedBody::Event event = reader.event();
        uint8_t byte = '0';
        size_t used = 1;
        check(reader.decode(&byte, 1, &byte, &used) == 0 && used == 0 && reader.event() == event);
    }
    run.body.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(decoded));
    run.event = reader.event();
    run.used = at;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t how = data[0];
    ++data;
    --size;

    const Run one = whole(data, size);

    Random random{0x9E3779B9u ^ how ^ static_cast<uint32_t>(size) << 8};
    const size_t fixedPiece = (how >> 2) + 1;
    const Run pieces = inPieces(data, size, [&]() -> size_t {
        switch (how & 3) {
            case 0:
                return 1;
            case 1:
                return 1 + random.next() % 8;
            case 2:
                return 1 + random.next() % 300;
            default:
                return fixedPiece;
        }
    });

    check(one.event == pieces.event);
    check(one.used == pieces.used);
    check(one.body == pieces.body);
    // The last chunk costs at least three bytes ("0\n\n"), the others more.
    if (one.event == ChunkedBody::Event::Ended) {
        check(one.body.size() + 3 <= one.used);
    }
    return 0;
}
