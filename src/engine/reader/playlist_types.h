#pragma once

#include <optional>
#include <string_view>

namespace engine {

// What a Content-Type says an answer is a playlist of. The body still has the
// last word: an M3U type may carry HLS, a Windows Media type an ASX or a
// "[Reference]" file.
enum class PlaylistFamily { M3u, Pls, WindowsMedia, Xspf };

struct PlaylistType {
    std::string_view contentType;  // lowered, without parameters
    PlaylistFamily family;
};

// Every Content-Type that names a playlist, in one table for the playlist
// reader and for the answer's check that it is audio: several are audio/ types,
// yet what they bring is text to read, never audio to play.
inline constexpr PlaylistType kPlaylistTypes[] = {
    {"audio/x-mpegurl", PlaylistFamily::M3u},
    {"audio/mpegurl", PlaylistFamily::M3u},
    {"application/x-mpegurl", PlaylistFamily::M3u},
    {"application/vnd.apple.mpegurl", PlaylistFamily::M3u},
    {"audio/x-scpls", PlaylistFamily::Pls},
    {"audio/scpls", PlaylistFamily::Pls},
    {"video/x-ms-asf", PlaylistFamily::WindowsMedia},
    {"video/x-ms-wvx", PlaylistFamily::WindowsMedia},
    {"audio/x-ms-wax", PlaylistFamily::WindowsMedia},
    {"video/x-ms-asx", PlaylistFamily::WindowsMedia},
    {"application/xspf+xml", PlaylistFamily::Xspf},
};

// The family a Content-Type (lowered, without parameters) names; none for a
// type that is no playlist's.
constexpr std::optional<PlaylistFamily> playlistFamily(std::string_view type) {
    for (const PlaylistType& t : kPlaylistTypes) {
        if (t.contentType == type) {
            return t.family;
        }
    }
    return std::nullopt;
}

}  // namespace engine
