#pragma once

#include <functional>

// The two ticks that park the main window at the top or right screen edge and
// bring it back under the pointer. Plain values in, plain values out: the caller
// reads the window and the screen, and applies what comes back.
namespace docking {

// The main window's outer rectangle, in screen pixels.
struct Geometry {
    int left;
    int top;
    int width;
    int height;
};

struct Position {
    int left;
    int top;
    bool operator==(const Position&) const = default;
};

enum class Edge { None, Top, Right };

// Where the watcher finds the window; the top edge wins in the corner.
Edge edgeOf(const Geometry& window, int screenWidth);

struct WatcherResult {
    Position position;
    bool hiderEnabled;
    bool operator==(const WatcherResult&) const = default;
};

// One tick of the watcher (Timer1). pointerOverMainWindow is asked only when the
// window is at an edge; at no edge nothing is read and nothing changes.
WatcherResult watcherTick(const Geometry& window, int screenWidth, bool hiderEnabled,
                          const std::function<bool()>& pointerOverMainWindow);

// One tick of the hider (Timer2): the window's new position.
Position hiderTick(const Geometry& window, int screenWidth);

}  // namespace docking
