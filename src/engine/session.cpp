#include "engine/session.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/buffer/playback_reserve.h"
#include "engine/connector/station_address.h"
#include "engine/decoder/time_stretch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg polls this during every blocking network call: it makes opening and
// reading cancellable at once and gives each call a deadline (the watchdog).
struct Watchdog {
    const std::atomic<bool>* abort = nullptr;
    Clock::time_point deadline;
    bool fired = false;

    void arm(int ms) {
        deadline = Clock::now() + std::chrono::milliseconds(ms);
        fired = false;
    }
    static int callback(void* opaque) {
        auto* w = static_cast<Watchdog*>(opaque);
        if (w->abort->load(std::memory_order_relaxed)) {
            return 1;
        }
        if (Clock::now() > w->deadline) {
            w->fired = true;
            return 1;
        }
        return 0;
    }
};

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using SwrPtr = std::unique_ptr<SwrContext, SwrCloser>;

// Every stream is played as 16-bit stereo at the rate most stations send (others
// are resampled), so the sound output can be opened before the stream's header
// has arrived.
constexpr AudioFormat kOutputFormat{44100, 2};
constexpr int kOutputChannels = kOutputFormat.channels;
// The output ran dry for this long: not a packet that came late, which the reserve
// is rebuilt from while playing, but a station that cannot keep up.
constexpr double kStarvedMs = 200;

// The host part of a network address, resolved here so that an unknown host is
// told apart from a station that is merely down.
bool hostResolves(const std::string& url) {
    char proto[16], host[256], path[8];
    int port = 0;
    av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path,
                 url.c_str());
    if (host[0] == '\0') {
        return true;  // not a network address
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (res != nullptr) {
        freeaddrinfo(res);
    }
    return rc == 0;
}

struct Attempt {
    FailureKind failure = FailureKind::Dropped;
    bool played = false;
};

class Player {
  public:
    Player(const std::string& url, const std::atomic<bool>& abort, const PipelineControls& controls,
           AudioOutput& output, PipelineEvents& events, const PipelineTiming& timing)
        : url_(url),
          abort_(abort),
          controls_(controls),
          output_(output),
          events_(events),
          timing_(timing) {
        watchdog_.abort = &abort;
    }

    ~Player() {
        if (opening_.valid()) {
            outputOpen_ = opening_.get();
        }
        if (outputOpen_) {
            output_.flush();
            output_.close();
        }
    }

    void run() {
        int attempt = 0;
        bool everPlayed = false;
        events_.state(PlayState::Connecting, {});
        // The sound server is reached while the station is: off the path to the
        // first sound, and a stream that exists before its first data starts
        // playing that data at once (one that is created together with its data
        // waits for the server's next round of mixing).
        opening_ = std::async(std::launch::async, [this] {
            return output_.open(kOutputFormat, timing_.startMs, &outputError_);
        });
        while (!aborted()) {
            const Attempt a = playOnce();
            if (aborted() || outputFailed_) {
                return;
            }
            everPlayed = everPlayed || a.played;
            const bool hopeless = a.failure == FailureKind::UnknownHost ||
                                  a.failure == FailureKind::Unreachable ||
                                  a.failure == FailureKind::NotAStream;
            if (!everPlayed && hopeless) {
                // Nothing to come back to: say why and wait for the user.
                events_.state(PlayState::Error, failureReason(a.failure));
                return;
            }
            attempt = a.played ? 0 : attempt + 1;
            const int delay = reconnectDelayMs(attempt);
            events_.state(PlayState::Reconnecting, std::to_string((delay + 999) / 1000));
            if (!sleepUnlessAborted(delay)) {
                return;
            }
            events_.state(PlayState::Reconnecting, {});
        }
    }

  private:
    bool aborted() const { return abort_.load(std::memory_order_relaxed); }

    bool sleepUnlessAborted(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (aborted()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !aborted();
    }

    FormatPtr open(FailureKind* failure) {
        const auto candidates = streamCandidates(url_);
        bool stalled = false;
        bool hostChecked = false;
        FailureKind first = FailureKind::Dropped;
        for (size_t i = 0; i < candidates.size() && !aborted(); ++i) {
            // Once a form has played, the station speaks it: reconnects use it alone.
            if (played_ >= 0 && static_cast<size_t>(played_) != i) {
                continue;
            }
            AVFormatContext* fmt = avformat_alloc_context();
            fmt->interrupt_callback = {&Watchdog::callback, &watchdog_};
            watchdog_.arm(candidates[i].openTimeoutMs);
            const int rc = avformat_open_input(&fmt, candidates[i].url.c_str(), nullptr, nullptr);
            if (rc >= 0) {
                opened_ = static_cast<int>(i);
                return FormatPtr(fmt);
            }
            const FailureKind kind = classifyFailure(rc, watchdog_.fired);
            // An unknown host is told apart from a station that is down once the
            // address has failed, not before every opening: that would look the
            // name up twice on the way to the first sound.
            if (!hostChecked && !aborted()) {
                hostChecked = true;
                if (!hostResolves(candidates[i].url)) {
                    *failure = FailureKind::UnknownHost;
                    return nullptr;
                }
            }
            stalled = stalled || kind == FailureKind::Stalled;
            if (i == 0 || played_ >= 0) {
                first = kind;
            }
        }
        *failure = stalled ? FailureKind::Stalled : first;
        return nullptr;
    }

    Attempt playOnce() {
        Attempt result;
        FormatPtr fmt = open(&result.failure);
        if (!fmt) {
            return result;
        }
        playing_ = false;
        bufferedSinceStart_ = 0;
        stretch_.reset();
        holding_ = false;
        held_.clear();
        events_.state(PlayState::Buffering, {});
        events_.buffering(0);
        const AVCodecParameters* par = nullptr;
        int streamIndex = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex < 0 || fmt->streams[streamIndex]->codecpar->sample_rate <= 0) {
            // The header did not say enough; look at the first packets.
            watchdog_.arm(timing_.stallMs);
            if (avformat_find_stream_info(fmt.get(), nullptr) < 0) {
                result.failure = classifyFailure(AVERROR_INVALIDDATA, watchdog_.fired);
                return result;
            }
            streamIndex = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        }
        if (streamIndex < 0) {
            result.failure = FailureKind::NotAStream;
            return result;
        }
        par = fmt->streams[streamIndex]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        CodecPtr dec(avcodec_alloc_context3(codec));
        if (codec == nullptr || !dec || avcodec_parameters_to_context(dec.get(), par) < 0 ||
            avcodec_open2(dec.get(), codec, nullptr) < 0) {
            result.failure = FailureKind::NotAStream;
            return result;
        }
        if (const AVDictionaryEntry* t = av_dict_get(fmt->metadata, "title", nullptr, 0)) {
            events_.title(t->value);
        }

        std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
        SwrPtr swr;
        AudioFormat swrIn;
        int64_t framesThisConnection = 0;
        while (!aborted()) {
            watchdog_.arm(timing_.stallMs);
            const int rc = av_read_frame(fmt.get(), pkt.get());
            if (rc < 0) {
                result.failure = watchdog_.fired ? FailureKind::Stalled : FailureKind::Dropped;
                break;
            }
            if (pkt->stream_index != streamIndex || avcodec_send_packet(dec.get(), pkt.get()) < 0) {
                av_packet_unref(pkt.get());
                continue;
            }
            av_packet_unref(pkt.get());
            while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
                const AudioFormat in{frame->sample_rate, frame->ch_layout.nb_channels};
                if (!swr || !(in == swrIn)) {
                    swr = makeResampler(frame.get());
                    swrIn = in;
                }
                if (!swr || !play(swr.get(), frame.get(), &framesThisConnection)) {
                    av_frame_unref(frame.get());
                    result.failure = FailureKind::Dropped;
                    return result;
                }
                if (framesThisConnection > 0 && !result.played) {
                    result.played = true;
                    played_ = opened_;
                }
                av_frame_unref(frame.get());
            }
        }
        return result;
    }

    SwrPtr makeResampler(const AVFrame* frame) {
        SwrContext* s = nullptr;
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&in, &frame->ch_layout);
        }
        const int rc = swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_S16, kOutputFormat.sampleRate,
                                           &in, static_cast<AVSampleFormat>(frame->format),
                                           frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc < 0 || swr_init(s) < 0) {
            swr_free(&s);
            return nullptr;
        }
        return SwrPtr(s);
    }

    // Converts one decoded frame and hands it to the output; false when the
    // output cannot take it.
    bool play(SwrContext* swr, const AVFrame* frame, int64_t* framesThisConnection) {
        if (opening_.valid()) {
            outputOpen_ = opening_.get();
            if (!outputOpen_) {
                outputFailed_ = true;
                events_.state(PlayState::Error, "无法输出声音");
                return false;
            }
        }
        const int rate = kOutputFormat.sampleRate;
        const int capacity = swr_get_out_samples(swr, frame->nb_samples);
        samples_.resize(static_cast<size_t>(capacity) * kOutputChannels);
        uint8_t* outPlanes[] = {reinterpret_cast<uint8_t*>(samples_.data())};
        const int n =
            swr_convert(swr, outPlanes, capacity, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        if (n <= 0) {
            return n == 0;
        }
        // Playback starts on the first sound decoded. A station's data arrives in
        // bursts of a few hundred milliseconds that are now and then late; while
        // the reserve against that is short, the sound is played slower (at the
        // same pitch) to build it, instead of waiting for it before the first sound.
        const double now =
            std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        stretched_.clear();
        stretch_.process(samples_.data(), static_cast<size_t>(n), reserve_.tempoAt(now),
                         &stretched_);
        const size_t frames = stretched_.size() / kOutputChannels;
        if (frames == 0) {
            return true;
        }
        applyVolume(frames);
        if (playing_ && reserve_.dryForMs(now) > kStarvedMs) {
            // The output ran out: the station sends slower than it plays. Gather
            // more before playing on, and say so.
            playing_ = false;
            holding_ = true;
            bufferedSinceStart_ = 0;
            events_.state(PlayState::Buffering, {});
            events_.buffering(0);
        }
        const bool held = holding_;
        if (held) {
            held_.insert(held_.end(), stretched_.begin(), stretched_.end());
            const auto heldFrames = static_cast<int64_t>(held_.size() / kOutputChannels);
            if (heldFrames < static_cast<int64_t>(timing_.rebufferMs) * rate / 1000) {
                reportProgress(static_cast<int64_t>(frames), rate, timing_.rebufferMs);
                return true;
            }
        }
        const std::vector<int16_t>& out = held ? held_ : stretched_;
        const size_t count = out.size() / kOutputChannels;
        if (!output_.write(out.data(), count)) {
            return false;
        }
        reserve_.wrote(now, static_cast<double>(count) * 1000.0 / rate);
        holding_ = false;
        held_.clear();
        *framesThisConnection += static_cast<int64_t>(frames);
        reportProgress(static_cast<int64_t>(frames), rate,
                       held ? timing_.rebufferMs : timing_.startMs);
        return true;
    }

    void applyVolume(size_t frames) {
        const int volume = controls_.muted.load() ? 0 : controls_.volume.load();
        if (volume >= 100) {
            return;
        }
        // Loudness follows the square of the setting, as volume knobs do.
        const float gain = static_cast<float>(volume * volume) / 10000.0f;
        for (size_t i = 0; i < frames * kOutputChannels; ++i) {
            stretched_[i] = static_cast<int16_t>(std::lrintf(stretched_[i] * gain));
        }
    }

    // Counts sound towards `startMs` while not playing yet, and reports it.
    void reportProgress(int64_t frames, int rate, int startMs) {
        const int64_t startFrames = static_cast<int64_t>(startMs) * rate / 1000;
        const int64_t before = bufferedSinceStart_;
        bufferedSinceStart_ += frames;
        if (!playing_) {
            if (bufferedSinceStart_ >= startFrames) {
                playing_ = true;
                events_.buffering(100);
                events_.state(PlayState::Playing, {});
            } else {
                events_.buffering(static_cast<int>(bufferedSinceStart_ * 100 / startFrames));
            }
        }
        totalFrames_ += frames;
        const int64_t stepFrames = static_cast<int64_t>(timing_.positionMs) * rate / 1000;
        if (before == 0 || totalFrames_ / stepFrames != (totalFrames_ - frames) / stepFrames) {
            events_.position(totalFrames_ * 1000 / rate);
        }
    }

    const std::string url_;
    const std::atomic<bool>& abort_;
    const PipelineControls& controls_;
    AudioOutput& output_;
    PipelineEvents& events_;
    const PipelineTiming timing_;
    Watchdog watchdog_;
    std::future<bool> opening_;
    std::string outputError_;
    bool outputOpen_ = false;
    bool outputFailed_ = false;
    int opened_ = -1;  // the form of the address that opened last
    int played_ = -1;  // the form that has played in this session, if any
    std::vector<int16_t> samples_;
    std::vector<int16_t> stretched_;
    TimeStretch stretch_{kOutputFormat.sampleRate, kOutputFormat.channels};
    PlaybackReserve reserve_;
    bool playing_ = false;
    bool holding_ = false;  // gathering sound after the output ran dry
    std::vector<int16_t> held_;
    int64_t bufferedSinceStart_ = 0;
    int64_t totalFrames_ = 0;
};

}  // namespace

void runPipeline(const std::string& url, const std::atomic<bool>& abort,
                 const PipelineControls& controls, AudioOutput& output, PipelineEvents& events,
                 const PipelineTiming& timing) {
    // The player's display says what went wrong; the libraries' own chatter would
    // only fill the terminal.
    av_log_set_level(AV_LOG_QUIET);
    Player(url, abort, controls, output, events, timing).run();
}

bool pipelineAvailable(std::string* missing) {
    std::string absent;
    bool http = false;
    bool tcp = false;
    void* it = nullptr;
    while (const char* name = avio_enum_protocols(&it, 0)) {
        http = http || std::string(name) == "mmsh";
        tcp = tcp || std::string(name) == "mmst";
    }
    if (!http) {
        absent += " mmsh";
    }
    if (!tcp) {
        absent += " mmst";
    }
    if (av_find_input_format("asf") == nullptr) {
        absent += " asf";
    }
    if (avcodec_find_decoder(AV_CODEC_ID_WMAV2) == nullptr) {
        absent += " wmav2";
    }
    if (missing != nullptr) {
        *missing = absent;
    }
    return absent.empty();
}

}  // namespace engine
