#pragma once

#include <exception>
#include <utility>

namespace platform {

// Hands a failure that ends a handler to the application's error box (one box at
// a time; the loop goes on).
void reportHandlerFailure(const std::exception& e);

// Runs one handler so that nothing it throws leaves it: a failure goes to the
// error box, and Qt's event dispatch, which must not be unwound, sees a normal
// return. Every handler bound to a signal, a timer or a menu runs inside one.
template <typename Handler>
void runGuarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        reportHandlerFailure(e);
    }
}

// A member handler as a guarded slot, for connect(): the signal's arguments, if
// any, are dropped, as the handlers take none.
template <typename Owner>
auto guarded(Owner* owner, void (Owner::*handler)()) {
    return [owner, handler] { runGuarded([&] { (owner->*handler)(); }); };
}

}  // namespace platform
