#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/connector/tcp_connection.h"

namespace engine {

// What a station reached over HTTP answered with.
enum class StreamKind {
    Framed,  // MMS over HTTP: ASF headers and packets in the MMS chunk framing
    Plain,   // an ordinary audio stream (MP3, AAC, Ogg ...), ICY titles removed
};

struct HttpTarget {
    std::string host;  // as it goes into the Host header
    int port = 80;
    std::string path = "/";
};

// One station connection over HTTP. The request asks for MMS framing and for
// ICY titles, so one request serves both an MMS server and a plain audio server.
// The stream is delivered as segments, each a complete stream that a demuxer can
// open from its first byte: with MMS framing, one ASF header and the packets that
// follow it (each padded to the header's packet size); a new header on the same
// connection (a program change, a playlist loop) begins the next segment, and
// nothing the station sent is skipped. A plain stream is one segment.
class HttpStation {
  public:
    HttpStation(TcpConnection connection, const AbortSignal& abort);
    ~HttpStation();

    // Sends the request and reads the answer's head (and, when framed, the
    // first ASF header) before the deadline. False with `failure` set:
    // NotAStream for an HTTP error status or an answer that is not audio,
    // Stalled when nothing came in time, Dropped when the connection closed.
    bool start(const HttpTarget& target, const Deadline& deadline, FailureKind* failure);
    StreamKind kind() const;

    // Reads bytes of the current segment, waiting at most `stallMs` for them:
    // more than 0 is bytes read; 0 is the end of the segment (nextSegment()
    // says whether another follows); -1 is a failure, which failure() names
    // (Stalled, Dropped, NotAStream for framing that makes no sense).
    int read(uint8_t* buffer, int size, int stallMs);
    // After read() returned 0: moves to the next segment; false when the
    // stream has ended (the connection closed or failed).
    bool nextSegment();
    FailureKind failure() const;

    // The latest stream title the station sent (ICY StreamTitle), empty when
    // none; `serial` grows each time a title arrives.
    std::string title(uint64_t* serial = nullptr) const;
    // The station's own name (icy-name), empty when not sent.
    std::string stationName() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace engine
