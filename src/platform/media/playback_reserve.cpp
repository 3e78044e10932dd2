#include "platform/media/playback_reserve.h"

#include <algorithm>

namespace platform::media {

double PlaybackReserve::queuedMs(double nowMs) const {
    return started_ ? std::max(0.0, playedOutAt_ - nowMs) : 0.0;
}

double PlaybackReserve::dryForMs(double nowMs) const {
    return started_ ? std::max(0.0, nowMs - playedOutAt_) : 0.0;
}

double PlaybackReserve::tempoAt(double nowMs) {
    // Sound decoded from one arrival is written in a burst; the reserve that
    // matters is the one left when the burst began, the lowest between arrivals.
    if (!started_ || nowMs - lastWriteAt_ >= policy_.burstGapMs) {
        atArrival_ = queuedMs(nowMs);
    }
    const double shortBy = policy_.targetMs - atArrival_;
    if (shortBy <= 0) {
        return 1.0;
    }
    const double depth = std::min(1.0, shortBy / policy_.easeMs);
    return 1.0 - depth * (1.0 - policy_.slowestTempo);
}

void PlaybackReserve::wrote(double nowMs, double ms) {
    playedOutAt_ = std::max(started_ ? playedOutAt_ : nowMs, nowMs) + ms;
    started_ = true;
    lastWriteAt_ = nowMs;
}

void PlaybackReserve::reset() {
    started_ = false;
    playedOutAt_ = 0;
    lastWriteAt_ = 0;
    atArrival_ = 0;
}

}  // namespace platform::media
