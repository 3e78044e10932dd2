#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/abort_signal.h"
#include "engine/buffer/buffer_policy.h"
#include "engine/connector/failure.h"
#include "engine/connector/proxy_choice.h"
#include "engine/connector/tls_stream.h"
#include "engine/output/audio_output.h"
#include "engine/play_state.h"

namespace engine {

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

struct SessionSettings {
    int openDeadlineMs = 5000;  // name lookup, connecting and the answer, all forms
    int stallMs = 3000;         // bytes come but no sound for this long: try again
    // No byte at all for this long with the connection open: it is given up and
    // the station reached again. A shorter silence of the link is waited out on
    // the same connection, which goes on where it was.
    int linkSilenceMs = 10000;
    int startMs = 40;         // written before the output starts playing
    int outputRetryMs = 500;  // how often a missing sound server is looked for
    int positionMs = 1000;    // how often the elapsed time is reported: it is shown in seconds
    std::string nameServer;   // "ip:port" instead of the system's; empty: the system's
    TlsTrust trust;           // whom TLS trusts besides the system's authorities
    ProxySetup proxy;         // how connections go out: read afresh for each Listen
    BufferPolicy buffer;
};

// One Listen, until `abort` is raised: reaches the station in each of the forms its
// address allows, plays it into `output`, and while the user wants sound, tries
// again after every failure of the station and opens the output again after
// every loss of the sound server. Returns only when aborted (or when the address
// itself cannot be played, which no retry mends).
void runSession(const std::string& url, const AbortSignal& abort, const SessionControls& controls,
                AudioOutput& output, SessionEvents& events, const SessionSettings& settings = {});

}  // namespace engine
