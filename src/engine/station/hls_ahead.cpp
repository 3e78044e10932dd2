#include "engine/station/hls_ahead.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// A segment is asked for at most this many times.
constexpr int kMostTries = 4;
// The wait between two tries: half a target duration, as a reload after an
// unchanged playlist waits, within these bounds.
constexpr int kShortestRetryMs = 500;
constexpr int kLongestRetryMs = 3000;
constexpr double kLongestSegmentS = 60;
// What fetching the next segment may take on a slow link, beyond the wait.
constexpr double kNextFetchMs = 2000;

}  // namespace

bool roomAhead(const Ahead& queued, const AheadLimits& limits) {
    return queued.bytes < limits.mostBytes && queued.seconds < limits.mostSeconds;
}

double segmentSeconds(double declared) {
    if (!std::isfinite(declared) || declared <= 0) {
        return 0;
    }
    return std::min(declared, kLongestSegmentS);
}

SegmentRetry retrySegment(int triesSoFar, double targetSeconds, FailureKind why,
                          double aheadSeconds, bool laterListed) {
    // An address that cannot be read, or a stream the radio cannot decrypt, does
    // not mend with time.
    if (why == FailureKind::UnknownAddress || why == FailureKind::Encrypted ||
        triesSoFar >= kMostTries) {
        return {};
    }
    const double halfTarget = segmentSeconds(targetSeconds) * 500;
    const int after =
        static_cast<int>(std::clamp(halfTarget, double(kShortestRetryMs), double(kLongestRetryMs)));
    if (laterListed && aheadSeconds * 1000 < after + kNextFetchMs) {
        return {};
    }
    return {true, after};
}

}  // namespace engine
