#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/output/audio_output.h"

namespace engine {

// Every stream is played as 16-bit stereo at the rate most stations send (others
// are resampled), so that the sound output can be opened before the stream's
// header has arrived and kept across streams.
inline constexpr AudioFormat kOutputFormat{44100, 2};

// Demuxes, decodes and resamples one stream. The bytes come either from the
// engine's own reader (a segment of an HTTP station) or from an address FFmpeg
// reaches by itself (MMS over TCP). The resampler is kept from one stream to the
// next while the format stays the same, so that a new header loses no sound.
class StreamDecoder {
  public:
    // Reads up to `size` bytes of the stream: more than 0 is bytes read, 0 the
    // end of the stream, less than 0 a failure.
    using Reader = std::function<int(uint8_t* buffer, int size)>;
    enum class Next { Sound, End, Failed };

    StreamDecoder();
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Opens a stream of bytes in the named format ("asf"), or, without a name,
    // in whatever the data shows (MP3, AAC, Ogg ...).
    bool openBytes(Reader read, const char* format, const Deadline& deadline, FailureKind* failure);
    // Opens an address FFmpeg reaches itself; every wait ends at the deadline
    // while opening, and after `stallMs` without data while reading.
    bool openUrl(const std::string& url, const Deadline& deadline, int stallMs,
                 FailureKind* failure);
    // Decodes until there is sound, and appends it (interleaved, in
    // kOutputFormat) to `pcm`. End: the stream is over (for bytes, the reader
    // said so). Failed: `failure` says why.
    Next next(std::vector<int16_t>* pcm, FailureKind* failure);
    // The stream's title, empty when it has none: from its header, and in a
    // chained Ogg stream (a new link for each programme, as Icecast sends an
    // Ogg mount) from the comments of the link playing: "ARTIST - TITLE", or
    // TITLE alone.
    std::string title() const;
    // Counts the title's changes since the stream was opened: a new link's
    // comments that say something else.
    uint64_t titleSerial() const;
    void close();

    // Whether this FFmpeg build has what the station needs (its protocols,
    // demuxers and decoders); `missing` names what is not there.
    static bool available(std::string* missing);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace engine
