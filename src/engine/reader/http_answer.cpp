/*
 * Builds the request text for a station and interprets what comes back, keeping no state between
 * calls; what is learned travels in an AnswerHead. While bytes arrive, the caller checks them with
 * mayBeStatusLine, waits until headLength is non-zero, and passes exactly that many bytes to
 * parseHead. The status is then tested with isRedirect before statusFailure, which would report a
 * redirect as a plain failure. The type and the first body bytes are judged last, by playableType
 * and looksLikeMarkup.
 */
#include "engine/reader/http_answer.h"

#include <algorithm>
#include <charconv>

#include "engine/connector/ascii_text.h"
#include "engine/reader/playlist_types.h"
#include "engine/reader/station_text.h"

namespace engine {
namespace {

// An interval of exactly 1 MiB is still accepted; anything above it is read as 0, which the reader
// treats as a stream without title blocks.
constexpr size_t kLongestMetaint = 1024 * 1024;
// No body is a petabyte long: a larger length is a server's way of writing
// "endless" (the largest number it has), and is taken as no length at all.
constexpr uint64_t kLongestContentLength = uint64_t{1} << 50;

// Escapes spaces, control bytes, DEL and all bytes outside ASCII, so "/é" in UTF-8 becomes
// "/%C3%A9". A '%' passes unchanged, so a path that is already escaped is not escaped twice.
std::string requestPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path.empty() ? std::string("/") : path) {
        // Where char is signed, a byte such as 0xC3 is negative; without the cast the shift would
        // give an index outside kHex.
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

// Whether the last of a Transfer-Encoding's codings is chunked: only then are
// the chunks the body's framing (gzip after chunked would still be gzip).
bool lastCodingChunked(std::string_view codings) {
    const size_t comma = codings.rfind(',');
    // "gzip, chunked" yields true and "chunked, gzip" false; parameters after a ';' are cut off
    // before the comparison.
    const std::string_view last =
        trimmedOfLineSpace(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
    return lowered(last.substr(0, last.find(';'))) == "chunked";
}

}  // namespace

std::string buildRequest(const HttpTarget& target) {
    std::string host = target.host;
    // The port is named only when it differs from the scheme's default. The result serves both the
    // Host field and the absolute form, so the two always agree.
    if (target.port != (target.secure ? 443 : 80)) {
        host += ':' + std::to_string(target.port);
    }
    const std::string where = target.absoluteForm ? "http://" + host + requestPath(target.path)
                                                  : requestPath(target.path);
    std::string logins;
    if (!target.authorization.empty()) {
        logins += "Authorization: " + target.authorization + "\r\n";
    }
    // A request that is not in absolute form is addressed to the station itself, which must not
    // receive the proxy's login.
    if (target.absoluteForm && !target.proxyAuthorization.empty()) {
        logins += "Proxy-Authorization: " + target.proxyAuthorization + "\r\n";
    }
    std::string range;
    // The last position in a Range is inclusive: offset 100 with length 50 asks for
    // "bytes=100-149". A length of 0 cannot be written that way, so no field is sent.
    if (target.range && target.range->length > 0) {
        range = "Range: bytes=" + std::to_string(target.range->offset) + "-" +
                std::to_string(target.range->offset + target.range->length - 1) + "\r\n";
    }
    // One flag picks both the protocol version and the Connection field, so they cannot contradict
    // each other. The final empty line ends the head.
    return "GET " + where + (target.keepAlive ? " HTTP/1.1" : " HTTP/1.0") + "\r\n" + logins +
           range +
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
           "Icy-MetaData: 1\r\n" +
           (target.keepAlive ? "Connection: keep-alive\r\n" : "Connection: Close\r\n") + "\r\n";
}

bool mayBeStatusLine(std::string_view head) {
    for (const std::string_view start : {"HTTP/1.", "ICY "}) {
        // Only the part both strings have is compared, so an empty head or "HT" still passes,
        // while "HTTP/2" fails at its sixth character or later.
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
    // The earlier blank line wins, because the other kind may occur by chance in body bytes that
    // arrived with the head.
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        return crlf + 4;
    }
    return lf == std::string_view::npos ? 0 : lf + 2;
}

bool parseHead(std::string_view text, AnswerHead* head) {
    size_t lineEnd = text.find('\n');
    const std::string_view status = trimmedOfLineSpace(text.substr(0, lineEnd));
    const size_t space = status.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    // Works for "HTTP/1.0 200 OK" and "ICY 200 OK" alike, as the code is taken after the first
    // space. Text without a number there fails the parse.
    const std::string_view code = trimmedOfLineSpace(status.substr(space + 1)).substr(0, 3);
    if (std::from_chars(code.data(), code.data() + code.size(), head->status).ec != std::errc{}) {
        return false;
    }
    if (status.substr(0, 7) == "HTTP/1." && status.size() > 7 && status[7] >= '0' &&
        status[7] <= '9') {
        head->version = status[7] == '0' ? 10 : 11;
    }
    bool coded = false;
    bool lengthGood = true;
    std::optional<uint64_t> length;
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        // On a last line without a newline, lineEnd is npos and the count is huge; substr clips it
        // to the end of the text.
        const std::string_view line = text.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string name = lowered(trimmedOfLineSpace(line.substr(0, colon)));
        const std::string_view value = trimmedOfLineSpace(line.substr(colon + 1));
        if (name == "content-type") {
            head->contentType = lowered(trimmedOfLineSpace(value.substr(0, value.find(';'))));
        } else if (name == "icy-metaint") {
            size_t n = 0;
            // from_chars stops at the first character that is no digit, so the end is compared
            // too: "8192x" counts as unusable.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // Without a usable interval the titles cannot be found; the audio is
            // still worth trying.
            head->metaint =
                (ec == std::errc{} && end == value.data() + value.size() && n <= kLongestMetaint)
                    ? n
                    : 0;
        } else if (name == "icy-name") {
            head->name = stationText(value);
        } else if (name == "location") {
            head->location = std::string(value);
        } else if (name == "transfer-encoding") {
            // Repeated fields add codings: the last field's last one counts.
            coded = true;
            head->chunked = lastCodingChunked(value);
        } else if (name == "connection") {
            // Repeated fields add options.
            head->connection += (head->connection.empty() ? "" : ", ") + lowered(value);
        } else if (name == "content-length") {
            uint64_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // Digits only, and the same value wherever the field is repeated.
            if (ec != std::errc{} || end != value.data() + value.size() ||
                n > kLongestContentLength || (length && *length != n)) {
                // Never set back to true, so one bad field discards the length even if a good one
                // follows.
                lengthGood = false;
            }
            length = n;
        }
    }
    // A transfer coding frames the body itself; without one, the length ends it.
    head->contentLength = !coded && lengthGood ? length : std::nullopt;
    return true;
}

bool keepsConnection(const AnswerHead& head) {
    bool close = false;
    bool keepAlive = false;
    std::string_view options = head.connection;
    while (!options.empty()) {
        const size_t comma = options.find(',');
        const std::string_view option = trimmedOfLineSpace(options.substr(0, comma));
        close = close || option == "close";
        keepAlive = keepAlive || option == "keep-alive";
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    }
    // Decided only after all options are read, so "close" wins over "keep-alive" in either order.
    if (close) {
        return false;
    }
    return head.version == 11 || (head.version == 10 && keepAlive);
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect status without a Location also ends up here and falls through to NotAStream.
std::optional<FailureKind> statusFailure(int status) {
    if (status >= 200 && status <= 299) {
        return std::nullopt;
    }
    if (status == 404 || status == 410) {
        return FailureKind::NotFound;
    }
    if (status == 401) {
        return FailureKind::StationAuth;
    }
    if (status == 407) {
        return FailureKind::ProxyAuth;
    }
    if (status == 403) {
        return FailureKind::Forbidden;
    }
    if (status >= 500 && status <= 599) {
        return FailureKind::ServerError;
    }
    return FailureKind::NotAStream;
}

bool playableType(const std::string& type) {
    // Playlists are served as audio types too, but they are text.
    if (playlistFamily(type)) {
        return false;
    }
    // An answer that names no type gets the benefit of the doubt. The comparisons are
    // case-sensitive and rely on parseHead having lowered the type.
    return type.empty() || type.rfind("audio/", 0) == 0 || type == "application/ogg" ||
           type == "application/octet-stream";
}

// Only the very beginning counts, after a byte order mark and white space. An XML playlist may
// also open with "<?xml", so the caller tries playlist detection first.
bool looksLikeMarkup(std::string_view body) {
    body = trimmedOfLineSpace(withoutBom(body));
    for (const std::string_view start : {"<!doctype", "<html", "<?xml", "<head", "<body"}) {
        if (startsWithNoCase(body, start)) {
            return true;
        }
    }
    return false;
}

}  // namespace engine
