#pragma once

#include <cstddef>

#include "engine/connector/failure.h"

namespace engine {

// How far a live HLS stream is fetched ahead of its sound: as far as the link
// allows, up to the live edge, but never more than these hold, whatever the
// playlist declares.
struct AheadLimits {
    size_t mostBytes = 16 * 1024 * 1024;  // a video variant's segments are large
    double mostSeconds = 30;
};

// What waits in the queue, not yet handed to the demuxer.
struct Ahead {
    size_t bytes = 0;
    double seconds = 0;
};

// Whether one more segment may be fetched now.
bool roomAhead(const Ahead& queued, const AheadLimits& limits);

// The seconds a segment counts for in the queue: its declared duration, held to
// what a segment can reasonably last.
double segmentSeconds(double declared);

// What becomes of a segment that could not be had: a CDN lists the newest one
// before every node has it (404), and a node may fail now and then, so it is
// asked for again a little later while the playlist moves on; after a few
// tries it is passed over. The segments after it wait meanwhile, so with later
// ones listed it is asked again only while what is fetched ahead lasts the wait
// and the next fetch; otherwise it is passed over at once. A failure never ends
// the stream: only silence does.
struct SegmentRetry {
    bool again = false;
    int afterMs = 0;
};
SegmentRetry retrySegment(int triesSoFar, double targetSeconds, FailureKind why,
                          double aheadSeconds, bool laterListed);

}  // namespace engine
