#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

#include "engine/session.h"

namespace player {

class PlayerControl;

// What the program hands the player component as it builds it. The program as
// shipped leaves every member at its default; a test program hands in its own.
struct PlayerSetup {
    // Replaces the saved state the control starts from.
    std::optional<QByteArray> controlData;
    // False: the player's engine counts as missing from the system.
    bool engineAvailable = true;
    // How the engine reaches stations (its name server, its deadlines).
    engine::SessionSettings engineSettings;
    // Where each Listen reads the proxy setup from; none: the desktop's and
    // the environment's.
    std::function<engine::ProxySetup()> proxySetup;
    // Called with the control once it exists, for whoever follows its states.
    std::function<void(PlayerControl*)> controlCreated;
};

}  // namespace player
