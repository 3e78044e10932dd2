#pragma once

namespace platform {

// Whether the desktop has a session bus: an address in the environment, or the
// bus socket in the user's runtime folder.
bool sessionBusAround();

// Without a session bus, Qt's D-Bus (which the tray icon's StatusNotifier check
// and the accessibility bridge reach) would autolaunch one: a bus daemon left
// running after the program, and files written under HOME and the runtime
// folder. Called before the application object exists, this points D-Bus at an
// address that cannot be reached, so that the program runs without one.
void keepOffAbsentSessionBus();

// Whether keepOffAbsentSessionBus() did so: the programs the radio starts get
// the environment as it was.
bool sessionBusKeptOff();

}  // namespace platform
