#pragma once

namespace engine {

// What the player is doing, as its own display shows it.
enum class PlayState { Idle, Connecting, Buffering, Playing, Reconnecting, Stopped, Error };

}  // namespace engine
