/*
 * Wraps the address, a string literal at compile time, in a QString.
 */
#include "player/station.h"

namespace player {

QString builtInStationAddress() {
    return QStringLiteral(RADIO_STATION_URL);
}

}  // namespace player
