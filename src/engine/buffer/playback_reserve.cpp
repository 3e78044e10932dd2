#include "engine/buffer/playback_reserve.h"

#include <algorithm>

namespace engine {
namespace {
constexpr double kOvershootMs = 20;
}  // namespace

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
        // Once built, the reserve is left alone while late packets take a little
        // of it; only a larger loss has it built up again. Otherwise every small
        // dip below the target would slow the sound a little.
        if (atArrival_ >= policy_.targetMs) {
            building_ = false;
        } else if (atArrival_ < policy_.targetMs - policy_.slackMs) {
            building_ = true;
        }
    }
    if (!building_) {
        return 1.0;
    }
    // Eased towards a point a little past the target, so that building ends.
    const double shortBy = policy_.targetMs + kOvershootMs - atArrival_;
    const double depth = std::clamp(shortBy / policy_.easeMs, 0.0, 1.0);
    return 1.0 - depth * (1.0 - policy_.slowestTempo);
}

void PlaybackReserve::wrote(double nowMs, double ms) {
    playedOutAt_ = std::max(started_ ? playedOutAt_ : nowMs, nowMs) + ms;
    started_ = true;
    lastWriteAt_ = nowMs;
}

void PlaybackReserve::reset() {
    started_ = false;
    building_ = true;
    playedOutAt_ = 0;
    lastWriteAt_ = 0;
    atArrival_ = 0;
}

}  // namespace engine
