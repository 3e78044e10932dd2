#pragma once

#include <chrono>

#include "engine/connector/abort_signal.h"

namespace engine {

using Clock = std::chrono::steady_clock;

// The steady clock in milliseconds, with their fractions: for schedules and for
// the sound's own timing alike.
inline double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// When a blocking step must give up: at its deadline, or at once when the user
// no longer wants sound (`abort`, raised from another thread).
struct Deadline {
    Clock::time_point at;
    const AbortSignal* abort = nullptr;

    static Deadline in(int ms, const AbortSignal& abort) {
        return {Clock::now() + std::chrono::milliseconds(ms), &abort};
    }
    bool aborted() const { return abort != nullptr && abort->raised(); }
    int abortFd() const { return abort != nullptr ? abort->fd() : -1; }
    bool passed() const { return Clock::now() >= at; }
    // Milliseconds left, rounded up so that a wait for them reaches the deadline;
    // never negative.
    int leftMs() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
};

}  // namespace engine
