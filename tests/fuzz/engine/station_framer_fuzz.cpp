// Feeds arbitrary station bytes to the framer twice: whole, and in pieces into a
// framer with little room, read out in pieces. Both must give the same bytes,
// events and titles. The first byte picks MMS framing (bit 0) or plain audio, the
// room (bits 1-3) and how the bytes are cut (bits 4-7); with plain audio the next
// two give the metadata interval and what was skipped of its first run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reader/station_framer.h"
#include "fuzz_checks.h"

namespace {

using engine::StationFramer;

// The longest block is 255 * 16 bytes, "StreamTitle='" among them; Windows-1252
// at most triples in UTF-8.
constexpr size_t kLongestTitle = 3 * (255 * 16 - 13);
// Padding makes a packet of the largest size out of a chunk's 12-byte head.
constexpr size_t kLargestPacket = 65536;
constexpr size_t kLongestRead = 65536;

struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    size_t upTo(size_t most) { return most == 0 ? 0 : next() % (most + 1); }
};

struct Run {
    std::vector<std::vector<uint8_t>> segments{{}};
    StationFramer::Event end = StationFramer::Event::None;
    std::string title;
    uint64_t serial = 0;
};

// What holds where a segment ends; `segment` is all it gave.
void checkSegmentEnd(const StationFramer& framer, const std::vector<uint8_t>& segment) {
    // A segment ends between chunks: its header, then whole packets.
    if (framer.packetSize() == 0) {
        return;
    }
    const std::vector<uint8_t>& header = framer.header();
    check(segment.size() >= header.size());
    check(std::equal(header.begin(), header.end(), segment.begin()));
    check((segment.size() - header.size()) % framer.packetSize() == 0);
}

// `pieceIn` and `pieceOut` give the size of each push and of each produce.
template <typename In, typename Out>
Run feed(StationFramer framer, size_t capacity, const uint8_t* data, size_t size, bool framed,
         In pieceIn, Out pieceOut) {
    Run run;
    size_t at = 0;
    size_t pushed = 0;
    size_t out = 0;
    uint64_t serial = 0;
    // Each read ends where the allocation ends, so that a write past it is seen.
    std::vector<uint8_t> buffer(kLongestRead);
    for (;;) {
        const size_t room = framer.room();
        check(room <= std::max(capacity, StationFramer::kLongestChunkHead));
        if (at < size) {
            const size_t piece = std::min(pieceIn(), size - at);
            const size_t took = framer.push(data + at, piece);
            check(took == std::min(piece, room));
            at += took;
            pushed += took;
        }
        const size_t ask = std::min(pieceOut(), kLongestRead);
        uint8_t* const read = buffer.data() + (kLongestRead - ask);
        const size_t n = framer.produce(ask > 0 ? read : nullptr, ask);
        check(n <= ask);
        run.segments.back().insert(run.segments.back().end(), read, read + n);
        out += n;

        check(framer.titleSerial() >= serial);
        serial = framer.titleSerial();
        check(framer.title().size() <= kLongestTitle && engine::isStrictUtf8(framer.title()));
        check(serial == 0 || !framer.title().empty());
        check(framer.packetSize() <= kLargestPacket);
        check(framer.header().size() <= StationFramer::kLongestAsfHeader);
        if (!framed) {
            // Plain audio only loses bytes: the metadata.
            check(out <= pushed);
            check(framer.packetSize() == 0 && framer.header().empty());
        }

        const StationFramer::Event event = framer.event();
        if (event == StationFramer::Event::SegmentEnd) {
            checkSegmentEnd(framer, run.segments.back());
            check(framer.nextSegment() && !framer.nextSegment());
            run.segments.emplace_back();
            continue;
        }
        check(!framer.nextSegment());
        if (event != StationFramer::Event::None) {
            if (event == StationFramer::Event::StreamEnd) {
                checkSegmentEnd(framer, run.segments.back());
            }
            // It stays where it stopped.
            uint8_t byte = 0;
            check(framer.produce(&byte, 1) == 0 && framer.event() == event);
            run.end = event;
            break;
        }
        if (n == 0 && ask > 0) {
            // Stopped for want of input: there must be room for it.
            check(framer.room() > 0);
            if (at == size) {
                break;
            }
        }
    }
    run.title = framer.title();
    run.serial = framer.titleSerial();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t how = data[0];
    const bool framed = (how & 1) != 0;
    size_t metaint = 0;
    size_t skipped = 0;
    size_t skip = 1;
    if (!framed) {
        metaint = data[1] == 0xFF ? 16000 : data[1];
        skipped = data[2] % (metaint + 1);
        skip = 3;
    }
    data += skip;
    size -= skip;
    const auto make = [&](size_t capacity) {
        return framed ? StationFramer::framed(capacity)
                      : StationFramer::plain(metaint, skipped, capacity);
    };

    // Whole: all of it in one push, read out in large pieces.
    const size_t wholeCapacity = std::max<size_t>(size, 1);
    const Run whole = feed(
        make(wholeCapacity), wholeCapacity, data, size, framed, [&] { return size; },
        [] { return kLongestRead; });

    // In pieces: the room and the pieces picked by the first byte.
    static const size_t kCapacities[] = {1,  12,   13,   64,
                                         97, 4096, 4099, StationFramer::kDefaultCapacity};
    const size_t capacity = kCapacities[(how >> 1) & 7];
    Random random{0x9E3779B9u ^ how ^ static_cast<uint32_t>(size) << 8};
    const size_t fixedPiece = (how >> 6) * 5 + 1;
    const auto pieceIn = [&]() -> size_t {
        switch ((how >> 4) & 3) {
            case 0:
                return 1;
            case 1:
                return 1 + random.upTo(63);
            case 2:
                return 1 + random.upTo(4095);
            default:
                return fixedPiece;
        }
    };
    // Mostly small reads, now and then none at all or a large one.
    const auto pieceOut = [&]() -> size_t {
        const uint32_t r = random.next();
        return r % 16 == 0 ? 0 : r % 16 == 1 ? 65536 : 1 + (r >> 8) % 700;
    };
    const Run pieces = feed(make(capacity), capacity, data, size, framed, pieceIn, pieceOut);

    check(whole.end == pieces.end);
    check(whole.segments == pieces.segments);
    check(whole.title == pieces.title && whole.serial == pieces.serial);
    if (!framed && metaint == 0) {
        check(whole.segments.size() == 1 && whole.segments[0].size() == size &&
              std::equal(data, data + size, whole.segments[0].begin()));
    }
    return 0;
}
