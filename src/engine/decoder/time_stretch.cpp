#include "engine/decoder/time_stretch.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
constexpr double kHalfWindowSeconds = 0.012;
constexpr double kSearchSeconds = 0.006;  // a period of any tone above 170 Hz fits in
constexpr double kMinTempo = 0.5;
}  // namespace

TimeStretch::TimeStretch(int sampleRate, int channels)
    : channels_(channels),
      half_(static_cast<size_t>(sampleRate * kHalfWindowSeconds)),
      search_(static_cast<size_t>(sampleRate * kSearchSeconds)) {
    // Rising half of a Hann window; the falling half is its mirror, and the two
    // add up to one, so overlapping a stretch of sound with itself leaves it as it was.
    fadeIn_.resize(half_);
    for (size_t i = 0; i < half_; ++i) {
        const double s = std::sin(M_PI * 0.5 * (static_cast<double>(i) + 0.5) / half_);
        fadeIn_[i] = static_cast<float>(s * s);
    }
}

void TimeStretch::reset() {
    input_.clear();
    mono_.clear();
    pos_ = 0;
    anchor_ = 0;
}

// How much the half window at `a` looks like the one at pos_ (normalised, so that
// a louder stretch does not win by loudness alone), on every `stride`-th sample.
double TimeStretch::likeness(size_t a, size_t stride) const {
    float dot = 0;
    float energy = 1e-9f;
    const float* x = mono_.data() + a;
    const float* y = mono_.data() + pos_;
    for (size_t i = 0; i < half_; i += stride) {
        dot += x[i] * y[i];
        energy += x[i] * x[i];
    }
    return dot / std::sqrt(energy);
}

// The start in [from, to] whose half window looks most like the half window at
// pos_, which is what would have followed naturally: a coarse look at every
// fourth start, then the neighbours of the best one closely.
size_t TimeStretch::bestStart(size_t from, size_t to) const {
    constexpr size_t kCoarse = 4;
    size_t best = from;
    double bestScore = -1e300;
    for (size_t a = from; a <= to; a += kCoarse) {
        const double score = likeness(a, kCoarse);
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    const size_t lo = best > from + kCoarse ? best - kCoarse + 1 : from;
    const size_t hi = std::min(to, best + kCoarse - 1);
    bestScore = -1e300;
    for (size_t a = lo; a <= hi; ++a) {
        const double score = likeness(a, 2);
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    return best;
}

void TimeStretch::process(const int16_t* in, size_t frames, double tempo,
                          std::vector<int16_t>* out) {
    input_.insert(input_.end(), in, in + frames * channels_);
    const size_t have = input_.size() / channels_;
    const size_t ch = static_cast<size_t>(channels_);
    tempo = std::clamp(tempo, kMinTempo, 1.0);
    if (tempo >= 1.0) {
        // Untouched: everything but the held-back half window.
        if (have > pos_ + half_) {
            const size_t n = have - half_ - pos_;
            out->insert(out->end(), input_.begin() + pos_ * ch, input_.begin() + (pos_ + n) * ch);
            pos_ += n;
        }
        anchor_ = static_cast<double>(pos_);
    } else {
        // The windows are matched on the channels summed, made only while
        // stretching: at normal speed the sound passes through untouched.
        for (size_t f = mono_.size(); f < have; ++f) {
            float sum = 0;
            for (int c = 0; c < channels_; ++c) {
                sum += input_[f * ch + c];
            }
            mono_.push_back(sum);
        }
        // Each step plays one half window: the one at pos_ fading out, over a
        // window from a little earlier in the input fading in. Where the input
        // should have got to follows the tempo exactly; each window is placed
        // within reach of that point where it best fits.
        const double step = static_cast<double>(half_) * tempo;
        while (anchor_ + step + static_cast<double>(search_) <= static_cast<double>(have)) {
            const double next = anchor_ + step;
            const auto target = static_cast<long>(std::lround(next)) - static_cast<long>(half_);
            const long lowest = static_cast<long>(pos_ + half_ / 4) - static_cast<long>(half_);
            const long from = std::max({0L, lowest, target - static_cast<long>(search_)});
            const long to = std::min(target + static_cast<long>(search_),
                                     static_cast<long>(have) - static_cast<long>(half_));
            if (to < from || pos_ + half_ > have) {
                break;
            }
            const size_t a = bestStart(static_cast<size_t>(from), static_cast<size_t>(to));
            for (size_t i = 0; i < half_; ++i) {
                const float up = fadeIn_[i];
                for (size_t c = 0; c < ch; ++c) {
                    const float v =
                        input_[(pos_ + i) * ch + c] * (1.0f - up) + input_[(a + i) * ch + c] * up;
                    out->push_back(
                        static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f))));
                }
            }
            pos_ = a + half_;
            anchor_ = next;
        }
    }
    // Keep what a later step may still reach back to.
    const size_t keep = half_ + 2 * search_;
    if (pos_ > keep) {
        const size_t drop = pos_ - keep;
        input_.erase(input_.begin(), input_.begin() + drop * ch);
        mono_.erase(mono_.begin(), mono_.begin() + std::min(drop, mono_.size()));
        pos_ -= drop;
        anchor_ -= static_cast<double>(drop);
    }
}

}  // namespace engine
