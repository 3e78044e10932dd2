#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/decoder/time_stretch.h"

namespace engine {

// Decoded sound on its way to the output: gathered as it is decoded, stretched
// to the tempo the buffer policy asks for and scaled to the volume, then held
// until it may go out. Counts the station's own frames, whatever the tempo, for
// the elapsed time.
class SoundPath {
  public:
    SoundPath(int rate, int channels, int positionMs);

    // A new connection: nothing of the old one's sound or stretch history stays.
    void reset();
    void add(const std::vector<int16_t>& pcm);
    // What was decoded and not prepared is not wanted (no output to take it).
    void dropPending() { pending_.clear(); }
    size_t pendingFrames() const { return pending_.size() / static_cast<size_t>(channels_); }
    bool hasPending() const { return !pending_.empty(); }
    bool hasHeld() const { return !ready_.empty(); }
    // Stretches what is pending to `tempo`, scales it to `volume` (0 to 100) and
    // holds it behind what is held already.
    void prepare(double tempo, int volume);
    // What is held, ready to go out (interleaved).
    const std::vector<int16_t>& held() const { return ready_; }
    size_t heldFrames() const { return ready_.size() / static_cast<size_t>(channels_); }
    // What was held went out: the elapsed time when a new report is due.
    std::optional<int64_t> sent();
    // The output was lost: what was held is gone with it.
    void drop();

  private:
    const int channels_;
    const int rate_;
    const int positionMs_;
    std::vector<int16_t> pending_;  // decoded, not yet stretched
    std::vector<int16_t> ready_;    // stretched and scaled, waiting to go out
    size_t stationFrames_ = 0;      // the station's frames in ready_
    int64_t playedFrames_ = 0;
    TimeStretch stretch_;
};

// Scales samples in place: loudness follows the square of `volume` (0 to 100),
// as volume knobs do.
void applyVolume(int16_t* samples, size_t count, int volume);

}  // namespace engine
