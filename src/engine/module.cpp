// The module's side: what the player loads on its first Listen.
#include "engine/module.h"

#include <memory>

#include "engine/decoder/stream_decoder.h"

namespace {

void run(const std::string& url, const engine::AbortSignal& abort,
         const engine::SessionControls& controls, engine::AudioOutput* output,
         engine::SessionEvents& events, const engine::SessionSettings& settings) {
    // Owns the platform output for this call only, so the raw pointer stays valid until runSession
    // returns; a caller's output is never freed here.
    std::unique_ptr<engine::AudioOutput> system;
    if (output == nullptr) {
        system = engine::createSystemAudioOutput();
        output = system.get();
    }
    engine::runSession(url, abort, controls, *output, events, settings);
}

const engine::EngineModule kModule{&run, &engine::StreamDecoder::available};

}  // namespace

// Unmangled, so it can be looked up by name; default visibility exports it even under
// -fvisibility=hidden.
extern "C" __attribute__((visibility("default"))) const engine::EngineModule*
radio_media_engine_module() {
    return &kModule;
}
