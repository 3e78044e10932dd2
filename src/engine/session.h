#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/output/audio_output.h"
#include "engine/play_state.h"

namespace engine {

// What the pipeline reports while it runs. Called on the pipeline's thread; the
// receiver forwards it elsewhere and never calls back into the pipeline.
class PipelineEvents {
  public:
    virtual ~PipelineEvents() = default;
    virtual void state(PlayState state, const std::string& detail) = 0;
    virtual void buffering(int percent) = 0;
    virtual void title(const std::string& title) = 0;
    virtual void position(int64_t ms) = 0;
};

// Settings the GUI changes while the pipeline plays.
struct PipelineControls {
    std::atomic<int> volume{50};
    std::atomic<bool> muted{false};
};

struct PipelineTiming {
    // Sound written before the output starts playing: the first decoded frame.
    // The reserve against late packets is built while playing (see
    // playback_reserve.h), not by waiting for more of them.
    int startMs = 40;
    // Sound gathered before playing on when the output has run dry while playing
    // (a station slower than its own sound).
    int rebufferMs = 500;
    int stallMs = 3000;    // no data for this long while playing: reconnect
    int positionMs = 250;  // how often the elapsed time is reported
};

// Plays `url` until `abort` is set: opens it (trying each form of an "mms"
// address), decodes, resamples and writes to `output`, and reconnects with
// backoff when the stream stalls, drops or ends. Returns when aborted or when the
// station cannot be played at all (an error the user has to act on).
void runPipeline(const std::string& url, const std::atomic<bool>& abort,
                 const PipelineControls& controls, AudioOutput& output, PipelineEvents& events,
                 const PipelineTiming& timing = {});

// Whether this FFmpeg build has what the station needs (its protocols, demuxer
// and decoders); `missing` names what is not there.
bool pipelineAvailable(std::string* missing);

}  // namespace engine
