#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// An HLS playlist (RFC 8216) as far as a radio needs it: plain functions over the
// text, tested by tables and fuzzed.

struct HlsVariant {
    std::string uri;         // as written
    int64_t bandwidth = 0;   // BANDWIDTH, bits a second; 0 when absent
    std::string codecs;      // CODECS, as written ("mp4a.40.2,avc1.4d401e")
    std::string audioGroup;  // AUDIO="..."; empty when none
};

struct HlsRendition {  // EXT-X-MEDIA with TYPE=AUDIO
    std::string groupId;
    std::string uri;  // empty: the audio is inside the variants' own streams
    bool isDefault = false;
};

struct HlsSegment {
    int64_t sequence = 0;        // its media sequence number
    double durationS = 0;        // EXTINF
    std::string uri;             // as written
    std::string mapUri;          // EXT-X-MAP URI in force (fMP4's init section); empty when none
    bool discontinuity = false;  // EXT-X-DISCONTINUITY before it
    bool encrypted = false;      // an EXT-X-KEY other than METHOD=NONE is in force
};

struct HlsPlaylist {
    bool master = false;  // variants, no segments
    std::vector<HlsVariant> variants;
    std::vector<HlsRendition> audio;
    double targetDurationS = 0;  // EXT-X-TARGETDURATION
    std::vector<HlsSegment> segments;
    bool ended = false;  // EXT-X-ENDLIST
};

// Bounds on what a playlist may declare; beyond them it is not one the radio plays.
inline constexpr size_t kMostHlsEntries = 4096;

// Empty when the text does not begin with #EXTM3U (after a byte-order mark) or
// is neither a master nor a media playlist (or beyond the bounds above).
std::optional<HlsPlaylist> parseHls(std::string_view text);

// Whether an M3U text is HLS (has EXT-X- tags) rather than a plain list.
bool isHls(std::string_view text);

// What a radio plays of a master playlist: the URI to load next (as written),
// and why it was chosen, in words for the log. Audio-only variants (CODECS names
// only audio codecs: mp4a, mp3, ac-3, ec-3, opus, flac) or an audio rendition with
// its own URI come first, since only the sound is wanted; among equals, the
// highest BANDWIDTH (a radio's variants all fit a listener's line, the best is
// the best heard), a variant without BANDWIDTH last. Empty when there is nothing.
struct HlsChoice {
    std::string uri;
    std::string why;
};
std::optional<HlsChoice> pickVariant(const HlsPlaylist& master);

// Follows a live media playlist across reloads: hands out each segment once, in
// order, by media sequence number, neither twice nor skipping one that is still
// listed. On the first load a live stream starts three target durations from its
// end (as players do: close to live, with room to buffer).
class HlsSchedule {
  public:
    // Takes a (re)loaded media playlist; returns how many new segments it added.
    size_t update(const HlsPlaylist& media);
    // The next segment to fetch, if any is waiting.
    std::optional<HlsSegment> next();
    // How long to wait before loading the playlist again: the target duration
    // after a change, half of it when the playlist had not changed (RFC 8216,
    // 6.3.4). In milliseconds, at least 500, at most 30000.
    int reloadAfterMs() const;
    // The playlist said EXT-X-ENDLIST and every segment was handed out.
    bool finished() const;
    // Segments are listed that have not been handed out yet.
    bool waiting() const { return !waiting_.empty(); }
    // Segments that left the playlist before they were handed out (the reader
    // fell behind): they are gone, and are counted here.
    int64_t skipped() const;

  private:
    std::vector<HlsSegment> waiting_;
    int64_t nextSequence_ = -1;  // -1 until the first load
    double targetS_ = 0;
    bool changed_ = true;
    bool ended_ = false;
    int64_t skipped_ = 0;
};

}  // namespace engine
