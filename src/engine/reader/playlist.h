#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The playlists stations hand out instead of a stream: plain functions over the
// body's text, so that they are tested by tables and fuzzed.
enum class PlaylistKind {
    None,       // not a playlist
    M3u,        // M3U or M3U8 that is not HLS: one address per line
    Hls,        // an HLS playlist (master or media): see hls_playlist.h
    Pls,        // [playlist] FileN=...
    Asx,        // <asx><entry><ref href="..."/></entry></asx>, tags in any case
    Xspf,       // <playlist xmlns="http://xspf.org/ns/0/"><trackList><track><location>
    Reference,  // Windows Media's "[Reference]" file: RefN=...
};

// The longest body read as a playlist; a longer answer is not one.
inline constexpr size_t kLongestPlaylist = 256 * 1024;

// A body that begins with a UTF-16 byte-order mark (FF FE little-endian, FE FF
// big-endian), as older Windows tools write playlists, as UTF-8 without the
// mark (an unpaired surrogate as U+FFFD, an odd last byte dropped); any other
// body as it is. The readers below read every body through it, so a body
// already read through it reads the same.
std::string playlistAsUtf8(std::string_view body);

// What the answer is, from its content first, then its Content-Type (lowered,
// without parameters), then the extension of its address's path. A byte-order
// mark (UTF-8 or UTF-16) and CRLF line ends are allowed. `body` may be only the
// answer's first bytes (at least what has arrived): an audio stream is never
// taken for a list.
PlaylistKind detectPlaylist(std::string_view body, std::string_view contentType,
                            std::string_view path);

// One entry of a playlist: its address as written (not yet resolved against the
// playlist's address), and the title the playlist gives it (M3U's #EXTINF,
// PLS's TitleN, the <title> of an ASX entry or of an XSPF track), as UTF-8
// whatever the playlist's encoding (see station_text.h); empty when it has none.
struct PlaylistItem {
    std::string address;
    std::string title;
};

// The entries of a playlist of `kind` (not Hls), in order, XML entities decoded,
// surrounding white space removed, empty ones dropped; at most kMostEntries.
inline constexpr size_t kMostEntries = 64;
std::vector<PlaylistItem> playlistItems(PlaylistKind kind, std::string_view body);

// The addresses of playlistItems(kind, body).
std::vector<std::string> playlistEntries(PlaylistKind kind, std::string_view body);

}  // namespace engine
