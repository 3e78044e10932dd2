#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/buffer/buffer_policy.h"
#include "engine/connector/failure.h"
#include "engine/play_state.h"
#include "engine/station/walk_settings.h"

namespace engine {

// What the parts of one Listen share: what it reports, what the player changes
// while it plays, and its settings, each part's apart so that a part takes only
// what it reads.

// What a session reports while it runs. Called on the session's thread; the
// receiver forwards it elsewhere and never calls back into the session.
class SessionEvents {
  public:
    virtual ~SessionEvents() = default;
    virtual void state(PlayState state, const std::string& detail) = 0;
    // The station failed for `reason`; it is tried again in `secondsLeft`
    // seconds (0: it is being tried now).
    virtual void retrying(FailureKind reason, int secondsLeft) = 0;
    // The address cannot be played at all (no retry mends it): the session ends.
    virtual void failed(FailureKind reason) = 0;
    // What the engine chose on the listener's behalf (an HLS variant, a
    // playlist's entry), in a few words for the log.
    virtual void note(const std::string& text) { (void)text; }
    virtual void buffering(int percent) = 0;
    virtual void title(const std::string& title) = 0;
    virtual void position(int64_t ms) = 0;
};

// Settings the player changes while a session plays.
struct SessionControls {
    std::atomic<int> volume{50};
    std::atomic<bool> muted{false};
};

// How what the walk found is played.
struct PlaySettings {
    int stallMs = 3000;       // bytes come but no sound for this long: try again
    int startMs = 40;         // written before the output starts playing
    int outputRetryMs = 500;  // how often a missing sound server is looked for
    int positionMs = 1000;    // how often the elapsed time is reported: it is shown in seconds
    BufferPolicy buffer;
};

struct SessionSettings {
    WalkSettings walk;  // reaching the station (the link's silence time is the playback's too)
    PlaySettings play;
};

}  // namespace engine
