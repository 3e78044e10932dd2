#pragma once

#include <cstdint>

namespace engine {

// How the engine keeps a reserve of sound in the output against a station whose
// data comes late now and then. Measured on a station that sends a packet of about
// 250 ms every 200 to 300 ms: the first packet may hold as little as 140 ms of whole
// frames, and the next may follow up to 300 ms after it. The first sound waits only
// as long as it takes for what is in hand to reach the next arrival; the reserve is
// built while playing, by playing a little slower at the same pitch, never so slow
// that it is heard.
struct BufferPolicy {
    double targetMs = 250;      // the reserve to keep when data arrives
    double slackMs = 80;        // what late packets may take of it before it is rebuilt
    double easeMs = 250;        // below the target by this much: the slowest tempo
    double slowestTempo = 0.9;  // within a tenth of the true speed
    double burstGapMs = 15;     // writes closer together than this belong to one arrival
    // A run dry reported while this much is still queued is the server's render-
    // ahead coming up short, not silence: only one with the queue empty counts.
    double dryBelowMs = 40;
    double rebufferMs = 500;  // gathered before playing on after the output ran dry
    // A run dry this soon after the last one is a station slower than its sound,
    // not a packet that came late: gather before playing on.
    double repeatWithinMs = 10000;
    // A busy machine wakes the engine late, and a local station late too: the
    // first arrival (often under 150 ms of sound) would run out before the next.
    // When the engine has waited this long for a CPU since the sound last stopped
    // (or since the Listen) and nothing is queued, it gathers busyStartMs first.
    double busyWaitMs = 20;
    double busyStartMs = 300;
    // The longest wait for a station's next arrival that the first sound must span:
    // it starts once what is queued and in hand, played at the slowest tempo, lasts
    // this long past the first arrival, or once more has come. 0: at once.
    double startCoverMs = 300;
    // Once the reserve is in place, the sound that came and waits (in the output
    // and unread from the station) grows towards a cushion against a link that
    // stalls, by playing a little slower still, where it is not heard; it grows
    // again once it has fallen by the slack. 0: no cushion.
    double cushionMs = 4000;
    double cushionSlackMs = 1000;
    double cushionTempo = 0.95;
};

enum class BufferState {
    Starting,    // nothing written since the output or the station was opened (on a
                 // busy machine: gathering the first sound)
    Rebuilding,  // heard, with a short reserve: played a little slower
    Playing,     // heard, with the reserve in place: played at its own speed
    Starved,     // the output ran dry again and again: gathering sound, nothing heard
};

// What the policy remembers between two pieces of sound.
struct BufferView {
    BufferState state = BufferState::Starting;
    double atArrivalMs = 0;  // the reserve when the latest data arrived
    double lastWriteAt = -1e9;
    uint64_t underruns = 0;   // the output's count, as last seen
    double lastDryAt = -1e9;  // when the output was last seen to have run dry
    double heldMs = 0;        // gathered while starved or starting
    double firstAt = -1;      // when the first piece of this start came
    bool cushioned = false;   // the cushion is in place
};

// What the output and the decoder say as the next piece of sound is ready.
struct BufferInput {
    double nowMs = 0;
    double queuedMs = 0;     // written and not yet heard
    uint64_t underruns = 0;  // the output's count of running dry
    double pieceMs = 0;      // the piece about to be played
    double cpuWaitMs = 0;    // waited for a CPU since the sound last stopped (while starting)
    double backlogMs = 0;    // sound that came and waits unread, as far as is known
};

struct BufferStep {
    BufferView next;
    bool write = true;   // false: hold the piece (and what is held) back
    double tempo = 1.0;  // the speed to play the piece at
};

BufferStep bufferStep(const BufferView& view, const BufferInput& in, const BufferPolicy& policy);

// When sound held at the start must go out although nothing more has come: the
// caller wakes then and steps with an empty piece. Infinite when nothing is due by
// time (not starting, or gathering on a busy machine).
double startDueAt(const BufferView& view, double queuedMs, const BufferPolicy& policy);

// Whether the output has run dry since `view` was taken: a new run dry reported
// with (next to) nothing queued.
bool ranDry(const BufferView& view, uint64_t underruns, double queuedMs,
            const BufferPolicy& policy);

// Whether the listener hears sound in this state (the display says playing).
inline bool audible(BufferState s) {
    return s == BufferState::Rebuilding || s == BufferState::Playing;
}

// How far gathering has come, 0 ... 100, for the display.
int bufferingPercent(const BufferView& view, const BufferPolicy& policy);

}  // namespace engine
