#pragma once

#include <QString>

namespace player {

// The only address the program ever gives the player: the station's stream,
// scheme "mms", path "/radio", built in at configure time (STATION_URL).
QString builtInStationAddress();

}  // namespace player
