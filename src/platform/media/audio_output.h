#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::media {

// Interleaved signed 16-bit PCM, the one format the pipeline hands to an output.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

// Where decoded sound goes. Calls come from the pipeline (the opening possibly from
// a thread of its own, finished before any other call) and never overlap; every
// call may block for at most about one buffer, never on the network.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Starts playing once `startMs` of sound has been written.
    virtual bool open(const AudioFormat& format, int startMs, std::string* error) = 0;
    // Returns false when the sound server is gone.
    virtual bool write(const int16_t* samples, size_t frames) = 0;
    // Drops what is buffered, so stopping is heard at once.
    virtual void flush() = 0;
    virtual void close() = 0;
};

using AudioOutputFactory = std::unique_ptr<AudioOutput> (*)();

// The sound server of this platform (PulseAudio).
std::unique_ptr<AudioOutput> createSystemAudioOutput();

}  // namespace platform::media
