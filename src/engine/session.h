#pragma once

#include <string>

#include "engine/connector/abort_signal.h"
#include "engine/listen_types.h"
#include "engine/output/audio_output.h"

namespace engine {

// One Listen, until `abort` is raised: reaches the station in each of the forms its
// address allows, plays it into `output`, and while the user wants sound, tries
// again after every failure of the station and opens the output again after
// every loss of the sound server. Returns only when aborted (or when the address
// itself cannot be played, which no retry mends).
void runSession(const std::string& url, const AbortSignal& abort, const SessionControls& controls,
                AudioOutput& output, SessionEvents& events, const SessionSettings& settings = {});

}  // namespace engine
