#pragma once

#include <QString>

#include "engine/connector/failure.h"

namespace player {

// The reason the player's display gives for a failure of the station: short,
// in the program's language, one for each kind the engine reports. As short
// as the first reasons were, so that the countdown after one ("，2 秒后重试")
// still fits the status line.
QString failureText(engine::FailureKind kind);

}  // namespace player
