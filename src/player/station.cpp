#include "player/station.h"

#include "player/e2e_hooks.h"

namespace player {

QString stationAddress() {
    return e2e::stationAddress(QStringLiteral(RADIO_STATION_URL));
}

}  // namespace player
