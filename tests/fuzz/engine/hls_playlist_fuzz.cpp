// Feeds arbitrary text to the HLS reader, the variant choice and the schedule,
// then the same list again under numbers moved forward and back, as a station
// whose encoder started again sends it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/reader/hls_playlist.h"
#include "fuzz_checks.h"

namespace {

// Hands out what waits; each sequence number above the last one handed out.
void drain(engine::HlsSchedule& s, int64_t* last, size_t most) {
    for (size_t i = 0; i < most; ++i) {
        const auto segment = s.next();
        if (!segment) {
            return;
        }
        check(segment->sequence > *last);
        *last = segment->sequence;
    }
}

void checkRange(const std::optional<engine::HlsByteRange>& range) {
    if (range) {
        check(range->length >= 1 && range->length <= engine::kLongestHlsByteRange);
        check(range->offset >= 0 && range->offset <= engine::kLongestHlsByteRange);
    }
}

// The list renumbered from `first` (held where the reader holds it), its URIs
// changed or not.
engine::HlsPlaylist renumbered(engine::HlsPlaylist p, int64_t first, bool otherUris) {
    for (size_t i = 0; i < p.segments.size(); ++i) {
        p.segments[i].sequence = first + static_cast<int64_t>(i);
        if (otherUris) {
            p.segments[i].uri += "~";
        }
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    engine::isHls(text);
    const auto p = engine::parseHls(text);
    if (!p) {
        return 0;
    }
    check(p->segments.size() <= engine::kMostHlsEntries);
    check(p->variants.size() <= engine::kMostHlsEntries);
    check(p->master == !p->variants.empty());
    check(!p->master || p->segments.empty());
    check(std::isfinite(p->targetDurationS) && p->targetDurationS >= 0);
    for (size_t i = 0; i < p->segments.size(); ++i) {
        const auto& s = p->segments[i];
        check(std::isfinite(s.durationS) && s.durationS >= 0 && s.durationS <= 86400);
        check(s.sequence >= 0 && s.sequence <= engine::kLastHlsSequence + int64_t(i));
        check(!s.uri.empty());
        checkRange(s.range);
        checkRange(s.mapRange);
    }
    if (const auto choice = engine::pickVariant(*p)) {
        check(!choice->uri.empty() && !choice->why.empty());
    } else {
        check(p->variants.empty());
    }

    // The same playlist twice, as an unchanged reload: nothing twice, nothing skipped.
    engine::HlsSchedule schedule;
    int64_t last = -1;
    const size_t added = schedule.update(*p);
    check(added <= p->segments.size());
    drain(schedule, &last, added / 2);
    check(schedule.update(*p) == 0);
    drain(schedule, &last, p->segments.size());
    check(schedule.skipped() == 0);
    check(!schedule.next());
    check(schedule.finished() == p->ended);
    const int delay = schedule.reloadAfterMs();
    check(delay >= 500 && delay <= 30000);

    // Jumps to either end of the numbers, with the same URIs and with others:
    // whatever is handed out after each is numbered in order from the jump.
    if (!p->segments.empty()) {
        const int64_t firstNumber = p->segments.front().sequence;
        for (const int64_t first : {engine::kLastHlsSequence, int64_t{0}, firstNumber / 2}) {
            for (const bool otherUris : {false, true}) {
                const auto moved = renumbered(*p, first, otherUris);
                check(schedule.update(moved) <= moved.segments.size());
                int64_t from = -1;
                drain(schedule, &from, moved.segments.size());
                check(!schedule.next());
            }
        }
        check(schedule.skipped() >= 0);
    }
    return 0;
}
