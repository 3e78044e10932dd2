// The module's side: what the player loads on its first Listen.
#include "platform/media/engine_module.h"

namespace {

void run(const std::string& url, const std::atomic<bool>& abort,
         const platform::media::PipelineControls& controls, platform::media::AudioOutput* output,
         platform::media::PipelineEvents& events) {
    std::unique_ptr<platform::media::AudioOutput> system;
    // With no output passed in, the system one is made here and owned by this function until the
    // pipeline returns; a caller's own output is only borrowed.
    if (output == nullptr) {
        system = platform::media::createSystemAudioOutput();
        output = system.get();
    }
    platform::media::runPipeline(url, abort, controls, *output, events);
}

const platform::media::EngineModule kModule{&run, &platform::media::pipelineAvailable};

}  // namespace

// C linkage keeps the symbol's name unmangled, and default visibility exports it even from a build
// that hides symbols.
extern "C" __attribute__((visibility("default"))) const platform::media::EngineModule*
radio_media_engine_module() {
    return &kModule;
}
