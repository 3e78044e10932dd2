#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// What one HTTP request asks for: where, how, with which logins, and which bytes.
// Plain values, so that the request text is built by a pure function (http_answer.h).

// `length` bytes of a resource from `offset` (an HLS segment's part of a file).
struct ByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct HttpTarget {
    std::string host;  // as it goes into the Host header
    int port = 80;
    std::string path = "/";
    bool secure = false;  // https: the port left out of the Host header is 443
    // Asked over HTTP/1.1 with the connection kept open after the answer, for
    // a request whose body is read whole and whose connection may serve the next.
    bool keepAlive = false;
    // Through an HTTP proxy: the whole address goes into the request line, and
    // the proxy's login (a Proxy-Authorization value) with it when there is one.
    bool absoluteForm = false;
    std::string proxyAuthorization;
    // The station's own login (an Authorization value); empty: none.
    std::string authorization;
    // Only these bytes of the resource (Range: bytes=first-last); none: all of it.
    std::optional<ByteRange> range;
};

}  // namespace engine
