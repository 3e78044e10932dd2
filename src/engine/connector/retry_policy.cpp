/*
 * Turns a run of failures into a wait in milliseconds, and a wait into countdown seconds.
 */
#include "engine/connector/retry_policy.h"

#include <algorithm>

namespace engine {
namespace {
constexpr int kFirstMs = 1000;
constexpr int kLongestMs = 10000;
}  // namespace

int retryDelayMs(int failuresInARow, bool afterPlaying) {
    int step = std::max(failuresInARow, 1) - 1;  // 0 for the first failure
    if (afterPlaying) {
        if (step == 0) {
            return 0;
        }
        --step;
    }
    // Testing the step first keeps a long run of failures from overflowing the shift.
    return step >= 4 ? kLongestMs : std::min(kFirstMs << step, kLongestMs);
}

int secondsShown(int msLeft) {
    return msLeft <= 0 ? 0 : (msLeft + 999) / 1000;
}

}  // namespace engine
