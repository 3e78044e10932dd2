#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <optional>

#include "engine/connector/failure.h"
#include "engine/reader/http_target.h"

namespace engine {

// The request a station is asked with, and what its answer's head says: plain
// functions over text, so that they are tested by tables.

// One request that both kinds of server understand: an MMS server starts playing
// at once (xPlayStrm, stream 1 unthinned), an ICY server adds titles. The path
// goes into the request line as it is, except what would break the line. With
// `keepAlive`, the same request over HTTP/1.1 asking to keep the connection.
std::string buildRequest(const HttpTarget& target);

// False as soon as the bytes cannot begin an HTTP or ICY status line, so that a
// server speaking something else fails at once rather than at the deadline.
bool mayBeStatusLine(std::string_view head);

// The length of the head up to and with its blank line; 0 while it is incomplete.
size_t headLength(std::string_view head);

// What the answer's head says.
struct AnswerHead {
    int status = 0;
    std::string contentType;  // lowered, without parameters
    size_t metaint = 0;
    std::string name;      // icy-name, as UTF-8 (see station_text.h)
    std::string location;  // a redirect's target, as written
    // The body comes in chunks (Transfer-Encoding ends in "chunked"), whatever
    // the protocol's version.
    bool chunked = false;
    // How long the body is (Content-Length), when that is known: not with a
    // transfer coding, nor when the field is malformed, repeated with other
    // values, or beyond any body's length. A count to stop at, never a size to
    // make room for.
    std::optional<uint64_t> contentLength;
    // The protocol: 10 for HTTP/1.0, 11 for HTTP/1.1 (and any later 1.x), 0
    // for ICY or anything else.
    int version = 0;
    // The Connection field's options, lowered, as written (comma-separated).
    std::string connection;
};

// Whether the server keeps the connection open after this answer's body: an
// HTTP/1.1 answer unless it says "close", an HTTP/1.0 one only when it says
// "keep-alive"; an ICY answer never.
bool keepsConnection(const AnswerHead& head);

// Whether a status sends the listener elsewhere (301, 302, 303, 307, 308).
bool isRedirect(int status);

// The failure an HTTP status stands for; empty for 2xx. 404 and 410 are
// NotFound, 401 StationAuth, 403 Forbidden, 407 ProxyAuth, 5xx ServerError, anything else
// NotAStream.
std::optional<FailureKind> statusFailure(int status);

// The status line and the fields the player uses; false when the status line
// is not one.
bool parseHead(std::string_view text, AnswerHead* head);

// Whether a content type may be audio (playlists, which are text, are not).
bool playableType(const std::string& type);

// Whether a body begins like a web page rather than a stream.
bool looksLikeMarkup(std::string_view body);

}  // namespace engine
