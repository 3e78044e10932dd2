#include <pulse/error.h>
#include <pulse/simple.h>

#include "engine/output/audio_output.h"

namespace engine {
namespace {

// PulseAudio through its simple API: the pipeline thread is the only caller, so
// a blocking write that waits for room in the server's buffer is what we want.
class PulseOutput : public AudioOutput {
  public:
    ~PulseOutput() override { close(); }

    bool open(const AudioFormat& format, int startMs, std::string* error) override {
        close();
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, static_cast<uint32_t>(format.sampleRate),
                                  static_cast<uint8_t>(format.channels)};
        const uint32_t bytesPerMs = pa_bytes_per_second(&sampleSpec) / 1000;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // A deep buffer rides out the network's jitter; playback starts as soon as
        // the start amount is in, and the buffer fills further while it plays.
        attr.tlength = bytesPerMs * kBufferMs;
        attr.prebuf = bytesPerMs * static_cast<uint32_t>(startMs);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        int err = 0;
        pa_ = pa_simple_new(nullptr, "Project2", PA_STREAM_PLAYBACK, nullptr, "radio", &sampleSpec,
                            nullptr, &attr, &err);
        if (pa_ == nullptr && error != nullptr) {
            *error = pa_strerror(err);
        }
        format_ = format;
        return pa_ != nullptr;
    }

    bool write(const int16_t* samples, size_t frames) override {
        if (pa_ == nullptr) {
            return false;
        }
        int err = 0;
        const size_t bytes = frames * static_cast<size_t>(format_.channels) * sizeof(int16_t);
        return pa_simple_write(pa_, samples, bytes, &err) == 0;
    }

    void flush() override {
        if (pa_ != nullptr) {
            int err = 0;
            pa_simple_flush(pa_, &err);
        }
    }

    void close() override {
        if (pa_ != nullptr) {
            pa_simple_free(pa_);
            pa_ = nullptr;
        }
    }

  private:
    static constexpr uint32_t kBufferMs = 1500;
    pa_simple* pa_ = nullptr;
    AudioFormat format_;
};

}  // namespace

std::unique_ptr<AudioOutput> createSystemAudioOutput() {
    return std::make_unique<PulseOutput>();
}

}  // namespace engine
