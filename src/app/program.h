#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "player/player_setup.h"

namespace app {

// Everything the program takes from outside, handed in where it is built. The
// program as shipped (main.cpp) leaves every member at its default; the test
// program hands in its own, and both run the same code.
struct ProgramSetup {
    // The station Listen plays; empty: the one built in.
    QString stationAddress;
    player::PlayerSetup player;
    // Called as the start-up reaches each step: "create" as the main window is
    // being built, "show" just before it is first shown. Whatever it throws fails
    // the start-up as a failure of that step would.
    std::function<void(const char* step)> startupStep;
    // Sees the built-in skin before the skin engine reads it.
    std::function<void(QByteArray& stream)> adjustSkin;
    // Once the main window is up, just before the loop runs.
    std::function<void()> started;
};

// Runs the program: the windows, the loop, and its end. Returns the exit code.
int runProgram(int argc, char** argv, const ProgramSetup& setup);

}  // namespace app
