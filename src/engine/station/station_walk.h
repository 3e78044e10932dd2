#pragma once

#include <optional>
#include <string>

#include "engine/connector/abort_signal.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/connector/station_address.h"
#include "engine/connector/url.h"
#include "engine/station/redirect_trail.h"
#include "engine/station/station_reader.h"
#include "engine/station/walk_settings.h"

namespace engine {

// Where the walk hands what it found: plays it until it ends or fails, and
// says whether sound went out.
struct OpenContext;

class StreamPlayer {
  public:
    virtual ~StreamPlayer() = default;
    // A station's bytes, read by the engine itself.
    virtual FailureKind playStation(StationReader& station, const Deadline& deadline,
                                    bool* played) = 0;
    // An address FFmpeg reads itself (MMS over TCP, its host already a number).
    virtual FailureKind playUrl(const std::string& url, const Deadline& deadline, bool* played) = 0;
    // What was chosen on the listener's behalf, in a few words for the log.
    virtual void note(const std::string& text) = 0;
};

// From a station's address to a stream: each form the address allows in turn,
// redirects (to an address of another kind too), playlists (each entry in
// turn, nested to a depth of three) and live HLS, until one plays. Within one
// attempt each address is asked for once, and at most kMostRequestsBeforeSound
// requests go out before sound does. Remembers, for the rest of the Listen, the
// form that played, and the permanent redirects until an attempt plays nothing.
class StationWalk {
  public:
    StationWalk(const AbortSignal& abort, WalkSettings settings, StreamPlayer& player);

    // One attempt: the address and whatever it leads to, until something plays
    // and stops again, or nothing plays; says why it stopped, the most telling
    // reason of all that were tried.
    FailureKind attempt(const std::string& url, bool* played);
    // The station keeps failing in the form it played in: it may have moved to
    // another, so every form has its turn again.
    void tryEveryForm() { playedForm_ = -1; }

  private:
    std::optional<FailureKind> playAddress(const std::string& url, int depth, OpenContext& context,
                                           const Deadline& deadline, bool* played);
    std::optional<FailureKind> playHttp(const Url& url, int depth, OpenContext& context,
                                        const Deadline& deadline, bool* played);
    std::optional<FailureKind> playMmsTcp(const StationAddress& address, int port,
                                          OpenContext& context, const Deadline& deadline,
                                          bool* played);

    const AbortSignal& abort_;
    const WalkSettings settings_;
    StreamPlayer& player_;
    int playedForm_ = -1;
    PermanentRedirects permanent_;
};

}  // namespace engine
