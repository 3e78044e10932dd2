#pragma once

#include <string>
#include <vector>

namespace engine {

// One way to reach the station, with how long opening it may take.
struct StreamCandidate {
    std::string url;
    int openTimeoutMs;
};

// "mms" names no transport: a station may speak MMS over HTTP (port 80 unless
// given) or over TCP (port 1755 unless given). The HTTP form comes first; the TCP
// form follows with a short timeout, since a port that speaks only HTTP may never
// answer it. Any other address is opened as it is.
std::vector<StreamCandidate> streamCandidates(const std::string& url);

// What a failed open or read means for the player.
enum class FailureKind {
    UnknownHost,  // the station's host name does not resolve
    Unreachable,  // refused, no route: the station is not there
    NotAStream,   // it answered, but not with a stream we can play
    Stalled,      // nothing came before the deadline
    Dropped,      // the connection broke or the stream ended
};

// `averror` is an FFmpeg error code; `deadlinePassed` says the watchdog fired.
FailureKind classifyFailure(int averror, bool deadlinePassed);

// Delay before reconnect attempt `attempt` (0-based) while the user wants sound:
// the first comes at once, then 1 s, 2 s, 4 s ... never more than 10 s.
int reconnectDelayMs(int attempt);

// A short reason for the player's error line.
const char* failureReason(FailureKind kind);

}  // namespace engine
