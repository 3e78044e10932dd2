#pragma once

namespace engine {

// Why an attempt to reach or play the station failed. Each has its own short
// reason in the player's display; every one is retried while the user wants sound.
enum class FailureKind {
    UnknownHost,  // the name server says the station's host does not exist
    NameServer,   // no name server answered in time
    NoNetwork,    // no route to the station: the network is down
    Refused,      // the station's host is there, its stream server is not
    NotAStream,   // it answered, but not with a stream that can be played
    Stalled,      // nothing came before the deadline
    Dropped,      // the connection broke or the stream ended
};

// A short reason for the player's display, in the program's language.
const char* failureReason(FailureKind kind);

}  // namespace engine
