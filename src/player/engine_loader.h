#pragma once

#include <atomic>
#include <string>

#include "engine/output/audio_output.h"
#include "engine/session.h"

namespace player {

// The pipeline lives in a module of its own (FFmpeg, PulseAudio and all that they
// pull in), loaded on the first Listen rather than at start-up: a radio that is
// not playing carries none of it.
struct EngineModule {
    // Plays like runPipeline; a null output means the platform's sound output.
    void (*run)(const std::string& url, const std::atomic<bool>& abort,
                const PipelineControls& controls, AudioOutput* output, PipelineEvents& events);
    bool (*available)(std::string* missing);
};

// Whether the module is installed where the program looks for it (the
// control's "registration"); does not load it.
bool engineModulePresent();

// Loads the module once (on the calling thread: never the GUI thread, since
// loading maps dozens of libraries); nullptr with `error` set when it cannot.
const EngineModule* loadEngineModule(std::string* error);

}  // namespace player

// The module's one exported symbol.
extern "C" const engine::EngineModule* radio_media_engine_module();
