#pragma once

#include <QString>

#include "engine/connector/failure.h"

namespace player {

// The reason the player's display gives for a failure of the station: short,
// in the program's language, one for each kind the engine reports. Each is a
// few characters, so that the countdown after one ("，2 秒后重试") still fits
// the status line.
QString failureText(engine::FailureKind kind);

// The reason shown when the media engine's module cannot be loaded: no station
// was reached, so it is none of the kinds above.
QString engineMissingText();

}  // namespace player
