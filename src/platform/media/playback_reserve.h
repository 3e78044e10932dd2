#pragma once

namespace platform::media {

// How the player builds its reserve of sound against a station that delivers late
// now and then.
struct ReservePolicy {
    double targetMs = 250;  // the reserve to keep when data arrives
    double easeMs = 120;    // below the target by this much: the slowest tempo
    double slowestTempo = 0.7;
    double burstGapMs = 15;  // writes closer together than this belong to one arrival
};

// Follows how much written sound the output has yet to play, as a sound server
// that starts at the first write and runs dry when nothing comes, and picks the
// tempo of the next sound: slower while the reserve at the last arrival of data is
// short. So playback starts on the first data and the reserve grows while it plays.
class PlaybackReserve {
  public:
    explicit PlaybackReserve(const ReservePolicy& policy = {}) : policy_(policy) {}

    // The tempo for sound written at `nowMs` (1.0 once the reserve is there).
    double tempoAt(double nowMs);
    // `ms` of sound were written at `nowMs`.
    void wrote(double nowMs, double ms);
    // Sound written and not yet played, at `nowMs`.
    double queuedMs(double nowMs) const;
    // How long the output has been without sound at `nowMs`, after it started.
    double dryForMs(double nowMs) const;
    void reset();

  private:
    ReservePolicy policy_;
    bool started_ = false;
    double playedOutAt_ = 0;  // when everything written will have been played
    double lastWriteAt_ = 0;
    double atArrival_ = 0;  // the reserve when the latest data arrived
};

}  // namespace platform::media
