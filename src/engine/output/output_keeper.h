#pragma once

#include <chrono>
#include <future>
#include <string>

#include "engine/output/audio_output.h"

namespace engine {

// Keeps the sound output for one Listen: opens it in the background at the
// start (off the path to the first sound), notices when its server is lost,
// and opens it again at most every `retryMs` while sound wants to go out.
// Everything is called on the engine's thread.
class OutputKeeper {
  public:
    // `abort` ends the output's waits (opening, room in the server's buffer).
    OutputKeeper(AudioOutput& output, AudioFormat format, int startMs, int retryMs,
                 const AbortSignal& abort);
    // Waits for an opening under way, then drops what is queued and closes.
    ~OutputKeeper();
    OutputKeeper(const OutputKeeper&) = delete;
    OutputKeeper& operator=(const OutputKeeper&) = delete;

    // Starts opening on a thread of its own.
    void openInBackground();
    // Whether the output is open for sound, opening it (again) when it is not
    // and the time has come. `freshlyOpen` says it has just been opened: what
    // was known of the old stream's state no longer holds.
    bool ensure(bool* freshlyOpen);
    // Reads the open output's state; false when its server has gone (the output
    // is closed then, and looked for again by ensure()).
    bool refresh();
    // Reads the state only if the output is open and not being opened; false
    // when that read found the server gone.
    bool watch();
    // Writes interleaved frames; false when the server is gone (closed then).
    bool write(const int16_t* samples, size_t frames);
    // The server went away: closes the output, to be opened again later.
    void lose();

    bool isOpen() const { return open_; }
    const OutputStatus& status() const { return status_; }
    // Why the last opening failed, in a few words.
    const std::string& error() const { return error_; }

  private:
    using Clock = std::chrono::steady_clock;

    AudioOutput& output_;
    const AudioFormat format_;
    const int startMs_;
    const int retryMs_;
    const AbortSignal& abort_;
    std::future<bool> opening_;
    std::string openingError_;  // written by the opening thread until it is joined
    bool open_ = false;
    std::string error_;
    Clock::time_point nextTry_;
    OutputStatus status_;
};

}  // namespace engine
