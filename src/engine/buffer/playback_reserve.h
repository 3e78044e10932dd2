#pragma once

namespace engine {

// How the player builds its reserve of sound against a station that delivers late
// now and then. Measured on a station that sends a packet of about 230 ms every
// 200 to 300 ms: the first packet may hold as little as 140 ms of whole frames and
// the next one comes up to 280 ms later, so the first data is played at half speed;
// later packets came up to 160 ms late relative to the first.
struct ReservePolicy {
    double targetMs = 250;  // the reserve to keep when data arrives
    double slackMs = 80;    // what late packets may take of it before it is rebuilt
    double easeMs = 250;    // below the target by this much: the slowest tempo
    double slowestTempo = 0.5;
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
    bool building_ = true;  // slowing down until the target is reached
};

}  // namespace engine
