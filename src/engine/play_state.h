#pragma once

namespace engine {

// What the player is doing, as its own display shows it.
enum class PlayState {
    Idle,
    Connecting,
    Buffering,
    Playing,
    Reconnecting,   // waiting to try the station again, or trying it
    NoSoundServer,  // the station plays on, but there is no sound server to hear it
    Stopped,
    Error,
};

// The state's name as the program's logs write it ("Playing").
const char* playStateName(PlayState state);

}  // namespace engine
