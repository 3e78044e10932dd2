#include "engine/decoder/stream_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace engine {
namespace {

// What a station may declare of its sound: anything beyond is not a stream the
// radio plays, and never sizes what the engine allocates or computes.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;
constexpr int kMostChannels = 8;
// A decoded frame longer than this (in samples per channel) is not one a
// station's codec makes.
constexpr int kLongestFrame = 1 << 16;

bool playableSound(int rate, int channels) {
    return rate >= kLowestRate && rate <= kHighestRate && channels >= 1 &&
           channels <= kMostChannels;
}

// Small reads: the demuxer gets a station's packet as soon as it has arrived.
constexpr int kIoBufferSize = 4096;
constexpr int kProbeBytes = 32 * 1024;

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

FailureKind openFailure(int averror, bool deadlinePassed) {
    if (deadlinePassed) {
        return FailureKind::Stalled;
    }
    switch (averror) {
        case AVERROR(ECONNREFUSED):
            return FailureKind::Refused;
        case AVERROR(EHOSTUNREACH):
        case AVERROR(ENETUNREACH):
        case AVERROR(ENETDOWN):
            return FailureKind::NoNetwork;
        case AVERROR(ETIMEDOUT):
            return FailureKind::Stalled;
        case AVERROR_EOF:
        case AVERROR(ECONNRESET):
        case AVERROR(EPIPE):
        case AVERROR(EIO):
            return FailureKind::Dropped;
        default:
            return FailureKind::NotAStream;
    }
}

// A title longer than this (in bytes) is cut: a comment may be as long as a
// page of the stream.
constexpr size_t kLongestTitle = 512;

// "ARTIST - TITLE", TITLE alone, or empty, from a stream's or a file's
// metadata (Vorbis comments are matched whatever their case).
std::string titleFrom(const AVDictionary* metadata) {
    const AVDictionaryEntry* title = av_dict_get(metadata, "title", nullptr, 0);
    if (title == nullptr || title->value[0] == '\0') {
        return {};
    }
    const AVDictionaryEntry* artist = av_dict_get(metadata, "artist", nullptr, 0);
    std::string t = artist == nullptr || artist->value[0] == '\0'
                        ? std::string(title->value)
                        : std::string(artist->value) + " - " + title->value;
    if (t.size() > kLongestTitle) {
        size_t end = kLongestTitle;
        // Cut before a character, never inside one.
        while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) {
            --end;
        }
        t.resize(end);
    }
    return t;
}

// The title in a FLAC header ("fLaC", then metadata blocks, the last one
// marked), as FFmpeg's FLAC demuxer reads it.
std::string flacLinkTitle(const std::string& header) {
    struct Source {
        const std::string& bytes;
        size_t at = 0;
    } source{header};
    const auto read = [](void* opaque, uint8_t* buffer, int size) -> int {
        auto* from = static_cast<Source*>(opaque);
        const size_t n = std::min(static_cast<size_t>(size), from->bytes.size() - from->at);
        if (n == 0) {
            return AVERROR_EOF;
        }
        std::memcpy(buffer, from->bytes.data() + from->at, n);
        from->at += n;
        return static_cast<int>(n);
    };
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    std::unique_ptr<AVIOContext, IoCloser> io(
        avio_alloc_context(buffer, kIoBufferSize, 0, &source, read, nullptr, nullptr));
    if (!io) {
        av_free(buffer);
        return {};
    }
    io->seekable = 0;
    AVFormatContext* f = avformat_alloc_context();
    if (f == nullptr) {
        return {};
    }
    f->pb = io.get();
    f->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&f, nullptr, av_find_input_format("flac"), nullptr) < 0) {
        return {};  // FFmpeg has freed the context
    }
    const std::unique_ptr<AVFormatContext, FormatCloser> opened(f);
    return titleFrom(opened->metadata);
}

// The input a resampler was made for.
struct InputFormat {
    int rate = 0;
    int format = -1;
    AVChannelLayout layout{};
};

}  // namespace

struct StreamDecoder::State {
    // FFmpeg polls this during every blocking call of an address it opens itself.
    Deadline deadline;
    bool deadlineFired = false;
    static int interrupt(void* opaque) {
        auto* s = static_cast<State*>(opaque);
        if (s->deadline.aborted()) {
            return 1;
        }
        if (s->deadline.passed()) {
            s->deadlineFired = true;
            return 1;
        }
        return 0;
    }
    int stallMs = 3000;

    Reader reader;
    bool readerFailed = false;
    static int readPacket(void* opaque, uint8_t* buffer, int size) {
        auto* s = static_cast<State*>(opaque);
        const int n = s->reader(buffer, size);
        if (n > 0) {
            return n;
        }
        s->readerFailed = n < 0;
        return n == 0 ? AVERROR_EOF : AVERROR(EIO);
    }

    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    int streamIndex = -1;
    bool draining = false;
    std::unique_ptr<SwrContext, SwrCloser> swr;
    InputFormat swrIn;
    std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};
    std::string title;
    uint64_t titleSerial = 0;
    std::string flacLink;  // a chained Ogg FLAC link's header, until its comments come

    ~State() { av_channel_layout_uninit(&swrIn.layout); }

    bool openStream(AVFormatContext* f, const char* url, const AVInputFormat* format,
                    FailureKind* failure);
    bool openCodec(FailureKind* failure);
    bool resample(const AVFrame* frame, std::vector<int16_t>* pcm);
    std::string currentTitle() const;
    void showTitle(std::string t);
    void takeFirstTitle();
    void takeTitleUpdate(const AVPacket& p);
};

// The sound stream's own comments come first: a chained Ogg stream's links
// change those.
std::string StreamDecoder::State::currentTitle() const {
    if (!format) {
        return {};
    }
    if (streamIndex >= 0) {
        std::string t = titleFrom(format->streams[streamIndex]->metadata);
        if (!t.empty()) {
            return t;
        }
    }
    return titleFrom(format->metadata);
}

void StreamDecoder::State::showTitle(std::string t) {
    if (t != title) {
        title = std::move(t);
        ++titleSerial;
    }
}

// What the header says is the title at the start, not a change of it.
void StreamDecoder::State::takeFirstTitle() {
    title = currentTitle();
    titleSerial = 0;
    AVStream* sound = format->streams[streamIndex];
    format->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
    sound->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    av_dict_free(&sound->metadata);
}

// A chained Ogg stream's new link brings comments of its own. The demuxer
// marks Vorbis and Opus comments it has read anew: the stream's metadata is
// read then, and let go, since Opus comments are added to those there were.
// FLAC's come as packets, a link's first two (see flacLinkTitle).
void StreamDecoder::State::takeTitleUpdate(const AVPacket& p) {
    AVStream* sound = format->streams[streamIndex];
    const bool updated = (format->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) != 0 ||
                         (sound->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) != 0;
    format->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
    sound->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    if (updated) {
        showTitle(currentTitle());
        av_dict_free(&sound->metadata);
    }
    if (sound->codecpar->codec_id != AV_CODEC_ID_FLAC || p.data == nullptr) {
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(p.data),
                                 static_cast<size_t>(p.size));
    // A link begins with its mapping packet: "\x7FFLAC", the mapping's
    // version and header count, then "fLaC" and the stream's information.
    if (bytes.size() > 9 && bytes.starts_with("\x7F"
                                              "FLAC")) {
        flacLink.assign(bytes.substr(9));
        return;
    }
    // Its comments follow at once, as a metadata block of type 4.
    if (!flacLink.empty() && !bytes.empty() && (bytes[0] & 0x7F) == 4) {
        flacLink.append(bytes);
        flacLink[flacLink.size() - bytes.size()] |= '\x80';  // the last block read
        showTitle(flacLinkTitle(flacLink));
    }
    flacLink.clear();
}

StreamDecoder::StreamDecoder() : state_(std::make_unique<State>()) {
    // The player's display says what went wrong; the libraries' own chatter would
    // only fill the terminal.
    av_log_set_level(AV_LOG_QUIET);
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::close() {
    state_->codec.reset();
    state_->format.reset();
    state_->io.reset();
    state_->streamIndex = -1;
    state_->draining = false;
    state_->readerFailed = false;
    state_->title.clear();
    state_->titleSerial = 0;
    state_->flacLink.clear();
}

bool StreamDecoder::State::openStream(AVFormatContext* f, const char* url,
                                      const AVInputFormat* known, FailureKind* failure) {
    f->interrupt_callback = {&State::interrupt, this};
    f->probesize = kProbeBytes;
    deadlineFired = false;
    const int rc = avformat_open_input(&f, url, known, nullptr);
    if (rc < 0) {  // FFmpeg has freed the context
        *failure = readerFailed ? FailureKind::Dropped : openFailure(rc, deadlineFired);
        return false;
    }
    format.reset(f);
    return openCodec(failure);
}

bool StreamDecoder::State::openCodec(FailureKind* failure) {
    streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A known codec plays without a first look at the packets: its decoder takes
    // the rate and the channels from each frame. FFmpeg's look would read up to
    // kProbeBytes first, two seconds of a 128 kb/s MP3 station sent as it plays.
    // (FFmpeg's choice of stream passes over sound whose rate is not yet known.)
    for (unsigned i = 0; streamIndex < 0 && i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
            streamIndex = static_cast<int>(i);
        }
    }
    if (streamIndex < 0) {
        // The header did not say enough; look at the first packets.
        if (avformat_find_stream_info(format.get(), nullptr) < 0) {
            *failure = readerFailed
                           ? FailureKind::Dropped
                           : (deadlineFired ? FailureKind::Stalled : FailureKind::NotAStream);
            return false;
        }
        streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (streamIndex < 0) {
        *failure = FailureKind::NotAStream;
        return false;
    }
    const AVCodecParameters* par = format->streams[streamIndex]->codecpar;
    // What the header declares, where it declares it, is held to the bounds
    // before anything is made for it.
    if ((par->sample_rate != 0 || par->ch_layout.nb_channels != 0) &&
        !playableSound(par->sample_rate, par->ch_layout.nb_channels)) {
        *failure = FailureKind::NotAStream;
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    codec.reset(avcodec_alloc_context3(decoder));
    if (decoder == nullptr || !codec || avcodec_parameters_to_context(codec.get(), par) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        *failure = FailureKind::NotAStream;
        return false;
    }
    // Only the sound is wanted: other streams' packets are not even parsed.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != streamIndex) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    takeFirstTitle();
    return true;
}

bool StreamDecoder::openBytes(Reader read, const char* format, const Deadline& deadline,
                              FailureKind* failure) {
    close();
    state_->reader = std::move(read);
    state_->deadline = deadline;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    state_->io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, state_.get(), &State::readPacket,
                                        nullptr, nullptr));
    if (!state_->io) {
        av_free(buffer);
        *failure = FailureKind::Dropped;
        return false;
    }
    state_->io->seekable = 0;
    AVFormatContext* f = avformat_alloc_context();
    f->pb = state_->io.get();
    f->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A known format is not probed for: probing asks every demuxer FFmpeg has.
    if (!state_->openStream(f, nullptr, format != nullptr ? av_find_input_format(format) : nullptr,
                            failure)) {
        return false;
    }
    // Once open, the reader watches for stalls itself: only an abort interrupts.
    state_->deadline.at = Clock::time_point::max();
    return true;
}

bool StreamDecoder::openUrl(const std::string& url, const Deadline& deadline, int stallMs,
                            FailureKind* failure) {
    close();
    state_->deadline = deadline;
    state_->stallMs = stallMs;
    return state_->openStream(avformat_alloc_context(), url.c_str(), nullptr, failure);
}

std::string StreamDecoder::title() const {
    return state_->title;
}

uint64_t StreamDecoder::titleSerial() const {
    return state_->titleSerial;
}

bool StreamDecoder::State::resample(const AVFrame* f, std::vector<int16_t>* pcm) {
    if (!playableSound(f->sample_rate, f->ch_layout.nb_channels) || f->nb_samples < 0 ||
        f->nb_samples > kLongestFrame) {
        return false;
    }
    const bool same = swr && f->sample_rate == swrIn.rate && f->format == swrIn.format &&
                      av_channel_layout_compare(&f->ch_layout, &swrIn.layout) == 0;
    if (!same) {
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, f->ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&in, &f->ch_layout);
        }
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* s = nullptr;
        const int rc =
            swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_S16, kOutputFormat.sampleRate, &in,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc < 0 || swr_init(s) < 0) {
            swr_free(&s);
            swr.reset();
            return false;
        }
        swr.reset(s);
        swrIn.rate = f->sample_rate;
        swrIn.format = f->format;
        av_channel_layout_uninit(&swrIn.layout);
        av_channel_layout_copy(&swrIn.layout, &f->ch_layout);
    }
    const int capacity = swr_get_out_samples(swr.get(), f->nb_samples);
    if (capacity <= 0) {
        return true;
    }
    const size_t start = pcm->size();
    pcm->resize(start + static_cast<size_t>(capacity) * kOutputFormat.channels);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(pcm->data() + start)};
    const int n = swr_convert(swr.get(), out, capacity,
                              const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    pcm->resize(start + static_cast<size_t>(n > 0 ? n : 0) * kOutputFormat.channels);
    return n >= 0;
}

StreamDecoder::Next StreamDecoder::next(std::vector<int16_t>* pcm, FailureKind* failure) {
    State& s = *state_;
    if (!s.format || !s.codec) {
        *failure = FailureKind::Dropped;
        return Next::Failed;
    }
    const size_t before = pcm->size();
    for (;;) {
        if (s.deadline.aborted()) {
            *failure = FailureKind::Dropped;
            return Next::Failed;
        }
        // What the decoder has ready comes first.
        while (avcodec_receive_frame(s.codec.get(), s.frame.get()) == 0) {
            const bool ok = s.resample(s.frame.get(), pcm);
            av_frame_unref(s.frame.get());
            if (!ok) {
                *failure = FailureKind::NotAStream;
                return Next::Failed;
            }
        }
        if (pcm->size() > before) {
            return Next::Sound;
        }
        if (s.draining) {
            return Next::End;
        }
        if (!s.io) {  // an address FFmpeg reads itself: each read gets the stall deadline
            s.deadline.at = Clock::now() + std::chrono::milliseconds(s.stallMs);
            s.deadlineFired = false;
        }
        const int rc = av_read_frame(s.format.get(), s.packet.get());
        if (rc < 0) {
            if (rc == AVERROR_EOF && !s.readerFailed && s.io) {
                // The end of this stream: what the decoder holds still plays.
                s.draining = true;
                avcodec_send_packet(s.codec.get(), nullptr);
                continue;
            }
            *failure = s.deadlineFired ? FailureKind::Stalled : FailureKind::Dropped;
            return Next::Failed;
        }
        if (s.packet->stream_index == s.streamIndex) {
            s.takeTitleUpdate(*s.packet);
            // A damaged packet costs its own sound, not the stream.
            avcodec_send_packet(s.codec.get(), s.packet.get());
        }
        av_packet_unref(s.packet.get());
    }
}

bool StreamDecoder::available(std::string* missing) {
    std::string absent;
    bool tcp = false;
    void* it = nullptr;
    while (const char* name = avio_enum_protocols(&it, 0)) {
        tcp = tcp || std::strcmp(name, "mmst") == 0;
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
