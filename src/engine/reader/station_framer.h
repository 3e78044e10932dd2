#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What a station sends after the answer's head, taken apart without a socket:
// bytes go in, the bytes a demuxer can open and the stream's events come out.
// Either MMS framing (ASF headers and packets in chunks, each packet padded to
// the header's packet size; a new header begins the next segment) or plain audio
// with an ICY metadata block after every `metaint` bytes (titles taken out).
//
// The framer keeps at most `capacity` bytes of input (never less than a chunk's
// head): the caller pushes no more than room() says, and nothing the station
// declares sizes what is kept beyond an ASF header (kLongestAsfHeader) and a
// metadata block (255 * 16 bytes).
class StationFramer {
  public:
    // What stops produce() besides the need for more input or more room.
    enum class Event {
        None,        // more input, or more room in `out`, moves the stream on
        SegmentEnd,  // a new header has begun: nextSegment() starts its segment
        StreamEnd,   // the station ended the stream ($E)
        Broken,      // the framing makes no sense
    };

    // The longest a chunk's head is: what must fit for the framing to move on.
    static constexpr size_t kLongestChunkHead = 12;
    // An ASF header is a few hundred bytes to a few kilobytes; this bounds one
    // that arrives over many chunks.
    static constexpr size_t kLongestAsfHeader = 1024 * 1024;
    static constexpr size_t kDefaultCapacity = 64 * 1024;

    // Whether a body begins with an MMS header chunk: framing, not audio.
    static bool beginsFramed(const uint8_t* bytes, size_t size);

    // MMS framing, starting at the first chunk of a header.
    static StationFramer framed(size_t capacity = kDefaultCapacity);
    // Plain audio with a metadata block every `metaint` audio bytes (0: none);
    // `skipped` bytes of the first interval were dropped before the framer saw
    // them (a stream taken up at its first whole frame).
    static StationFramer plain(size_t metaint, size_t skipped = 0,
                               size_t capacity = kDefaultCapacity);

    // How many bytes push() takes now. Whenever produce() stops for want of
    // input, this is more than 0.
    size_t room() const { return input_.size() - (end_ - begin_); }
    // Takes up to room() of `bytes`; returns how many it took.
    size_t push(const uint8_t* bytes, size_t size);

    // Moves what has arrived along, into `out` as far as it goes (`size` may be
    // 0 to collect a header). Stops when more input is needed, `out` is full,
    // or event() says why.
    size_t produce(uint8_t* out, size_t size);
    Event event() const;
    // After SegmentEnd: begins the next segment; false at any other time.
    bool nextSegment();

    // With MMS framing: the segment's header is complete and is being handed
    // out, so that a demuxer can open at once.
    bool headerReady() const { return step_ == Step::SendHeader; }
    // The segment's ASF header as collected, and the size each packet is padded
    // to (0 until the header is complete).
    const std::vector<uint8_t>& header() const { return header_; }
    uint32_t packetSize() const { return packetSize_; }

    // The latest title (empty when none came) and how many have come: a block
    // without a title, or of length 0, keeps the one before.
    const std::string& title() const { return title_; }
    uint64_t titleSerial() const { return serial_; }

  private:
    enum class Step {
        // MMS framing
        ChunkStart,   // the next bytes are a chunk's head
        HeaderBytes,  // collecting an ASF header chunk's payload
        SendHeader,   // handing out the collected header
        PacketBytes,  // passing a data packet through
        Padding,      // filling the packet up to the packet size
        SkipBytes,    // a chunk of no use to the demuxer
        NewHeader,    // a new header has begun: the segment is over
        // plain audio
        Audio,
        MetaLength,
        MetaBytes,
        // either
        Ended,   // the station ended the stream
        Broken,  // what came makes no sense
    };

    StationFramer(Step step, size_t capacity);

    const uint8_t* data() const { return input_.data() + begin_; }
    size_t available() const { return end_ - begin_; }
    void consume(size_t n) { begin_ += n; }

    void startChunk();
    bool headerComplete() const;
    void collectHeader();
    void takeMetadata();
    // One step of produce(): each hands out into `out` up to `room` bytes and
    // returns how many it wrote.
    size_t advance(uint8_t* out, size_t room);
    size_t sendHeader(uint8_t* out, size_t room);
    size_t sendPacket(uint8_t* out, size_t room);
    size_t sendPadding(uint8_t* out, size_t room);
    size_t sendAudio(uint8_t* out, size_t room);
    void skipChunk();
    void startMetadata();
    void collectMetadata();
    // The segment or the stream is over, or broken: event() says which.
    bool waitsForCaller() const;

    Step step_;
    // Received, not yet used: input_[begin_, end_).
    std::vector<uint8_t> input_;
    size_t begin_ = 0;
    size_t end_ = 0;

    // MMS framing
    std::vector<uint8_t> header_;
    size_t headerSent_ = 0;
    bool headerWanted_ = false;  // the segment's header is not complete yet
    uint32_t packetSize_ = 0;
    size_t chunkLeft_ = 0;
    size_t padding_ = 0;

    // ICY titles
    size_t metaint_ = 0;
    size_t audioLeft_ = 0;
    size_t metaLeft_ = 0;
    std::string meta_;
    std::string title_;
    uint64_t serial_ = 0;
};

}  // namespace engine
