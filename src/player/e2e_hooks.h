#pragma once

#include <QByteArray>
#include <QString>

namespace player {
class PlayerControl;
}

// What the end-to-end build of the program (Project2_e2e) adds to the player so
// that the tests can reach it from outside: the station's address and the name server to ask from
// the test, the player's states and the GUI thread's longest pause on stderr, and faults of the
// control's creation and saved state. In the real program these are empty.
namespace e2e {
#ifdef RADIO_E2E
QString stationAddress(const QString& builtIn);
void adjustControlData(QByteArray& bytes);
bool engineMissing();
void watch(player::PlayerControl* control);
#else
inline QString stationAddress(const QString& builtIn) {
    return builtIn;
}
inline void adjustControlData(QByteArray&) {}
constexpr bool engineMissing() {
    return false;
}
inline void watch(player::PlayerControl*) {}
#endif
}  // namespace e2e
