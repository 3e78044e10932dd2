#include "engine/reader/http_station.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/reader/asf_header.h"

namespace engine {
namespace {

constexpr size_t kInputSize = 64 * 1024;
constexpr size_t kLongestHead = 16 * 1024;
// Enough of the body to tell framing, audio and a web page apart.
constexpr size_t kSniffBytes = 16;
// An ASF header is a few hundred bytes to a few kilobytes; this bounds one that
// arrives over many chunks.
constexpr size_t kLongestAsfHeader = 1024 * 1024;
// The header's size field leaves out the Data Object's fixed 50-byte head, which
// a demuxer needs before the first packet.
constexpr size_t kDataObjectHead = 50;
constexpr size_t kLongestMetaint = 1024 * 1024;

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

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && lowered(s.substr(0, prefix.size())) == prefix;
}

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The path goes into the request line as it is, except what would break the line.
std::string requestPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path.empty() ? std::string("/") : path) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// One request that both kinds of server understand: an MMS server starts playing
// at once (xPlayStrm, stream 1 unthinned), an ICY server adds titles.
std::string buildRequest(const HttpTarget& target) {
    std::string host = target.host;
    if (target.port != 80) {
        host += ':' + std::to_string(target.port);
    }
    return "GET " + requestPath(target.path) +
           " HTTP/1.0\r\n"
           "Accept: */*\r\n"
           "User-Agent: NSPlayer/4.1.0.3856\r\n"
           "Host: " +
           host +
           "\r\n"
           "Pragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,"
           "max-duration=0\r\n"
           "Pragma: xClientGUID={3e8a61d2-5c47-4b9e-a0f3-71d95b2c8e46}\r\n"
           "Pragma: xPlayStrm=1\r\n"
           "Pragma: stream-switch-count=1\r\n"
           "Pragma: stream-switch-entry=ffff:1:0\r\n"
           "Icy-MetaData: 1\r\n"
           "Connection: Close\r\n"
           "\r\n";
}

// False as soon as the bytes cannot begin an HTTP or ICY status line, so that a
// server speaking something else fails at once rather than at the deadline.
bool mayBeStatusLine(std::string_view head) {
    for (const std::string_view start : {"HTTP/1.", "ICY "}) {
        const size_t n = std::min(head.size(), start.size());
        if (head.substr(0, n) == start.substr(0, n)) {
            return true;
        }
    }
    return false;
}

size_t headLength(std::string_view head) {
    const size_t crlf = head.find("\r\n\r\n");
    const size_t lf = head.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        return crlf + 4;
    }
    return lf == std::string_view::npos ? 0 : lf + 2;
}

struct Head {
    int status = 0;
    std::string contentType;  // lowered, without parameters
    size_t metaint = 0;
    std::string name;
};

bool parseHead(std::string_view text, Head* head) {
    size_t lineEnd = text.find('\n');
    const std::string_view status = trimmed(text.substr(0, lineEnd));
    const size_t space = status.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    const std::string_view code = trimmed(status.substr(space + 1)).substr(0, 3);
    if (std::from_chars(code.data(), code.data() + code.size(), head->status).ec != std::errc{}) {
        return false;
    }
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        const std::string_view line = text.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-type") {
            head->contentType = lowered(trimmed(value.substr(0, value.find(';'))));
        } else if (name == "icy-metaint") {
            size_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // Without a usable interval the titles cannot be found; the audio is
            // still worth trying.
            head->metaint =
                (ec == std::errc{} && end == value.data() + value.size() && n <= kLongestMetaint)
                    ? n
                    : 0;
        } else if (name == "icy-name") {
            head->name = std::string(value);
        }
    }
    return true;
}

bool playableType(const std::string& type) {
    // Playlists are served as audio types too, but they are text.
    static const char* const kPlaylists[] = {"audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls",
                                             "audio/scpls", "audio/x-ms-wax"};
    for (const char* playlist : kPlaylists) {
        if (type == playlist) {
            return false;
        }
    }
    return type.empty() || type.rfind("audio/", 0) == 0 || type == "application/ogg" ||
           type == "application/octet-stream";
}

bool looksLikeMarkup(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    body = trimmed(body);
    for (const std::string_view start : {"<!doctype", "<html", "<?xml", "<head", "<body"}) {
        if (startsWithNoCase(body, start)) {
            return true;
        }
    }
    return false;
}

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Continuation bytes after a lead byte; 4 marks a byte no character starts with.
        const size_t more = b < 0x80           ? 0
                            : (b >> 5) == 0x6  ? 1
                            : (b >> 4) == 0xE  ? 2
                            : (b >> 3) == 0x1E ? 3
                                               : 4;
        if (more == 4 || more >= s.size() - i) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// Old stations send titles in Latin-1; the player wants UTF-8.
std::string asUtf8(std::string_view s) {
    if (validUtf8(s)) {
        return std::string(s);
    }
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// StreamTitle='Artist - Song';StreamUrl='';  A title may itself hold quotes,
// so it ends at the quote before the ';' that closes the field.
std::string streamTitle(std::string_view meta) {
    meta = meta.substr(0, meta.find('\0'));
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t at = meta.find(kKey);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = meta.substr(at + kKey.size());
    size_t end = rest.find("';");
    if (end == std::string_view::npos) {
        end = rest.rfind('\'');
    }
    return asUtf8(rest.substr(0, end));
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
    State(TcpConnection c, const AbortSignal& a) : connection(std::move(c)), abort(a) {}

    TcpConnection connection;
    const AbortSignal& abort;
    StreamKind kind = StreamKind::Plain;
    FailureKind failure = FailureKind::Dropped;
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
        switch (connection.read(input.data() + end, input.size() - end, &got, deadline)) {
            case TcpConnection::Io::Ok:
                end += got;
                return true;
            case TcpConnection::Io::End:
            case TcpConnection::Io::Error:
                closed = true;
                return true;
            case TcpConnection::Io::Timeout:
            case TcpConnection::Io::Aborted:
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
        connection.close();
        return kind;
    }

    // The answer's head, up to the body; NotAStream for anything but a 2xx
    // HTTP or ICY answer.
    bool readHead(const Deadline& deadline, Head* head) {
        for (;;) {
            const std::string_view text(reinterpret_cast<const char*>(data()), available());
            if (!mayBeStatusLine(text)) {
                failure = FailureKind::NotAStream;
                return false;
            }
            if (const size_t length = headLength(text); length > 0) {
                if (!parseHead(text.substr(0, length), head) || head->status < 200 ||
                    head->status > 299) {
                    failure = FailureKind::NotAStream;
                    return false;
                }
                consume(length);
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

    bool decideKind(const Head& head, const Deadline& deadline) {
        while (available() < kSniffBytes && !closed) {
            if (!fill(deadline)) {
                return false;
            }
        }
        if (available() == 0) {
            failure = FailureKind::Dropped;
            return false;
        }
        if (available() >= 2 && (data()[0] & 0x7F) == kChunkMark && data()[1] == 'H') {
            kind = StreamKind::Framed;
            headerWanted = true;
            step = Step::ChunkStart;
            return true;
        }
        const std::string_view body(reinterpret_cast<const char*>(data()), available());
        if (!playableType(head.contentType) || looksLikeMarkup(body)) {
            failure = FailureKind::NotAStream;
            return false;
        }
        kind = StreamKind::Plain;
        metaint = head.metaint;
        audioLeft = metaint;
        step = Step::Audio;
        return true;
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

HttpStation::HttpStation(TcpConnection connection, const AbortSignal& abort)
    : s_(std::make_unique<State>(std::move(connection), abort)) {}

HttpStation::~HttpStation() = default;

bool HttpStation::start(const HttpTarget& target, const Deadline& deadline, FailureKind* failure) {
    State& s = *s_;
    const std::string request = buildRequest(target);
    switch (s.connection.writeAll(request.data(), request.size(), deadline)) {
        case TcpConnection::Io::Ok:
            break;
        case TcpConnection::Io::Timeout:
        case TcpConnection::Io::Aborted:
            *failure = s.failStart(FailureKind::Stalled);
            return false;
        default:
            *failure = s.failStart(FailureKind::Dropped);
            return false;
    }
    Head head;
    if (!s.readHead(deadline, &head) || !s.decideKind(head, deadline) ||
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
