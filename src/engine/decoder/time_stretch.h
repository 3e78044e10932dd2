#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Plays interleaved 16-bit sound slower without lowering its pitch (overlap-add of
// short windows, each placed where it best continues the one before). At tempo
// 1.0 the sound passes through untouched; switching in and out is seamless, so
// the tempo may change from one call to the next.
class TimeStretch {
  public:
    TimeStretch(int sampleRate, int channels);

    // Appends `frames` of input and the sound they give at `tempo` (0.5 ... 1.0,
    // lower is slower) to `out`. A short tail of the input (one half window) is
    // held back until the next call.
    void process(const int16_t* in, size_t frames, double tempo, std::vector<int16_t>* out);

    // Forgets everything held back, for a new stream.
    void reset();

    size_t heldFrames() const { return input_.size() / channels_ - pos_; }

  private:
    static constexpr size_t kCoarse = 4;  // the coarse look's step, in frames

    size_t bestStart(size_t from, size_t to);
    void extendMatching(size_t have);
    void passThrough(size_t have, std::vector<int16_t>* out);
    void stretch(size_t have, double tempo, std::vector<int16_t>* out);
    void overlap(size_t rise, std::vector<int16_t>* out) const;
    void dropPlayed();

    const int channels_;
    const size_t half_;    // half a window: the output step, in frames
    const size_t search_;  // how far a window may move to fit, in frames
    std::vector<float> fadeIn_;
    std::vector<int16_t> input_;  // interleaved, from the earliest frame still needed
    std::vector<float> mono_;  // a start of the same, channels summed: what windows are matched on
    std::vector<float> coarse_;         // mono_ summed in fours, for the coarse look
    std::vector<double> coarseEnergy_;  // running sums of coarse_ squared, from 0
    std::vector<float> ref_;            // the window at pos_, summed in fours
    size_t pos_ = 0;     // the next frame to play, in input_: its half window is not out yet
    double anchor_ = 0;  // where pos_ would be if the input advanced exactly by the tempo
};

}  // namespace engine
