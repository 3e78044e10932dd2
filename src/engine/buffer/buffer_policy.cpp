#include "engine/buffer/buffer_policy.h"

#include <algorithm>
#include <limits>

namespace engine {
namespace {

// Built towards a point a little past the target, so that building ends.
constexpr double kOvershootMs = 20;

double tempoFor(double atArrivalMs, const BufferPolicy& p) {
    const double shortBy = p.targetMs + kOvershootMs - atArrivalMs;
    const double depth = std::clamp(shortBy / p.easeMs, 0.0, 1.0);
    return 1.0 - depth * (1.0 - p.slowestTempo);
}

// How long the sound at hand lasts past the first arrival: what is queued, and what
// is held, played at the tempo of a first arrival.
double startCover(const BufferView& v, double queuedMs, double nowMs, const BufferPolicy& p) {
    return queuedMs + v.heldMs / tempoFor(queuedMs, p) + (nowMs - v.firstAt);
}

// Whether the cushion is still to grow; notes in `v` when it is in place.
bool growCushion(BufferView* v, const BufferInput& in, const BufferPolicy& p) {
    const double cushion = in.queuedMs + in.backlogMs;
    if (cushion >= p.cushionMs) {
        v->cushioned = true;
    } else if (cushion < p.cushionMs - p.cushionSlackMs) {
        v->cushioned = false;
    }
    return v->state == BufferState::Playing && !v->cushioned;
}

// The output ran dry while heard. A packet that came late costs the gap it left,
// and the sound goes on at once while the reserve is built again (true: the step
// is decided); only a station that keeps running the output dry is waited for.
bool playOnAfterRunDry(BufferStep* step, const BufferInput& in, const BufferPolicy& p) {
    BufferView& v = step->next;
    const bool repeated = in.nowMs - v.lastDryAt < p.repeatWithinMs;
    v.lastDryAt = in.nowMs;
    if (repeated) {
        v.state = BufferState::Starved;
        v.heldMs = 0;
        return false;
    }
    v.state = BufferState::Rebuilding;
    v.atArrivalMs = in.queuedMs;
    v.lastWriteAt = in.nowMs;
    step->tempo = tempoFor(v.atArrivalMs, p);
    return true;
}

// Gathers before playing on: a station slower than its sound would otherwise
// run the output dry again at once.
void gatherWhileStarved(BufferStep* step, const BufferInput& in, const BufferPolicy& p) {
    BufferView& v = step->next;
    v.heldMs += in.pieceMs;
    if (v.heldMs < p.rebufferMs) {
        step->write = false;
        return;
    }
    v.state = BufferState::Rebuilding;
    v.heldMs = 0;
    v.atArrivalMs = in.queuedMs;
    v.lastWriteAt = in.nowMs;
    // what was gathered goes out as it is
}

// Before the first sound: true when the piece is held back, to be gathered with
// what comes next; what was gathered goes out with this piece, as a first arrival.
bool holdFirstSound(BufferStep* step, const BufferInput& in, const BufferPolicy& p) {
    BufferView& v = step->next;
    if (in.cpuWaitMs >= p.busyWaitMs && in.queuedMs < p.dryBelowMs) {
        v.firstAt = -1;  // gathered by its sound alone: a busy machine wakes late
        v.heldMs += in.pieceMs;
        if (v.heldMs < p.busyStartMs) {
            step->write = false;
            step->tempo = tempoFor(in.queuedMs, p);  // it goes out as a first arrival
            return true;
        }
        v.heldMs = 0;
    } else if (p.startCoverMs > 0) {
        if (v.firstAt < 0) {
            v.firstAt = in.nowMs;
        }
        v.heldMs += in.pieceMs;
        if (startCover(v, in.queuedMs, in.nowMs, p) < p.startCoverMs) {
            step->write = false;
            step->tempo = tempoFor(in.queuedMs, p);
            return true;
        }
        v.heldMs = 0;
    }
    return false;
}

// The sound of one arrival is written in a burst; the reserve that matters is
// the one left when the burst began, the lowest between arrivals.
void followArrivals(BufferView* v, const BufferInput& in, const BufferPolicy& p) {
    if (in.nowMs - v->lastWriteAt >= p.burstGapMs) {
        v->atArrivalMs = in.queuedMs;
        if (v->state == BufferState::Starting) {
            v->state = BufferState::Rebuilding;
        }
        // Once built, the reserve is left alone while late packets take a little
        // of it; only a larger loss has it built up again.
        if (v->atArrivalMs >= p.targetMs) {
            v->state = BufferState::Playing;
        } else if (v->atArrivalMs < p.targetMs - p.slackMs) {
            v->state = BufferState::Rebuilding;
        }
    }
    v->lastWriteAt = in.nowMs;
}

// The tempo of a piece written: slower while the reserve is rebuilt, or while
// the cushion grows.
double writeTempo(BufferView* v, const BufferInput& in, const BufferPolicy& p) {
    double tempo = v->state == BufferState::Rebuilding ? tempoFor(v->atArrivalMs, p) : 1.0;
    if (growCushion(v, in, p)) {
        tempo = std::min(tempo, p.cushionTempo);
    }
    return tempo;
}

}  // namespace

double startDueAt(const BufferView& view, double queuedMs, const BufferPolicy& p) {
    if (view.state != BufferState::Starting || view.firstAt < 0 || p.startCoverMs <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    return view.firstAt + p.startCoverMs - startCover(view, queuedMs, view.firstAt, p);
}

BufferStep bufferStep(const BufferView& view, const BufferInput& in, const BufferPolicy& p) {
    BufferStep step{view, true, 1.0};
    const bool dry = ranDry(view, in.underruns, in.queuedMs, p);
    step.next.underruns = in.underruns;
    if (dry && audible(step.next.state) && playOnAfterRunDry(&step, in, p)) {
        return step;
    }
    if (step.next.state == BufferState::Starved) {
        gatherWhileStarved(&step, in, p);
        return step;
    }
    if (step.next.state == BufferState::Starting && holdFirstSound(&step, in, p)) {
        return step;
    }
    followArrivals(&step.next, in, p);
    step.tempo = writeTempo(&step.next, in, p);
    return step;
}

bool ranDry(const BufferView& view, uint64_t underruns, double queuedMs, const BufferPolicy& p) {
    return underruns > view.underruns && queuedMs < p.dryBelowMs;
}

int bufferingPercent(const BufferView& view, const BufferPolicy& policy) {
    switch (view.state) {
        case BufferState::Starting:
            return std::clamp(static_cast<int>(view.heldMs * 100 / policy.busyStartMs), 0, 99);
        case BufferState::Starved:
            return std::clamp(static_cast<int>(view.heldMs * 100 / policy.rebufferMs), 0, 99);
        case BufferState::Rebuilding:
        case BufferState::Playing:
            break;
    }
    return 100;
}

}  // namespace engine
