#include "engine/station/http_station.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/reader/chunked_body.h"
#include "engine/reader/http_answer.h"
#include "engine/reader/mpeg_sync.h"
#include "engine/reader/playlist.h"
#include "engine/reader/station_framer.h"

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
    int status = 0;

    // Received, not yet used: input[begin, end). The answer's head, the body
    // looked at to tell what it is, then bytes on their way to the framer.
    // Past the head, only the body's own bytes are kept here: a chunked body is
    // decoded as it arrives, and a body of known length cut where it ends.
    std::vector<uint8_t> input = std::vector<uint8_t>(kInputSize);
    size_t begin = 0;
    size_t end = 0;
    // The connection closed, or the body has ended: nothing more comes.
    bool closed = false;
    std::optional<ChunkedBody> chunked;
    bool chunksBroken = false;
    std::optional<uint64_t> bodyLeft;  // of a body of known length
    // The body came off the connection whole, by its own framing (not by the
    // connection's end), with nothing after it: the connection is clean.
    bool bodyEnded = false;
    bool trailing = false;         // bytes came after the body's end
    bool keepsConnection = false;  // the answer says the server keeps it open

    uint64_t received = 0;           // bytes read from the connection, head and all
    Clock::time_point lastLateFill;  // the deadline of the last fill made after it

    // The stream after the head; empty before start(), for a playlist and after
    // a failed start().
    std::optional<StationFramer> framer;
    bool startFailed = false;

    mutable std::mutex lock;  // the titles are asked for from other threads
    std::string title;
    uint64_t serial = 0;
    std::string name;

    const uint8_t* data() const { return input.data() + begin; }
    size_t available() const { return end - begin; }
    void consume(size_t n) { begin += n; }

    // Waits for more bytes. False when none came before the deadline or the
    // wait was aborted (a stall either way: whoever aborted knows why); a closed
    // connection is progress, noted in `closed`.
    bool fill(const Deadline& deadline) {
        if (chunksBroken) {
            failure = FailureKind::NotAStream;
            return false;
        }
        if (deadline.aborted()) {
            failure = FailureKind::Stalled;
            return false;
        }
        // A station that keeps sending (keep-alive chunks, a header that never
        // ends) is cut off at the deadline as surely as a silent one: past it,
        // what has arrived is taken once more, and then no more.
        if (deadline.passed()) {
            if (deadline.at == lastLateFill) {
                failure = FailureKind::Stalled;
                return false;
            }
            lastLateFill = deadline.at;
        }
        if (begin == end) {
            begin = end = 0;
        } else if (input.size() - end < kInputSize / 4) {
            // More is wanted only when what is left is a part of the answer's
            // head or of the body being looked at: a short move.
            std::memmove(input.data(), input.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        // Once the stream flows, no more is read than the framer takes: the rest
        // waits in the connection, not in a second buffer before the demuxer.
        size_t want = input.size() - end;
        if (framer) {
            want = std::min(want, framer->room());
        }
        // Nothing past a body of known length is read: it is not this answer's.
        if (bodyLeft) {
            want = static_cast<size_t>(std::min<uint64_t>(want, *bodyLeft));
        }
        if (!connection) {
            closed = true;  // given away: nothing more comes here
            return true;
        }
        size_t got = 0;
        switch (connection->read(input.data() + end, want, &got, deadline)) {
            case ByteStream::Io::Ok:
                end += got;
                received += got;
                takeBody(end - got);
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

    // The body's bytes at input[from, end) as they came: a chunked body is
    // decoded in place (it only shrinks), a body of known length cut where it
    // ends. Its end is the end of the stream, as a closed connection is; what
    // follows a chunked body's end is not the body's and is dropped.
    void takeBody(size_t from) {
        if (chunked) {
            uint8_t* const at = input.data() + from;
            const size_t size = end - from;
            size_t used = 0;
            end = from + chunked->decode(at, size, at, &used);
            switch (chunked->event()) {
                case ChunkedBody::Event::Ended:
                    closed = true;
                    bodyEnded = true;
                    trailing = used < size;
                    break;
                case ChunkedBody::Event::Broken:
                    // What came before the fault is still delivered; the next
                    // wait for more fails.
                    chunksBroken = true;
                    break;
                case ChunkedBody::Event::None:
                    break;
            }
        } else if (bodyLeft) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(end - from, *bodyLeft));
            trailing = trailing || end - from > n;
            end = from + n;
            *bodyLeft -= n;
            if (*bodyLeft == 0) {
                closed = true;
                bodyEnded = true;
            }
        }
    }

    // Hands the framer what it has room for; true when it took any.
    bool feed() {
        const size_t n = framer->push(data(), available());
        consume(n);
        return n > 0;
    }

    // Whether bytes wait here that the framer now has room for.
    bool moreToFeed() const { return available() > 0 && framer->room() > 0; }

    size_t produce(uint8_t* out, size_t size) {
        const size_t n = framer->produce(out, size);
        if (framer->event() == StationFramer::Event::Broken) {
            failure = FailureKind::NotAStream;
        }
        // Only this thread changes the serial, so it is read here unlocked.
        if (framer->titleSerial() != serial) {
            std::lock_guard<std::mutex> guard(lock);
            title = framer->title();
            serial = framer->titleSerial();
        }
        return n;
    }

    FailureKind failStart(FailureKind kind) {
        failure = kind;
        framer.reset();
        startFailed = true;
        if (connection) {
            connection->close();
        }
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
                status = head->status;
                keepsConnection = engine::keepsConnection(*head);
                // Before anything looks at the body, it is the body alone.
                if (head->chunked) {
                    chunked.emplace();
                } else {
                    bodyLeft = head->contentLength;
                }
                takeBody(begin);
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
            framer = StationFramer::plain(0);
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
        // Chunks that make no sense this early are not worth a look.
        if (chunksBroken) {
            failure = FailureKind::NotAStream;
            return false;
        }
        if (StationFramer::beginsFramed(data(), available())) {
            kind = StreamKind::Framed;
            framer = StationFramer::framed();
            return true;
        }
        const std::string_view body(reinterpret_cast<const char*>(data()), available());
        if (detectPlaylist(body, head.contentType, path) != PlaylistKind::None) {
            kind = StreamKind::Playlist;
            return true;
        }
        if (!playableType(head.contentType) || looksLikeMarkup(body)) {
            failure = FailureKind::NotAStream;
            return false;
        }
        kind = StreamKind::Plain;
        size_t skipped = 0;
        if (isMpegType(head.contentType) && !findFirstFrame(head.metaint, &skipped, deadline)) {
            return false;
        }
        framer = StationFramer::plain(head.metaint, skipped);
        return true;
    }

    static bool isMpegType(const std::string& type) {
        return type == "audio/mpeg" || type == "audio/mp3" || type == "audio/x-mpeg" ||
               type == "audio/mpeg3" || type == "audio/x-mp3";
    }

    // A server that joins the listener in the middle of a frame (Icecast's burst
    // does) leaves a demuxer searching: with the stream begun at a whole frame,
    // the MP3 demuxer opens on the first few frames. `skipped` is what was
    // dropped before it.
    bool findFirstFrame(size_t metaint, size_t* skipped, const Deadline& startDeadline) {
        const Deadline deadline = soonerOf(startDeadline, kSyncWaitMs);
        for (;;) {
            const size_t span = metaint > 0 ? std::min(available(), metaint) : available();
            const std::string_view audio(reinterpret_cast<const char*>(data()), span);
            const MpegSync sync = findMpegSync(audio);
            if (sync.result == MpegSync::Result::Found) {
                consume(sync.offset);
                *skipped = sync.offset;
                format = "mp3";
                return true;
            }
            // Not found before the first title block, or not MPEG after all:
            // the demuxer looks for itself.
            const bool atMeta = metaint > 0 && span == metaint;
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
    // and its first bytes: text, or a byte-order mark (UTF-8, or UTF-16 as
    // older Windows tools write playlists, though FF FE also begins an MPEG
    // frame header).
    bool mayBeText(const std::string& type) const {
        const std::string_view start(reinterpret_cast<const char*>(data()),
                                     std::min<size_t>(available(), 2));
        const char first = start.empty() ? '\0' : start[0];
        const bool textStart = first == '#' || first == '[' || first == '<' || first == ' ' ||
                               first == '\t' || first == '\r' || first == '\n' ||
                               static_cast<unsigned char>(first) == 0xEF || start == "\xFF\xFE" ||
                               start == "\xFE\xFF";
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
                // A UTF-16 playlist is read on as UTF-8, as any other.
                *body = playlistAsUtf8(*body);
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
            feed();
            produce(nullptr, 0);
            if (framer->headerReady()) {
                return true;
            }
            switch (framer->event()) {
                case StationFramer::Event::Broken:
                    return false;
                case StationFramer::Event::StreamEnd:
                    failure = FailureKind::Dropped;
                    return false;
                default:
                    break;
            }
            if (moreToFeed()) {
                continue;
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
    : state_(std::make_unique<State>(std::move(connection), abort)) {}

HttpStation::HttpStation(TcpConnection connection, const AbortSignal& abort)
    : HttpStation(std::make_unique<TcpConnection>(std::move(connection)), abort) {}

HttpStation::~HttpStation() = default;

bool HttpStation::start(const HttpTarget& target, const Deadline& deadline, FailureKind* failure,
                        Expect expect) {
    State& s = *state_;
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
    return state_->kind;
}

const std::optional<Redirect>& HttpStation::redirect() const {
    return state_->redirect;
}

const std::string& HttpStation::contentType() const {
    return state_->contentType;
}

int HttpStation::status() const {
    return state_->status;
}

const char* HttpStation::format() const {
    return state_->kind == StreamKind::Framed ? "asf" : state_->format;
}

bool HttpStation::readBody(std::string* body, const Deadline& deadline) {
    body->clear();
    if (state_->kind != StreamKind::Playlist) {
        state_->failure = FailureKind::NotAStream;
        return false;
    }
    return state_->readBody(body, deadline);
}

int HttpStation::read(uint8_t* buffer, int size, int stallMs) {
    State& s = *state_;
    if (size <= 0) {
        return 0;
    }
    if (!s.framer) {
        if (s.startFailed) {
            return -1;
        }
        s.failure = FailureKind::Dropped;
        return 0;
    }
    const Deadline deadline = Deadline::in(stallMs, s.abort);
    for (;;) {
        s.feed();
        const size_t n = s.produce(buffer, static_cast<size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        switch (s.framer->event()) {
            case StationFramer::Event::SegmentEnd:
                return 0;
            case StationFramer::Event::StreamEnd:
                s.failure = FailureKind::Dropped;
                return 0;
            case StationFramer::Event::Broken:
                return -1;
            case StationFramer::Event::None:
                break;
        }
        if (s.moreToFeed()) {
            continue;
        }
        if (s.closed) {
            s.failure = FailureKind::Dropped;
            return 0;
        }
        if (!s.fill(deadline)) {
            return -1;
        }
    }
}

std::unique_ptr<ByteStream> HttpStation::release() {
    State& s = *state_;
    if (s.startFailed || !s.bodyEnded || s.trailing || !s.keepsConnection) {
        return nullptr;
    }
    s.closed = true;
    return std::move(s.connection);
}

bool HttpStation::nextSegment() {
    return state_->framer && state_->framer->nextSegment();
}

FailureKind HttpStation::failure() const {
    return state_->failure;
}

uint64_t HttpStation::received() const {
    return state_->received;
}

size_t HttpStation::backlog() const {
    return state_->available() + (state_->connection ? state_->connection->pending() : 0);
}

std::string HttpStation::title(uint64_t* serial) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (serial != nullptr) {
        *serial = state_->serial;
    }
    return state_->title;
}

std::string HttpStation::stationName() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->name;
}

}  // namespace engine
