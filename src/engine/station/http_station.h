#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/connector/byte_stream.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/connector/tcp_connection.h"
#include "engine/reader/http_target.h"
#include "engine/station/station_reader.h"

namespace engine {

// What a station reached over HTTP answered with.
enum class StreamKind {
    Framed,    // MMS over HTTP: ASF headers and packets in the MMS chunk framing
    Plain,     // an ordinary audio stream (MP3, AAC, Ogg ...), ICY titles removed
    Playlist,  // a list of addresses (M3U, PLS, ASX, HLS ...): readBody() has it
    Raw,       // whatever was asked for with Expect::Anything: the body as it comes
};

// What a request is for: a station (framing, audio or a playlist, anything else
// is not a stream), or any body at all (an HLS segment).
enum class Expect { Station, Anything };

// Where a station's answer sent the listener instead.
struct Redirect {
    std::string location;    // as the Location field gave it
    bool permanent = false;  // 301 or 308
};

// One station connection over HTTP. The request asks for MMS framing and for
// ICY titles, so one request serves both an MMS server and a plain audio server.
// The stream is delivered as segments, each a complete stream that a demuxer can
// open from its first byte: with MMS framing, one ASF header and the packets that
// follow it (each padded to the header's packet size); a new header on the same
// connection (a program change, a playlist loop) begins the next segment, and
// nothing the station sent is skipped. A plain stream is one segment.
class HttpStation final : public StationReader {
  public:
    HttpStation(std::unique_ptr<ByteStream> connection, const AbortSignal& abort);
    HttpStation(TcpConnection connection, const AbortSignal& abort);
    ~HttpStation() override;

    // Sends the request and reads the answer's head (and, when framed, the
    // first ASF header) before the deadline. False with `failure` set:
    // NotFound, Forbidden or ServerError for those HTTP statuses, NotAStream for
    // another error status or an answer that is not audio, Stalled when nothing
    // came in time, Dropped when the connection closed. A redirect is false too,
    // with redirect() saying where to.
    bool start(const HttpTarget& target, const Deadline& deadline, FailureKind* failure,
               Expect expect = Expect::Station);
    StreamKind kind() const;
    const std::optional<Redirect>& redirect() const;
    // The answer's Content-Type, lowered, without parameters.
    const std::string& contentType() const;
    // The answer's status: 206 when it holds only the range asked for.
    int status() const;
    // A Playlist's whole body (at most kLongestPlaylist bytes) before the
    // deadline, a UTF-16 one as UTF-8 (playlistAsUtf8); false with failure()
    // set when it does not come whole.
    bool readBody(std::string* body, const Deadline& deadline);

    // Reads bytes of the current segment, waiting at most `stallMs` for them:
    // more than 0 is bytes read; 0 is the end of the segment (nextSegment()
    // says whether another follows); -1 is a failure, which failure() names
    // (Stalled, Dropped, NotAStream for framing that makes no sense).
    int read(uint8_t* buffer, int size, int stallMs) override;
    // After read() returned 0: moves to the next segment; false when the
    // stream has ended (the connection closed or failed).
    bool nextSegment() override;
    FailureKind failure() const override;
    uint64_t received() const override;
    size_t backlog() const override;

    // The connection, for another request, once this answer's whole body has
    // come off it (its length reached, or its last chunk read) with nothing
    // after it, and the server keeps it open (HTTP/1.1 or keep-alive, without
    // "Connection: close"). Null otherwise, or when already given away; once
    // given, nothing more is read here.
    std::unique_ptr<ByteStream> release();

    // The latest stream title the station sent (ICY StreamTitle), empty when
    // none; `serial` grows each time a title arrives.
    std::string title(uint64_t* serial = nullptr) const override;
    // The station's own name (icy-name), empty when not sent.
    std::string stationName() const override;
    // "asf" for MMS framing, "mp3" for MPEG audio; nullptr for whatever the
    // bytes show.
    const char* format() const override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace engine
