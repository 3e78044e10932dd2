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
    coarseEnergy_.assign(1, 0.0);
    fadeIn_.resize(half_);
    for (size_t i = 0; i < half_; ++i) {
        const double s = std::sin(M_PI * 0.5 * (static_cast<double>(i) + 0.5) / half_);
        fadeIn_[i] = static_cast<float>(s * s);
    }
}

void TimeStretch::reset() {
    input_.clear();
    mono_.clear();
    coarse_.clear();
    coarseEnergy_.assign(1, 0.0);
    pos_ = 0;
    anchor_ = 0;
}

namespace {

// The dot product of n floats, in four running sums: independent chains the
// processor can overlap.
float dot(const float* x, const float* y, size_t n) {
    float s0 = 0;
    float s1 = 0;
    float s2 = 0;
    float s3 = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += x[i] * y[i];
        s1 += x[i + 1] * y[i + 1];
        s2 += x[i + 2] * y[i + 2];
        s3 += x[i + 3] * y[i + 3];
    }
    for (; i < n; ++i) {
        s0 += x[i] * y[i];
    }
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

// The start in [from, to] whose half window looks most like the half window at
// pos_, which is what would have followed naturally (likeness: the windows' dot
// product over the candidate's loudness, so that loudness alone does not win).
// First a coarse look, on the sound summed in fours, at every fourth start;
// then the neighbours of the best one closely.
size_t TimeStretch::bestStart(size_t from, size_t to) {
    const size_t n = half_ / kCoarse;
    ref_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const float* m = mono_.data() + pos_ + i * kCoarse;
        ref_[i] = (m[0] + m[1]) + (m[2] + m[3]);
    }
    size_t best = from;
    double bestScore = -1e300;
    for (size_t k = (from + kCoarse - 1) / kCoarse; k * kCoarse <= to; ++k) {
        const double energy = coarseEnergy_[k + n] - coarseEnergy_[k] + 1e-9;
        const double score = dot(coarse_.data() + k, ref_.data(), n) / std::sqrt(energy);
        if (score > bestScore) {
            bestScore = score;
            best = k * kCoarse;
        }
    }
    const size_t lo = best > from + kCoarse ? best - kCoarse + 1 : from;
    const size_t hi = std::min(to, best + kCoarse - 1);
    const float* y = mono_.data() + pos_;
    bestScore = -1e300;
    for (size_t a = lo; a <= hi; ++a) {
        const float* x = mono_.data() + a;
        const double score = dot(x, y, half_) / std::sqrt(dot(x, x, half_) + 1e-9);
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    return best;
}

// Brings the mono sound, its sums in fours and their running energy up to the
// input held.
void TimeStretch::extendMatching(size_t have) {
    const size_t ch = static_cast<size_t>(channels_);
    for (size_t f = mono_.size(); f < have; ++f) {
        float sum = 0;
        for (size_t c = 0; c < ch; ++c) {
            sum += input_[f * ch + c];
        }
        mono_.push_back(sum);
    }
    for (size_t k = coarse_.size(); (k + 1) * kCoarse <= mono_.size(); ++k) {
        const float* m = mono_.data() + k * kCoarse;
        const float c = (m[0] + m[1]) + (m[2] + m[3]);
        coarse_.push_back(c);
        coarseEnergy_.push_back(coarseEnergy_.back() + static_cast<double>(c) * c);
    }
}

void TimeStretch::process(const int16_t* in, size_t frames, double tempo,
                          std::vector<int16_t>* out) {
    input_.insert(input_.end(), in, in + frames * channels_);
    const size_t have = input_.size() / channels_;
    tempo = std::clamp(tempo, kMinTempo, 1.0);
    if (tempo >= 1.0) {
        passThrough(have, out);
    } else {
        stretch(have, tempo, out);
    }
    dropPlayed();
}

// Untouched: everything but the held-back half window.
void TimeStretch::passThrough(size_t have, std::vector<int16_t>* out) {
    const size_t ch = static_cast<size_t>(channels_);
    if (have > pos_ + half_) {
        const size_t n = have - half_ - pos_;
        out->insert(out->end(), input_.begin() + pos_ * ch, input_.begin() + (pos_ + n) * ch);
        pos_ += n;
    }
    anchor_ = static_cast<double>(pos_);
}

// Each step plays one half window: the one at pos_ fading out, over a window
// from a little earlier in the input fading in. Where the input should have got
// to follows the tempo exactly; each window is placed within reach of that point
// where it best fits.
void TimeStretch::stretch(size_t have, double tempo, std::vector<int16_t>* out) {
    // The windows are matched on the channels summed, made only while
    // stretching: at normal speed the sound passes through untouched.
    extendMatching(have);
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
        overlap(a, out);
        pos_ = a + half_;
        anchor_ = next;
    }
}

// Appends the half window at pos_ fading out over the one at `rise` fading in.
void TimeStretch::overlap(size_t rise, std::vector<int16_t>* out) const {
    const size_t ch = static_cast<size_t>(channels_);
    const size_t at = out->size();
    out->resize(at + half_ * ch);
    int16_t* o = out->data() + at;
    const int16_t* fading = input_.data() + pos_ * ch;
    const int16_t* rising = input_.data() + rise * ch;
    for (size_t i = 0; i < half_; ++i) {
        const float up = fadeIn_[i];
        for (size_t c = 0; c < ch; ++c, ++o) {
            // Both weights add up to one: the sum stays within 16 bits.
            const float v = fading[i * ch + c] * (1.0f - up) + rising[i * ch + c] * up;
            *o = static_cast<int16_t>(v < 0 ? v - 0.5f : v + 0.5f);
        }
    }
}

// Keeps what a later step may still reach back to, dropping whole fours so that
// the sums in fours stay in step with the input.
void TimeStretch::dropPlayed() {
    const size_t keep = half_ + 2 * search_;
    if (pos_ <= keep + kCoarse) {
        return;
    }
    const size_t ch = static_cast<size_t>(channels_);
    const size_t drop = (pos_ - keep) / kCoarse * kCoarse;
    input_.erase(input_.begin(), input_.begin() + drop * ch);
    if (drop >= mono_.size()) {
        mono_.clear();
        coarse_.clear();
        coarseEnergy_.assign(1, 0.0);
    } else {
        mono_.erase(mono_.begin(), mono_.begin() + drop);
        const size_t fours = drop / kCoarse;
        coarse_.erase(coarse_.begin(), coarse_.begin() + fours);
        coarseEnergy_.erase(coarseEnergy_.begin(), coarseEnergy_.begin() + fours);
        const double base = coarseEnergy_.front();
        for (double& e : coarseEnergy_) {
            e -= base;
        }
    }
    pos_ -= drop;
    anchor_ -= static_cast<double>(drop);
}

}  // namespace engine
