/*
 * Decides whether one more redirect may be followed, and where remembered permanent ones lead.
 */
#include "engine/station/redirect_trail.h"

#include <algorithm>

namespace engine {

RedirectTrail::Step RedirectTrail::follow(const std::string& next) {
    if (std::find(visited_.begin(), visited_.end(), next) != visited_.end()) {
        return Step::Loop;
    }
    // visited_ holds the first address and every redirect followed so far.
    if (static_cast<int>(visited_.size()) > kMostRedirects) {
        // The first address is counted too, so with a limit of 10 the eleventh redirect finds 11
        // entries and ends here.
        return Step::TooMany;
    }
    visited_.push_back(next);
    return Step::Follow;
}

void PermanentRedirects::remember(const std::string& from, const std::string& to) {
    if (from != to) {
        moved_[from] = to;
    }
}

std::string PermanentRedirects::resolve(const std::string& address) const {
    std::string at = address;
    for (int i = 0; i < kMostRedirects; ++i) {
        const auto it = moved_.find(at);
        // Not stepping back to the start makes A to B to A resolve to B.
        if (it == moved_.end() || it->second == address) {
            break;
        }
        at = it->second;
    }
    return at;
}

}  // namespace engine
