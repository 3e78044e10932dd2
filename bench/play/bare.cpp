// The floor for the player: the same libraries with nothing around them. Opens
// the address, decodes, resamples to 16-bit stereo and writes to PulseAudio,
// which starts playing once 100 ms are in. No threads, no UI, no reconnects.
// No probing either: a stream whose first bytes do not give its format (an
// Icecast mount's burst starts mid-frame) takes it from the first decoded frame.
//   bare URL
#include <pulse/simple.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

int main(int argc, char** argv) {
    AVFormatContext* fmt = nullptr;
    if (argc != 2 || avformat_open_input(&fmt, argv[1], nullptr, nullptr) < 0) {
        return 1;
    }
    int si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (unsigned i = 0; si < 0 && i < fmt->nb_streams; ++i) {
        // Audio whose rate and channels the header did not give.
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            si = static_cast<int>(i);
        }
    }
    if (si < 0) {
        return 1;
    }
    const AVCodecParameters* par = fmt->streams[si]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        return 1;
    }
    SwrContext* swr = nullptr;
    pa_simple* pa = nullptr;
    // The output, once the rate and channels are known: before the first read when
    // the header gave them, else at the first decoded frame.
    auto openOutput = [&](int rate, AVChannelLayout* layout, int sampleFormat) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, rate, layout,
                            static_cast<AVSampleFormat>(sampleFormat), rate, 0, nullptr);
        swr_init(swr);
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
        const uint32_t perMs = pa_bytes_per_second(&sampleSpec) / 1000;
        pa_buffer_attr attr{static_cast<uint32_t>(-1), perMs * 1500, perMs * 100,
                            static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
        pa = pa_simple_new(nullptr, "bare", PA_STREAM_PLAYBACK, nullptr, "bare", &sampleSpec,
                           nullptr, &attr, nullptr);
        return pa != nullptr;
    };
    if (dec->sample_rate > 0 && !openOutput(dec->sample_rate, &dec->ch_layout, dec->sample_fmt)) {
        return 1;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int16_t> out;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == si && avcodec_send_packet(dec, pkt) >= 0) {
            while (avcodec_receive_frame(dec, frame) == 0) {
                if (pa == nullptr &&
                    !openOutput(frame->sample_rate, &frame->ch_layout, frame->format)) {
                    return 1;
                }
                out.resize(static_cast<size_t>(swr_get_out_samples(swr, frame->nb_samples)) * 2);
                uint8_t* o[] = {reinterpret_cast<uint8_t*>(out.data())};
                const int n = swr_convert(swr, o, static_cast<int>(out.size() / 2),
                                          const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
                if (n > 0 &&
                    pa_simple_write(pa, out.data(), static_cast<size_t>(n) * 4, nullptr) < 0) {
                    return 1;
                }
            }
        }
        av_packet_unref(pkt);
    }
    if (pa != nullptr) {
        pa_simple_free(pa);
    }
    return 0;
}
