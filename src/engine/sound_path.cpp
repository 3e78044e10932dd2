/*
 * Moves samples from a pending buffer through the time stretch and volume into a held buffer,
 * which the caller sends and then confirms or drops. Station frames are counted before stretching
 * and join the played total only on confirmation, so lost sound adds no elapsed time.
 */
#include "engine/sound_path.h"

namespace engine {

SoundPath::SoundPath(int rate, int channels, int positionMs)
    : channels_(channels), rate_(rate), positionMs_(positionMs), stretch_(rate, channels) {}

void SoundPath::reset() {
    pending_.clear();
    ready_.clear();
    stationFrames_ = 0;
    stretch_.reset();
}

void SoundPath::add(const std::vector<int16_t>& pcm) {
    pending_.insert(pending_.end(), pcm.begin(), pcm.end());
}

void SoundPath::prepare(double tempo, int volume) {
    const size_t frames = pendingFrames();
    // Samples held earlier are already scaled; only those appended after this point get the
    // volume.
    const size_t from = ready_.size();
    stretch_.process(pending_.data(), frames, tempo, &ready_);
    applyVolume(ready_.data() + from, ready_.size() - from, volume);
    stationFrames_ += frames;
    pending_.clear();
}

std::optional<int64_t> SoundPath::sent() {
    ready_.clear();
    const int64_t step = static_cast<int64_t>(positionMs_) * rate_ / 1000;
    const int64_t before = playedFrames_;
    playedFrames_ += static_cast<int64_t>(stationFrames_);
    stationFrames_ = 0;
    // At 44100 Hz and 500 ms a step is 22050 frames: going from 22000 to 23000 crosses it and
    // reports 521 ms.
    if (before == 0 || playedFrames_ / step != before / step) {
        return playedFrames_ * 1000 / rate_;
    }
    return std::nullopt;
}

void SoundPath::drop() {
    ready_.clear();
    stationFrames_ = 0;
}

void applyVolume(int16_t* samples, size_t count, int volume) {
    if (volume >= 100) {
        return;
    }
    // The gain is a fraction of 2^16, rounded to nearest as the samples are scaled.
    const int32_t gain = volume * volume * 65536 / 10000;
    // Volume 50 gives gain 16384, a quarter, so 1000 becomes 250.
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>((samples[i] * gain + 32768) >> 16);
    }
}

}  // namespace engine
