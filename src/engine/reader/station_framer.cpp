/*
 * Turns a station's bytes into what a demuxer reads, as a state machine over one fixed input
 * buffer. push() fills the buffer, and produce() runs the current step until none can move. Framed
 * input goes from a chunk's head to collecting and sending the header, then passes each data
 * packet on with its padding; plain input alternates between audio and metadata blocks. The steps
 * share the input window and the counters of what is left, so each sets up the counter its
 * successor runs down.
 */
#include "engine/reader/station_framer.h"

#include <algorithm>
#include <cstring>

#include "engine/reader/asf_header.h"
#include "engine/reader/icy_title.h"

namespace engine {
namespace {

// The header's size field leaves out the Data Object's fixed 50-byte head, which
// a demuxer needs before the first packet.
constexpr size_t kDataObjectHead = 50;

// Some servers set the top bit of a chunk's first byte; the framing is the same.
constexpr uint8_t kChunkMark = 0x24;  // '$'

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint64_t le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

}  // namespace

// Needs two bytes to say yes; A4 48 passes like 24 48, since the top bit is masked off.
bool StationFramer::beginsFramed(const uint8_t* bytes, size_t size) {
    return size >= 2 && (bytes[0] & 0x7F) == kChunkMark && bytes[1] == 'H';
}

// startChunk() waits for a whole chunk head in the buffer, so a smaller one would leave it waiting
// forever.
StationFramer::StationFramer(Step step, size_t capacity)
    : step_(step), input_(std::max(capacity, kLongestChunkHead)) {}

StationFramer StationFramer::framed(size_t capacity) {
    StationFramer framer(Step::ChunkStart, capacity);
    framer.headerWanted_ = true;
    return framer;
}

StationFramer StationFramer::plain(size_t metaint, size_t skipped, size_t capacity) {
    StationFramer framer(Step::Audio, capacity);
    framer.metaint_ = metaint;
    // With a metaint of 16000 and 1000 skipped, 15000 audio bytes come before the first length
    // byte. The min keeps the unsigned subtraction from wrapping.
    framer.audioLeft_ = metaint - std::min(skipped, metaint);
    return framer;
}

size_t StationFramer::push(const uint8_t* bytes, size_t size) {
    const size_t n = std::min(size, room());
    if (n == 0) {
        return 0;
    }
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (input_.size() - end_ < n) {
        // Moves the unread bytes to the front only when the tail is too short; n is at most
        // room(), so it fits afterwards. The ranges may overlap, hence memmove.
        std::memmove(input_.data(), input_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    std::memcpy(input_.data() + end_, bytes, n);
    end_ += n;
    return n;
}

StationFramer::Event StationFramer::event() const {
    switch (step_) {
        case Step::NewHeader:
            return Event::SegmentEnd;
        case Step::Ended:
            return Event::StreamEnd;
        case Step::Broken:
            return Event::Broken;
        default:
            return Event::None;
    }
}

bool StationFramer::nextSegment() {
    if (step_ != Step::NewHeader) {
        return false;
    }
    header_.clear();
    headerWanted_ = true;
    packetSize_ = 0;
    // The new header chunk's head is already consumed and chunkLeft_ holds its payload size, so
    // collecting goes on from there and not from ChunkStart.
    step_ = Step::HeaderBytes;
    return true;
}

void StationFramer::startChunk() {
    // Nothing is consumed until the whole head is here, so the step can simply run again after the
    // next push().
    if (available() < 4) {
        return;
    }
    const uint8_t* p = data();
    const uint8_t type = p[1];
    // The size of the extension after the four-byte head; 0 marks a type the framing does not
    // know.
    const size_t extension = (type == 'H' || type == 'D')   ? 8
                             : (type == 'E' || type == 'C') ? 4
                                                            : 0;
    if ((p[0] & 0x7F) != kChunkMark || extension == 0) {
        step_ = Step::Broken;
        return;
    }
    if (available() < 4 + extension) {
        return;
    }
    // The length counts the extension header and the payload.
    const size_t length = le16(p + 2);
    if (length < extension) {
        step_ = Step::Broken;
        return;
    }
    consume(4 + extension);
    chunkLeft_ = length - extension;
    switch (type) {
        case 'H':
            // While a header is wanted, a further 'H' chunk continues it; once it is complete,
            // another one opens a new segment.
            step_ = headerWanted_ ? Step::HeaderBytes : Step::NewHeader;
            break;
        case 'D':
            // A packet needs the header's packet size first, and one larger than it would make the
            // padding below wrap.
            if (headerWanted_ || chunkLeft_ > packetSize_) {
                step_ = Step::Broken;
                return;
            }
            // A packet size of 1444 and a payload of 1400 leave 44 zero bytes to add.
            padding_ = packetSize_ - chunkLeft_;
            step_ = Step::PacketBytes;
            break;
        case 'C':
            step_ = Step::SkipBytes;
            break;
        case 'E':
            step_ = Step::Ended;
            break;
    }
}

bool StationFramer::headerComplete() const {
    // The object's GUID takes 16 bytes and its size the next 8.
    if (header_.size() < 24) {
        return false;
    }
    const uint64_t objectSize = le64(header_.data() + 16);
    // A declared size of 5000 is complete at 5050 bytes. One over the limit counts as complete at
    // once, which ends collecting and leaves the verdict to asfPacketSize(); it also keeps the sum
    // from overflowing.
    return objectSize > kLongestAsfHeader || header_.size() >= objectSize + kDataObjectHead;
}

void StationFramer::collectHeader() {
    const size_t n = std::min(available(), chunkLeft_);
    // Checked before the insert, so header_ never grows past the limit however many chunks carry
    // it.
    if (header_.size() + n > kLongestAsfHeader) {
        step_ = Step::Broken;
        return;
    }
    header_.insert(header_.end(), data(), data() + n);
    consume(n);
    chunkLeft_ -= n;
    if (chunkLeft_ > 0) {
        return;
    }
    if (!headerComplete()) {
        // The chunk is used up but the header is not whole; headerWanted_ stays true, so the next
        // 'H' chunk adds to it.
        step_ = Step::ChunkStart;
        return;
    }
    const auto size = asfPacketSize(header_.data(), header_.size());
    if (!size) {
        step_ = Step::Broken;
        return;
    }
    packetSize_ = *size;
    headerWanted_ = false;
    headerSent_ = 0;
    step_ = Step::SendHeader;
}

void StationFramer::takeMetadata() {
    std::string text = streamTitle(meta_);
    if (!text.empty()) {
        title_ = std::move(text);
        // Counts titles, not changes: the same text sent twice raises the serial twice.
        ++serial_;
    }
}

size_t StationFramer::sendHeader(uint8_t* out, size_t room) {
    // With no room this writes nothing and the step stays, so produce() with a size of 0 stops
    // here with the header ready.
    const size_t n = std::min(room, header_.size() - headerSent_);
    if (n > 0) {
        std::memcpy(out, header_.data() + headerSent_, n);
    }
    headerSent_ += n;
    if (headerSent_ == header_.size()) {
        step_ = Step::ChunkStart;
    }
    return n;
}

size_t StationFramer::sendPacket(uint8_t* out, size_t room) {
    const size_t n = std::min({room, available(), chunkLeft_});
    if (n > 0) {
        std::memcpy(out, data(), n);
    }
    consume(n);
    chunkLeft_ -= n;
    if (chunkLeft_ == 0) {
        // Taken even when no padding is due; sendPadding() then writes nothing and moves on to the
        // next chunk.
        step_ = Step::Padding;
    }
    return n;
}

size_t StationFramer::sendPadding(uint8_t* out, size_t room) {
    const size_t n = std::min(room, padding_);
    if (n > 0) {
        std::memset(out, 0, n);
    }
    padding_ -= n;
    if (padding_ == 0) {
        step_ = Step::ChunkStart;
    }
    return n;
}

void StationFramer::skipChunk() {
    const size_t n = std::min(available(), chunkLeft_);
    consume(n);
    chunkLeft_ -= n;
    if (chunkLeft_ == 0) {
        step_ = Step::ChunkStart;
    }
}

size_t StationFramer::sendAudio(uint8_t* out, size_t room) {
    // Without metadata the interval sets no limit, so `room` stands in for it.
    const size_t n = std::min({room, available(), metaint_ > 0 ? audioLeft_ : room});
    if (n > 0) {
        std::memcpy(out, data(), n);
    }
    consume(n);
    audioLeft_ -= metaint_ > 0 ? n : 0;
    if (metaint_ > 0 && audioLeft_ == 0) {
        step_ = Step::MetaLength;
    }
    return n;
}

void StationFramer::startMetadata() {
    if (available() == 0) {
        return;
    }
    // The length byte counts units of 16: 3 means 48 bytes, and 255 the most, 4080.
    metaLeft_ = size_t{data()[0]} * 16;
    consume(1);
    meta_.clear();
    // Set before the block is read, since the next interval starts right after it, whether it is
    // empty or not.
    audioLeft_ = metaint_;
    // A block of length 0: the title stays as it is.
    step_ = metaLeft_ > 0 ? Step::MetaBytes : Step::Audio;
}

void StationFramer::collectMetadata() {
    const size_t n = std::min(available(), metaLeft_);
    // A block may arrive over several pushes; the title is read only once all of it is here.
    meta_.append(reinterpret_cast<const char*>(data()), n);
    consume(n);
    metaLeft_ -= n;
    if (metaLeft_ == 0) {
        takeMetadata();
        step_ = Step::Audio;
    }
}

size_t StationFramer::advance(uint8_t* out, size_t room) {
    switch (step_) {
        case Step::ChunkStart:
            startChunk();
            return 0;
        case Step::HeaderBytes:
            collectHeader();
            return 0;
        case Step::SendHeader:
            return sendHeader(out, room);
        case Step::PacketBytes:
            return sendPacket(out, room);
        case Step::Padding:
            return sendPadding(out, room);
        case Step::SkipBytes:
            skipChunk();
            return 0;
        case Step::Audio:
            return sendAudio(out, room);
        case Step::MetaLength:
            startMetadata();
            return 0;
        case Step::MetaBytes:
            collectMetadata();
            return 0;
        case Step::NewHeader:
        case Step::Ended:
        case Step::Broken:
            break;
    }
    return 0;
}

bool StationFramer::waitsForCaller() const {
    return step_ == Step::NewHeader || step_ == Step::Ended || step_ == Step::Broken;
}

size_t StationFramer::produce(uint8_t* out, size_t size) {
    size_t written = 0;
    // Steps go on while any of them moves: a step changed, input was used or
    // output written. A step that can do nothing waits for input or room.
    while (!waitsForCaller()) {
        const Step before = step_;
        const size_t availableBefore = available();
        const size_t n = advance(out + written, size - written);
        written += n;
        // A changed step counts as movement even with no bytes used or written, as when a
        // full-size packet passes through Padding; stopping there would leave buffered chunks
        // unread.
        if (step_ == before && available() == availableBefore && n == 0) {
            break;
        }
    }
    return written;
}

}  // namespace engine
