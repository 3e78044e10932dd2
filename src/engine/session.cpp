#include "engine/session.h"

#include <algorithm>
#include <chrono>

#include "engine/connector/retry_policy.h"
#include "engine/connector/station_address.h"
#include "engine/playback.h"
#include "engine/station/station_walk.h"

namespace engine {
namespace {

// After this many failed attempts in a row, every form of the address is tried
// again, not only the one that played.
constexpr int kFailuresBeforeEveryForm = 2;

// One Listen: attempts until Pause, each a walk from the address to a stream
// that the playback plays, with a countdown between them.
class Session {
  public:
    Session(const AbortSignal& abort, const SessionControls& controls, AudioOutput& output,
            SessionEvents& events, const SessionSettings& settings)
        : abort_(abort),
          events_(events),
          playback_(abort, controls, output, events, settings.play, settings.walk.linkSilenceMs),
          walk_(abort, settings.walk, playback_) {}

    void run(const std::string& url) {
        if (!parseStationAddress(url)) {
            events_.failed(FailureKind::UnknownAddress);
            return;
        }
        url_ = url;
        events_.state(PlayState::Connecting, {});
        // The sound server is reached while the station is.
        playback_.start();
        int failures = 0;
        bool afterPlaying = false;
        while (!aborted()) {
            bool played = false;
            const FailureKind reason = guardedAttempt(&played);
            if (aborted()) {
                return;
            }
            if (played) {
                failures = 0;
            }
            afterPlaying = failures == 0 ? played : afterPlaying;
            ++failures;
            // A station that keeps failing in the form it played in may have moved
            // to another: every form has its turn again.
            if (failures >= kFailuresBeforeEveryForm) {
                walk_.tryEveryForm();
            }
            if (!waitToRetry(retryDelayMs(failures, afterPlaying), reason)) {
                return;
            }
            events_.retrying(reason, 0);
            playback_.countdownShown();
        }
    }

  private:
    bool aborted() const { return abort_.raised(); }

    // Nothing a station does ends the program: a failure of the engine itself
    // within an attempt (memory, threads) fails that attempt, which is retried.
    FailureKind guardedAttempt(bool* played) {
        try {
            return walk_.attempt(url_, played);
        } catch (const std::exception&) {
            return FailureKind::EngineFault;
        }
    }

    // Counts down to the next attempt, second by second.
    bool waitToRetry(int ms, FailureKind reason) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        int shown = -1;
        for (;;) {
            if (aborted()) {
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) {
                return true;
            }
            const int seconds = secondsShown(static_cast<int>(left));
            if (seconds != shown) {
                shown = seconds;
                events_.retrying(reason, seconds);
                playback_.countdownShown();
            }
            playback_.watchOutput();
            // Wakes for the next second of the countdown or the next look at the output.
            const long long toNextSecond = left - (static_cast<long long>(seconds) - 1) * 1000;
            abort_.sleepFor(static_cast<int>(std::clamp<long long>(
                std::min<long long>(toNextSecond, Playback::kWatchSliceMs), 1, left)));
        }
    }

    const AbortSignal& abort_;
    SessionEvents& events_;
    std::string url_;
    Playback playback_;
    StationWalk walk_;
};

}  // namespace

void runSession(const std::string& url, const AbortSignal& abort, const SessionControls& controls,
                AudioOutput& output, SessionEvents& events, const SessionSettings& settings) {
    try {
        Session(abort, controls, output, events, settings).run(url);
    } catch (const std::exception&) {
        // Outside any attempt (the output's opening thread could not start):
        // this Listen ends, saying so; the program goes on.
        if (!abort.raised()) {
            events.failed(FailureKind::EngineFault);
        }
    }
}

}  // namespace engine
