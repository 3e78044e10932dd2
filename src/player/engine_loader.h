#pragma once

#include <string>

#include "engine/module.h"

namespace player {

// Whether the engine module is installed where the program looks for it (the
// control's "registration"); does not load it.
bool engineModulePresent();

// Loads the engine module once (on the calling thread: never the GUI thread,
// since loading maps dozens of libraries); nullptr with `error` set when it cannot.
const engine::EngineModule* loadEngineModule(std::string* error);

}  // namespace player
