#pragma once

#include "app/program.h"

// The test program's setup, read from the environment:
//   RADIO_TEST_FAULT        comma-separated faults to raise:
//     create          the main window's creation fails ("Class not registered")
//     showfail        the start-up fails just before the main window is shown
//     skin            the built-in skin arrives damaged (one byte changed)
//     errorbox        a handler fails once the loop runs
//     tick            every tick of Timer1 fails
//     closeWhileModal the main window is closed from code while the About
//                     window runs its modal loop
//   RADIO_E2E_STATION       the station Listen plays
//   RADIO_E2E_CONTROLDATA   the player's saved state, in hex
//   RADIO_E2E_NO_ENGINE     the player's engine counts as missing
//   RADIO_E2E_NAME_SERVER   "ip:port" of the name server the engine asks
// The player's states and titles are reported on stderr (see player_reports.h).
app::ProgramSetup testSetupFromEnvironment();
