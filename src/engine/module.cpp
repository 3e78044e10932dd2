// The module's side: what the player loads on its first Listen.
#include "player/engine_loader.h"

namespace {

void run(const std::string& url, const std::atomic<bool>& abort,
         const engine::PipelineControls& controls, engine::AudioOutput* output,
         engine::PipelineEvents& events) {
    std::unique_ptr<engine::AudioOutput> system;
    if (output == nullptr) {
        system = engine::createSystemAudioOutput();
        output = system.get();
    }
    engine::runPipeline(url, abort, controls, *output, events);
}

const engine::EngineModule kModule{&run, &engine::pipelineAvailable};

}  // namespace

extern "C" __attribute__((visibility("default"))) const engine::EngineModule*
radio_media_engine_module() {
    return &kModule;
}
