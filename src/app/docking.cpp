#include "app/docking.h"

namespace docking {
namespace {

constexpr int kTopEdge = 3;     // Top at or above this: at the top edge
constexpr int kZone = 20;       // hiding zones at the top and right edges
constexpr int kTopStrip = 3;    // rows left visible when hidden at the top
constexpr int kRightStrip = 4;  // columns left visible when hidden at the right

// How far the window's right edge reaches past the screen's; in 64 bits so that
// positions near the ends of the int range compare correctly.
long long rightOverhang(const Geometry& w, int screenWidth) {
    return static_cast<long long>(w.left) + w.width - screenWidth;
}

}  // namespace

Edge edgeOf(const Geometry& window, int screenWidth) {
    if (window.top <= kTopEdge) {
        return Edge::Top;
    }
    if (rightOverhang(window, screenWidth) >= 0) {
        return Edge::Right;
    }
    return Edge::None;
}

WatcherResult watcherTick(const Geometry& window, int screenWidth, bool hiderEnabled,
                          const std::function<bool()>& pointerOverMainWindow) {
    const Position unchanged{window.left, window.top};
    const Edge edge = edgeOf(window, screenWidth);
    if (edge == Edge::None) {
        return {unchanged, hiderEnabled};
    }
    if (!pointerOverMainWindow()) {
        return {unchanged, true};
    }
    if (edge == Edge::Top) {
        return {{window.left, 0}, false};
    }
    return {{screenWidth - window.width, window.top}, false};
}

Position hiderTick(const Geometry& window, int screenWidth) {
    if (window.top <= kZone) {
        const int left =
            rightOverhang(window, screenWidth) > 0 ? screenWidth - window.width : window.left;
        return {left, kTopStrip - window.height};
    }
    if (rightOverhang(window, screenWidth) >= -kZone) {
        return {screenWidth - kRightStrip, window.top};
    }
    return {window.left, window.top};
}

}  // namespace docking
