#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "engine/output/audio_output.h"

// A sound output for the engine's tests: takes sound as a server would, and can be
// told that there is no server (open and write fail) or that it ran dry.
class FakeOutput : public engine::AudioOutput {
  public:
    std::atomic<bool> serverUp{true};
    std::atomic<int> opens{0};
    std::atomic<long long> framesWritten{0};
    std::atomic<int> writes{0};
    std::atomic<unsigned long long> underruns{0};
    std::atomic<int> queuedMs{300};

    bool open(const engine::AudioFormat&, int, const engine::AbortSignal&,
              std::string* error) override {
        ++opens;
        open_ = serverUp.load();
        if (!open_ && error != nullptr) {
            *error = "Connection refused";
        }
        if (open_) {
            underruns = 0;
        }
        return open_;
    }
    bool write(const int16_t*, size_t frames) override {
        if (!open_ || !serverUp) {
            return false;
        }
        framesWritten += static_cast<long long>(frames);
        ++writes;
        return true;
    }
    void flush() override {}
    void close() override { open_ = false; }
    engine::OutputStatus status() override {
        return {open_ && serverUp.load(), underruns.load(), open_ ? queuedMs.load() : 0.0};
    }

  private:
    std::atomic<bool> open_{false};
};
