#include <pulse/pulseaudio.h>

#include <algorithm>

#include "engine/output/audio_output.h"

namespace engine {
namespace {

constexpr uint32_t kBufferMs = 1500;
// Each request for more sound from the server wakes libpulse's thread. Left to
// the server, a request comes after every 20 ms played: dozens of wake-ups a
// second for a station whose data comes about 4 times a second. Asking in steps
// of this size leaves the buffer as deep and the writes as they were.
constexpr uint32_t kRequestMs = 250;
constexpr pa_usec_t kOpenTimeout = 1000 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kWriteTimeout = 2000 * PA_USEC_PER_MSEC;
// How old the server's last timing report may be when status() answers from it.
// Between reports the play position is interpolated; an underrun (where it stops)
// asks for a fresh one at once.
constexpr pa_usec_t kTimingAge = 1000 * PA_USEC_PER_MSEC;

// PulseAudio through its asynchronous API. libpulse runs its own thread (the
// threaded main loop); every call from the engine's thread takes the loop's
// lock, and waits sleep on the loop's condition, woken by the callbacks below
// or by a timer of our own, so that a server that says nothing (stopped,
// frozen) cannot hold the engine longer than the timeout.
class PulseOutput : public AudioOutput {
  public:
    ~PulseOutput() override { close(); }

    bool open(const AudioFormat& format, int startMs, const AbortSignal& abort,
              std::string* error) override {
        close();
        abort_ = &abort;
        underruns_ = 0;
        timingAskedAt_ = 0;
        timingUnderruns_ = 0;
        const std::string why = connect(format, startMs);
        if (!why.empty()) {
            if (error != nullptr) {
                *error = why;
            }
            close();
            return false;
        }
        return true;
    }

    bool write(const int16_t* samples, size_t frames) override {
        if (loop_ == nullptr) {
            return false;
        }
        Locked locked(loop_);
        if (!playing()) {
            return false;
        }
        const auto room = [this] {
            const size_t bytes = pa_stream_writable_size(stream_);
            return bytes == static_cast<size_t>(-1) ? 0 : bytes - bytes % frameBytes_;
        };
        const auto* data = reinterpret_cast<const uint8_t*>(samples);
        size_t left = frames * frameBytes_;
        const pa_usec_t deadline = pa_rtclock_now() + kWriteTimeout;
        while (left > 0) {
            // The server asks for more as it plays, a quarter of a second at a
            // time: the write callback ends the wait, the state callbacks end it
            // when the server goes away, the deadline when the server is there but
            // says nothing, and the abort when the user no longer wants sound.
            const bool roomCame = waitUntil(deadline, [&] { return !playing() || room() > 0; });
            if (aborted()) {
                return true;
            }
            if (!roomCame || !playing()) {
                return false;
            }
            const size_t n = std::min(room(), left);
            if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return false;
            }
            data += n;
            left -= n;
        }
        return true;
    }

    void flush() override {
        if (loop_ == nullptr) {
            return;
        }
        Locked locked(loop_);
        // Nothing to wait for: what is written next reaches the server after the
        // flush anyway.
        if (playing()) {
            if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
        }
    }

    void close() override {
        if (loop_ == nullptr) {
            return;
        }
        {
            Locked locked(loop_);
            // Disconnecting sends its requests without waiting for replies, so a
            // frozen or vanished server cannot hold this up.
            if (abortEvent_ != nullptr) {
                pa_threaded_mainloop_get_api(loop_)->io_free(abortEvent_);
                abortEvent_ = nullptr;
            }
            if (stream_ != nullptr) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
                pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
                if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
                    pa_stream_disconnect(stream_);
                }
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
            if (context_ != nullptr) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
                context_ = nullptr;
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        abort_ = nullptr;
    }

    OutputStatus status() override {
        OutputStatus s;
        if (loop_ == nullptr) {
            return s;
        }
        Locked locked(loop_);
        s.connected = playing();
        s.underruns = underruns_;
        if (s.connected) {
            refreshTiming();
        }
        pa_usec_t latency = 0;
        int negative = 0;
        if (s.connected && pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative) {
            s.queuedMs = static_cast<double>(latency) / PA_USEC_PER_MSEC;
        }
        return s;
    }

  private:
    // The loop's lock for one scope.
    class Locked {
      public:
        explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Locked() { pa_threaded_mainloop_unlock(loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Brings up the loop, the context and the stream; empty on success, else why
    // not. What it leaves behind on failure is for close() to free.
    std::string connect(const AudioFormat& format, int startMs) {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, static_cast<uint32_t>(format.sampleRate),
                                          static_cast<uint8_t>(format.channels)};
        if (format.sampleRate <= 0 || format.channels <= 0 ||
            !pa_sample_spec_valid(&sampleFormat)) {
            return "unsupported sound format";
        }
        frameBytes_ = pa_frame_size(&sampleFormat);
        if (std::string why = startLoop(); !why.empty()) {
            return why;
        }
        Locked locked(loop_);
        const pa_usec_t deadline = pa_rtclock_now() + kOpenTimeout;
        if (std::string why = waitForServer(deadline); !why.empty()) {
            return why;
        }
        if (std::string why = openStream(sampleFormat, startMs); !why.empty()) {
            return why;
        }
        return waitForStream(deadline);
    }

    // Starts libpulse's thread with a context connecting to the session's server.
    std::string startLoop() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) {
            return "cannot start the sound thread";
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Project2");
        if (context_ == nullptr) {
            return "cannot create a sound server connection";
        }
        pa_context_set_state_callback(context_, &PulseOutput::onContextEvent, this);
        // Never spawn a server: the session owns it, and a missing one is a
        // failure the engine reports and retries.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return reason("no sound server");
        }
        // The abort's descriptor stays readable once raised: it wakes every wait
        // from then on, at no cost before.
        if (abort_->fd() >= 0) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            abortEvent_ =
                api->io_new(api, abort_->fd(), PA_IO_EVENT_INPUT, &PulseOutput::onAbort, this);
        }
        if (pa_threaded_mainloop_start(loop_) < 0) {
            return "cannot start the sound thread";
        }
        return {};
    }

    // Called with the loop locked: waits for the context to be ready.
    std::string waitForServer(pa_usec_t deadline) {
        waitUntil(deadline, [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        switch (pa_context_get_state(context_)) {
            case PA_CONTEXT_READY:
                return {};
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                return reason("no sound server");
            default:
                return "the sound server does not answer";
        }
    }

    // Called with the loop locked: asks the server for the playback stream.
    std::string openStream(const pa_sample_spec& sampleFormat, int startMs) {
        stream_ = pa_stream_new(context_, "radio", &sampleFormat, nullptr);
        if (stream_ == nullptr) {
            return reason("the sound server refused the stream");
        }
        pa_stream_set_state_callback(stream_, &PulseOutput::onStreamEvent, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::onWritable, this);
        pa_stream_set_latency_update_callback(stream_, &PulseOutput::onStreamEvent, this);
        pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, this);
        const pa_buffer_attr attr = bufferSizes(sampleFormat, startMs);
        // Interpolated timing lets status() answer from the server's last report
        // instead of asking it each time; the reports are asked for by status()
        // as they age (see refreshTiming), not ten times a second as the
        // automatic updates would.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            return reason("the sound server refused the stream");
        }
        return {};
    }

    static pa_buffer_attr bufferSizes(const pa_sample_spec& sampleFormat, int startMs) {
        const auto bytesPerMs = static_cast<uint32_t>(pa_bytes_per_second(&sampleFormat) / 1000);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // A deep buffer rides out the network's jitter; playback starts as soon
        // as the start amount is in, and the buffer fills further while it
        // plays. ADJUST_LATENCY makes the length that of the whole way to the
        // speaker: the server gives the sink's own buffer about half of what is
        // left of it after two request steps.
        attr.tlength = bytesPerMs * kBufferMs;
        attr.prebuf = bytesPerMs * std::min(static_cast<uint32_t>(std::max(startMs, 0)), kBufferMs);
        attr.minreq = bytesPerMs * kRequestMs;
        attr.fragsize = static_cast<uint32_t>(-1);
        return attr;
    }

    // Called with the loop locked. The stream is ready once the first timing
    // report is in too: until then status() could not tell how much is queued.
    std::string waitForStream(pa_usec_t deadline) {
        waitUntil(deadline, [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (playing()) {
            refreshTiming();
            waitUntil(deadline, [this] {
                return !playing() || pa_stream_get_timing_info(stream_) != nullptr;
            });
        }
        if (playing() && pa_stream_get_timing_info(stream_) != nullptr) {
            return {};
        }
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            return "the sound server does not answer";
        }
        return reason("the sound server refused the stream");
    }

    // Called with the loop locked: asks for a timing report when the last one is
    // old or an underrun came since it was asked for. The answer arrives on the
    // loop's thread; nothing waits for it.
    void refreshTiming() {
        const pa_usec_t now = pa_rtclock_now();
        if (now - timingAskedAt_ < kTimingAge && underruns_ == timingUnderruns_) {
            return;
        }
        if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) {
            pa_operation_unref(op);
            timingAskedAt_ = now;
            timingUnderruns_ = underruns_;
        }
    }

    // Called with the loop locked.
    bool playing() const {
        return context_ != nullptr && stream_ != nullptr &&
               pa_context_get_state(context_) == PA_CONTEXT_READY &&
               pa_stream_get_state(stream_) == PA_STREAM_READY;
    }

    // Sleeps with the loop locked until `done` holds or the monotonic clock
    // passes `deadline`; true when `done` holds. The timer only wakes us: the
    // loop's own wait has no timeout.
    template <typename Done>
    bool waitUntil(pa_usec_t deadline, Done done) {
        if (done()) {
            return true;
        }
        timedOut_ = false;
        pa_time_event* timer =
            pa_context_rttime_new(context_, deadline, &PulseOutput::onTimer, this);
        if (timer == nullptr) {
            return false;
        }
        while (!done() && !timedOut_ && !aborted()) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        return done();
    }

    bool aborted() const { return abort_ != nullptr && abort_->raised(); }

    std::string reason(const char* what) const {
        return std::string(what) + ": " + pa_strerror(pa_context_errno(context_));
    }

    static void onContextEvent(pa_context*, void* self) { wake(self); }
    static void onStreamEvent(pa_stream*, void* self) { wake(self); }
    static void onWritable(pa_stream*, size_t, void* self) { wake(self); }
    static void onUnderflow(pa_stream*, void* self) {
        ++static_cast<PulseOutput*>(self)->underruns_;
    }
    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        static_cast<PulseOutput*>(self)->timedOut_ = true;
        wake(self);
    }
    static void onAbort(pa_mainloop_api* api, pa_io_event* event, int, pa_io_event_flags_t,
                        void* self) {
        // The descriptor stays readable for good: once is enough.
        api->io_enable(event, PA_IO_EVENT_NULL);
        wake(self);
    }
    static void wake(void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    size_t frameBytes_ = 0;
    uint64_t underruns_ = 0;  // guarded by the loop's lock
    pa_usec_t timingAskedAt_ = 0;
    uint64_t timingUnderruns_ = 0;
    bool timedOut_ = false;  // guarded by the loop's lock
    const AbortSignal* abort_ = nullptr;
    pa_io_event* abortEvent_ = nullptr;  // wakes the waits once the abort is raised
};

}  // namespace

std::unique_ptr<AudioOutput> createSystemAudioOutput() {
    return std::make_unique<PulseOutput>();
}

}  // namespace engine
