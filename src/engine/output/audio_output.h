#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/connector/abort_signal.h"

namespace engine {

// Interleaved signed 16-bit PCM, the one format the engine hands to an output.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

// What an open output knows of its sound server.
struct OutputStatus {
    bool connected = false;  // the stream is up on a live server
    uint64_t underruns = 0;  // times the server ran out of sound since open()
    double queuedMs = 0;     // written and not yet heard, as the server reports it
};

// Where decoded sound goes. One thread (the engine's) makes every call; none
// blocks for long: a server that is gone or takes nothing makes the call fail
// instead, and the engine opens the output again later.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Connects to the sound server and opens a playback stream that starts
    // playing once `startMs` of sound has been written. Fails within about a
    // second when no server answers; `error` then says why in a few words.
    // Raising `abort` ends every wait of this call and of the writes until
    // close() at once; it must outlive the open stream.
    virtual bool open(const AudioFormat& format, int startMs, const AbortSignal& abort,
                      std::string* error) = 0;
    // Takes all of `frames`, waiting for room in the server's buffer as long as
    // the server keeps playing (at most about two seconds). False when the
    // server is gone or took nothing for that long: the output is then dead
    // until it is closed and opened again. A raised abort ends the wait at
    // once, with what was taken so far (true: the output is still good).
    virtual bool write(const int16_t* samples, size_t frames) = 0;
    // Drops what is buffered, so stopping is heard at once.
    virtual void flush() = 0;
    virtual void close() = 0;
    virtual OutputStatus status() = 0;
};

using AudioOutputFactory = std::unique_ptr<AudioOutput> (*)();

// The sound server of this platform (PulseAudio, through its asynchronous API).
std::unique_ptr<AudioOutput> createSystemAudioOutput();

}  // namespace engine
