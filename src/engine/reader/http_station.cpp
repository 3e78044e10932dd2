#include "engine/reader/http_station.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/reader/asf_header.h"
#include "engine/reader/http_answer.h"
#include "engine/reader/icy_title.h"
#include "engine/reader/mpeg_sync.h"
#include "engine/reader/playlist.h"

namespace engine {
namespace {

constexpr size_t kInputSize = 64 * 1024;
constexpr size_t kLongestHead = 16 * 1024;
// Enough of the body to tell framing, audio and a web page apart.
constexpr size_t kSniffBytes = 16;
// A body that may be text is looked at further: a playlist may open with a
// comment, white space or an XML declaration before it says what it is. A
// playlist comes whole with its head, so the look waits only briefly for it.
constexpr size_t kTextSniffBytes = 1024;
constexpr int kTextSniffMs = 300;
// How long the first whole MP3 frame is waited for beyond what has arrived: a
// server's first burst holds several.
constexpr int kSyncWaitMs = 300;

Deadline soonerOf(const Deadline& deadline, int ms) {
    Deadline d = deadline;
    d.at = std::min(d.at, Clock::now() + std::chrono::milliseconds(ms));
    return d;
}
// An ASF header is a few hundred bytes to a few kilobytes; this bounds one that
// arrives over many chunks.
constexpr size_t kLongestAsfHeader = 1024 * 1024;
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
    Ended,   // the station closed or ended the stream
    Broken,  // what came makes no sense
};

}  // namespace

struct HttpStation::State {
    State(std::unique_ptr<ByteStream> c, const AbortSignal& a)
        : connection(std::move(c)), abort(a) {}

    std::unique_ptr<ByteStream> connection;
    const AbortSignal& abort;
    StreamKind kind = StreamKind::Plain;
    const char* format = nullptr;
    FailureKind failure = FailureKind::Dropped;
    std::optional<Redirect> redirect;
    std::string contentType;
    Step step = Step::Ended;

    // Received, not yet used: input[begin, end).
    std::vector<uint8_t> input = std::vector<uint8_t>(kInputSize);
    size_t begin = 0;
    size_t end = 0;
    bool closed = false;

    // MMS framing
    std::vector<uint8_t> header;
    size_t headerSent = 0;
    bool headerWanted = false;  // the segment's header is not complete yet
    uint32_t packetSize = 0;
    size_t chunkLeft = 0;
    size_t padding = 0;

    // ICY titles
    size_t metaint = 0;
    size_t audioLeft = 0;
    size_t metaLeft = 0;
    std::string meta;

    mutable std::mutex lock;  // the titles are asked for from other threads
    std::string title;
    uint64_t serial = 0;
    std::string name;

    const uint8_t* data() const { return input.data() + begin; }
    size_t available() const { return end - begin; }
    void consume(size_t n) { begin += n; }

    void breakDown() {
        step = Step::Broken;
        failure = FailureKind::NotAStream;
    }

    // Waits for more bytes. False when none came before the deadline or the
    // wait was aborted (a stall either way: whoever aborted knows why); a closed
    // connection is progress, noted in `closed`.
    bool fill(const Deadline& deadline) {
        // A station that keeps sending (keep-alive chunks, a header that never
        // ends) is cut off at the deadline as surely as a silent one.
        if (deadline.aborted() || deadline.passed()) {
            failure = FailureKind::Stalled;
            return false;
        }
        if (begin == end) {
            begin = end = 0;
        } else if (input.size() - end < kInputSize / 4) {
            // More is wanted only when what is left is a part of a chunk's head or
            // of the answer's head: a short move.
            std::memmove(input.data(), input.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        size_t got = 0;
        switch (connection->read(input.data() + end, input.size() - end, &got, deadline)) {
            case ByteStream::Io::Ok:
                end += got;
                return true;
            case ByteStream::Io::End:
            case ByteStream::Io::Error:
                closed = true;
                return true;
            case ByteStream::Io::Timeout:
            case ByteStream::Io::Aborted:
                failure = FailureKind::Stalled;
                return false;
        }
        return false;
    }

    void startChunk() {
        if (available() < 4) {
            return;
        }
        const uint8_t* p = data();
        const uint8_t type = p[1];
        const size_t extension = (type == 'H' || type == 'D')   ? 8
                                 : (type == 'E' || type == 'C') ? 4
                                                                : 0;
        if ((p[0] & 0x7F) != kChunkMark || extension == 0) {
            breakDown();
            return;
        }
        if (available() < 4 + extension) {
            return;
        }
        // The length counts the extension header and the payload.
        const size_t length = le16(p + 2);
        if (length < extension) {
            breakDown();
            return;
        }
        consume(4 + extension);
        chunkLeft = length - extension;
        switch (type) {
            case 'H':
                step = headerWanted ? Step::HeaderBytes : Step::NewHeader;
                break;
            case 'D':
                if (headerWanted || chunkLeft > packetSize) {
                    breakDown();
                    return;
                }
                padding = packetSize - chunkLeft;
                step = Step::PacketBytes;
                break;
            case 'C':
                step = Step::SkipBytes;
                break;
            case 'E':
                step = Step::Ended;
                break;
        }
    }

    bool headerComplete() const {
        if (header.size() < 24) {
            return false;
        }
        const uint64_t objectSize = le64(header.data() + 16);
        return objectSize > kLongestAsfHeader || header.size() >= objectSize + kDataObjectHead;
    }

    void collectHeader() {
        const size_t n = std::min(available(), chunkLeft);
        if (header.size() + n > kLongestAsfHeader) {
            breakDown();
            return;
        }
        header.insert(header.end(), data(), data() + n);
        consume(n);
        chunkLeft -= n;
        if (chunkLeft > 0) {
            return;
        }
        if (!headerComplete()) {
            step = Step::ChunkStart;
            return;
        }
        const auto size = asfPacketSize(header.data(), header.size());
        if (!size) {
            breakDown();
            return;
        }
        packetSize = *size;
        headerWanted = false;
        headerSent = 0;
        step = Step::SendHeader;
    }

    void takeMetadata() {
        const std::string text = streamTitle(meta);
        if (!text.empty()) {
            std::lock_guard<std::mutex> guard(lock);
            title = text;
            ++serial;
        }
    }

    // Moves what has arrived along, into `out` as far as it goes. Stops when
    // more input is needed, `out` is full, or the segment is over.
    size_t produce(uint8_t* out, size_t size) {
        size_t written = 0;
        for (;;) {
            const Step before = step;
            const size_t availableBefore = available();
            const size_t room = size - written;
            switch (step) {
                case Step::ChunkStart:
                    startChunk();
                    break;
                case Step::HeaderBytes:
                    collectHeader();
                    break;
                case Step::SendHeader: {
                    const size_t n = std::min(room, header.size() - headerSent);
                    if (n > 0) {
                        std::memcpy(out + written, header.data() + headerSent, n);
                    }
                    headerSent += n;
                    written += n;
                    if (headerSent == header.size()) {
                        step = Step::ChunkStart;
                    }
                    break;
                }
                case Step::PacketBytes: {
                    const size_t n = std::min({room, available(), chunkLeft});
                    if (n > 0) {
                        std::memcpy(out + written, data(), n);
                    }
                    consume(n);
                    written += n;
                    chunkLeft -= n;
                    if (chunkLeft == 0) {
                        step = Step::Padding;
                    }
                    break;
                }
                case Step::Padding: {
                    const size_t n = std::min(room, padding);
                    if (n > 0) {
                        std::memset(out + written, 0, n);
                    }
                    written += n;
                    padding -= n;
                    if (padding == 0) {
                        step = Step::ChunkStart;
                    }
                    break;
                }
                case Step::SkipBytes: {
                    const size_t n = std::min(available(), chunkLeft);
                    consume(n);
                    chunkLeft -= n;
                    if (chunkLeft == 0) {
                        step = Step::ChunkStart;
                    }
                    break;
                }
                case Step::Audio: {
                    const size_t n = std::min({room, available(), metaint > 0 ? audioLeft : room});
                    if (n > 0) {
                        std::memcpy(out + written, data(), n);
                    }
                    consume(n);
                    written += n;
                    audioLeft -= metaint > 0 ? n : 0;
                    if (metaint > 0 && audioLeft == 0) {
                        step = Step::MetaLength;
                    }
                    break;
                }
                case Step::MetaLength:
                    if (available() > 0) {
                        metaLeft = size_t{data()[0]} * 16;
                        consume(1);
                        meta.clear();
                        audioLeft = metaint;
                        // A block of length 0: the title stays as it is.
                        step = metaLeft > 0 ? Step::MetaBytes : Step::Audio;
                    }
                    break;
                case Step::MetaBytes: {
                    const size_t n = std::min(available(), metaLeft);
                    meta.append(reinterpret_cast<const char*>(data()), n);
                    consume(n);
                    metaLeft -= n;
                    if (metaLeft == 0) {
                        takeMetadata();
                        step = Step::Audio;
                    }
                    break;
                }
                case Step::NewHeader:
                case Step::Ended:
                case Step::Broken:
                    return written;
            }
            const bool moved =
                step != before || available() != availableBefore || size - written != room;
            if (!moved) {
                return written;
            }
        }
    }

    FailureKind failStart(FailureKind kind) {
        failure = kind;
        step = Step::Broken;
        connection->close();
        return kind;
    }

    // The answer's head, up to the body; false for anything but a 2xx HTTP or
    // ICY answer, with a redirect noted.
    bool readHead(const Deadline& deadline, AnswerHead* head) {
        for (;;) {
            const std::string_view text(reinterpret_cast<const char*>(data()), available());
            if (!mayBeStatusLine(text)) {
                failure = FailureKind::NotAStream;
                return false;
            }
            if (const size_t length = headLength(text); length > 0) {
                if (!parseHead(text.substr(0, length), head)) {
                    failure = FailureKind::NotAStream;
                    return false;
                }
                if (isRedirect(head->status) && !head->location.empty()) {
                    redirect = Redirect{head->location, head->status == 301 || head->status == 308};
                    failure = FailureKind::NotAStream;
                    return false;
                }
                if (const auto error = statusFailure(head->status)) {
                    failure = *error;
                    return false;
                }
                consume(length);
                contentType = head->contentType;
                return true;
            }
            if (available() >= kLongestHead) {
                failure = FailureKind::NotAStream;
                return false;
            }
            if (closed) {
                failure = FailureKind::Dropped;
                return false;
            }
            if (!fill(deadline)) {
                return false;
            }
        }
    }

    bool decideKind(const AnswerHead& head, const std::string& path, Expect expect,
                    const Deadline& deadline) {
        if (expect == Expect::Anything) {
            kind = StreamKind::Raw;
            step = Step::Audio;
            return true;
        }
        while (available() < kSniffBytes && !closed) {
            if (!fill(deadline)) {
                return false;
            }
        }
        if (available() == 0) {
            failure = FailureKind::Dropped;
            return false;
        }
        const Deadline sniff = soonerOf(deadline, kTextSniffMs);
        while (mayBeText(head.contentType) && available() < kTextSniffBytes && !closed &&
               fill(sniff)) {
        }
        if (deadline.aborted()) {
            failure = FailureKind::Stalled;
            return false;
        }
        if (available() >= 2 && (data()[0] & 0x7F) == kChunkMark && data()[1] == 'H') {
            kind = StreamKind::Framed;
            headerWanted = true;
            step = Step::ChunkStart;
            return true;
        }
        const std::string_view body(reinterpret_cast<const char*>(data()), available());
        if (detectPlaylist(body, head.contentType, path) != PlaylistKind::None) {
            kind = StreamKind::Playlist;
            step = Step::Ended;
            return true;
        }
        if (!playableType(head.contentType) || looksLikeMarkup(body)) {
            failure = FailureKind::NotAStream;
            return false;
        }
        kind = StreamKind::Plain;
        metaint = head.metaint;
        audioLeft = metaint;
        step = Step::Audio;
        if (isMpegType(head.contentType)) {
            return findFirstFrame(deadline);
        }
        return true;
    }

    static bool isMpegType(const std::string& type) {
        return type == "audio/mpeg" || type == "audio/mp3" || type == "audio/x-mpeg" ||
               type == "audio/mpeg3" || type == "audio/x-mp3";
    }

    // A server that joins the listener in the middle of a frame (Icecast's burst
    // does) leaves a demuxer searching: with the stream begun at a whole frame,
    // the MP3 demuxer opens on the first few frames.
    bool findFirstFrame(const Deadline& startDeadline) {
        const Deadline deadline = soonerOf(startDeadline, kSyncWaitMs);
        for (;;) {
            const size_t span = metaint > 0 ? std::min(available(), audioLeft) : available();
            const std::string_view audio(reinterpret_cast<const char*>(data()), span);
            const MpegSync sync = findMpegSync(audio);
            if (sync.result == MpegSync::Result::Found) {
                consume(sync.offset);
                audioLeft -= metaint > 0 ? sync.offset : 0;
                format = "mp3";
                return true;
            }
            // Not found before the first title block, or not MPEG after all:
            // the demuxer looks for itself.
            const bool atMeta = metaint > 0 && span == audioLeft;
            if (sync.result == MpegSync::Result::NotMpeg || atMeta || closed ||
                available() >= kInputSize / 2) {
                return true;
            }
            if (!fill(deadline)) {
                // No whole frame yet: the demuxer looks for itself as more comes.
                return !deadline.aborted();
            }
        }
    }

    // Whether the body may be a playlist rather than audio, judged by its type
    // and its first byte.
    bool mayBeText(const std::string& type) const {
        const char first = available() > 0 ? static_cast<char>(data()[0]) : 0;
        const bool textStart = first == '#' || first == '[' || first == '<' || first == ' ' ||
                               first == '\t' || first == '\r' || first == '\n' ||
                               static_cast<unsigned char>(first) == 0xEF;
        return textStart || (!type.empty() && !playableType(type));
    }

    bool readBody(std::string* body, const Deadline& deadline) {
        for (;;) {
            body->append(reinterpret_cast<const char*>(data()), available());
            consume(available());
            if (body->size() > kLongestPlaylist) {
                failure = FailureKind::NotAStream;
                return false;
            }
            if (closed) {
                return true;
            }
            if (!fill(deadline)) {
                return false;
            }
        }
    }

    // The first header, so that the demuxer can open at once.
    bool readFirstHeader(const Deadline& deadline) {
        for (;;) {
            produce(nullptr, 0);
            switch (step) {
                case Step::SendHeader:
                    return true;
                case Step::Broken:
                    return false;
                case Step::Ended:
                    failure = FailureKind::Dropped;
                    return false;
                default:
                    break;
            }
            if (closed) {
                failure = FailureKind::Dropped;
                return false;
            }
            if (!fill(deadline)) {
                return false;
            }
        }
    }
};

HttpStation::HttpStation(std::unique_ptr<ByteStream> connection, const AbortSignal& abort)
    : s_(std::make_unique<State>(std::move(connection), abort)) {}

HttpStation::HttpStation(TcpConnection connection, const AbortSignal& abort)
    : HttpStation(std::make_unique<TcpConnection>(std::move(connection)), abort) {}

HttpStation::~HttpStation() = default;

bool HttpStation::start(const HttpTarget& target, const Deadline& deadline, FailureKind* failure,
                        Expect expect) {
    State& s = *s_;
    const std::string request = buildRequest(target);
    switch (s.connection->writeAll(request.data(), request.size(), deadline)) {
        case ByteStream::Io::Ok:
            break;
        case ByteStream::Io::Timeout:
        case ByteStream::Io::Aborted:
            *failure = s.failStart(FailureKind::Stalled);
            return false;
        default:
            *failure = s.failStart(FailureKind::Dropped);
            return false;
    }
    AnswerHead head;
    if (!s.readHead(deadline, &head) || !s.decideKind(head, target.path, expect, deadline) ||
        (s.kind == StreamKind::Framed && !s.readFirstHeader(deadline))) {
        *failure = s.failStart(s.failure);
        return false;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    s.name = head.name;
    return true;
}

StreamKind HttpStation::kind() const {
    return s_->kind;
}

const std::optional<Redirect>& HttpStation::redirect() const {
    return s_->redirect;
}

const std::string& HttpStation::contentType() const {
    return s_->contentType;
}

const char* HttpStation::format() const {
    return s_->kind == StreamKind::Framed ? "asf" : s_->format;
}

bool HttpStation::readBody(std::string* body, const Deadline& deadline) {
    body->clear();
    if (s_->kind != StreamKind::Playlist) {
        s_->failure = FailureKind::NotAStream;
        return false;
    }
    return s_->readBody(body, deadline);
}

int HttpStation::read(uint8_t* buffer, int size, int stallMs) {
    State& s = *s_;
    if (size <= 0) {
        return 0;
    }
    const Deadline deadline = Deadline::in(stallMs, s.abort);
    for (;;) {
        const size_t n = s.produce(buffer, static_cast<size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        switch (s.step) {
            case Step::NewHeader:
                return 0;
            case Step::Ended:
                s.failure = FailureKind::Dropped;
                return 0;
            case Step::Broken:
                return -1;
            default:
                break;
        }
        if (s.closed) {
            s.step = Step::Ended;
            s.failure = FailureKind::Dropped;
            return 0;
        }
        if (!s.fill(deadline)) {
            return -1;
        }
    }
}

bool HttpStation::nextSegment() {
    State& s = *s_;
    if (s.step != Step::NewHeader) {
        return false;
    }
    s.header.clear();
    s.headerWanted = true;
    s.step = Step::HeaderBytes;
    return true;
}

FailureKind HttpStation::failure() const {
    return s_->failure;
}

std::string HttpStation::title(uint64_t* serial) const {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (serial != nullptr) {
        *serial = s_->serial;
    }
    return s_->title;
}

std::string HttpStation::stationName() const {
    std::lock_guard<std::mutex> guard(s_->lock);
    return s_->name;
}

}  // namespace engine
