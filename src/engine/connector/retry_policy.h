#pragma once

namespace engine {

// While the user wants sound the station is tried again after every failure, with
// a wait that grows while failures repeat: 1, 2, 4, 8 s, then every 10 s. A
// connection that had played and then broke is tried again at once first, since
// a station that just dropped is most likely back straight away.
//
// `failuresInARow` counts failed attempts since the station last played (1 for
// the first); `afterPlaying` says the first of them ended a connection that played.
int retryDelayMs(int failuresInARow, bool afterPlaying);

// The whole seconds left of a wait, as a countdown shows them (2.1 s shows 3).
int secondsShown(int msLeft);

}  // namespace engine
