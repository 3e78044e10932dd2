#pragma once

#include <atomic>
#include <string>

#include "engine/output/audio_output.h"
#include "engine/session.h"

namespace engine {

// The engine lives in a module of its own (FFmpeg, PulseAudio, c-ares and all that
// they pull in), loaded on the first Listen rather than at start-up: a radio that
// is not playing carries none of it. This is all the program sees of it.
struct EngineModule {
    // Plays like runSession; a null output means the platform's sound output.
    void (*run)(const std::string& url, const AbortSignal& abort, const SessionControls& controls,
                AudioOutput* output, SessionEvents& events, const SessionSettings& settings);
    // Whether the libraries have what the station needs; `missing` says what not.
    bool (*available)(std::string* missing);
};

}  // namespace engine

// The module's one exported symbol.
extern "C" const engine::EngineModule* radio_media_engine_module();
