/*
 * Maps each player state to a fixed string literal, so callers may keep the pointer and must not
 * free it.
 */
#include "engine/play_state.h"

namespace engine {

const char* playStateName(PlayState s) {
    switch (s) {
        case PlayState::Idle:
            return "Idle";
        case PlayState::Connecting:
            return "Connecting";
        case PlayState::Buffering:
            return "Buffering";
        case PlayState::Playing:
            return "Playing";
        case PlayState::Reconnecting:
            return "Reconnecting";
        case PlayState::NoSoundServer:
            return "NoSoundServer";
        case PlayState::Stopped:
            return "Stopped";
        case PlayState::Error:
            return "Error";
    }
    // Only a value outside the enumerators, such as a cast integer, gets here.
    return "?";
}

}  // namespace engine
