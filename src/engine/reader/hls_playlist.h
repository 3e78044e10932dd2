#pragma once

#include <array>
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

// The EXT-X-KEY in force for a segment.
struct HlsKey {
    enum class Method {
        None,    // the bytes are the stream's own
        Aes128,  // whole segments under AES-128-CBC with PKCS#7 padding
        Other,   // SAMPLE-AES, a key format other than "identity", an IV that is not one
    };
    Method method = Method::None;
    std::string uri;  // as written
    // IV=0x...; without it the segment's media sequence number is the IV.
    std::optional<std::array<uint8_t, 16>> iv;
};

// Part of a resource: `length` bytes from `offset` (EXT-X-BYTERANGE).
struct HlsByteRange {
    int64_t length = 0;
    int64_t offset = 0;
};

struct HlsSegment {
    int64_t sequence = 0;               // its media sequence number
    double durationS = 0;               // EXTINF
    std::string uri;                    // as written
    std::optional<HlsByteRange> range;  // the part of `uri` that is the segment; none: all of it
    std::string mapUri;  // EXT-X-MAP URI in force (fMP4's init section); empty when none
    std::optional<HlsByteRange> mapRange;  // the part of `mapUri` that is the init section
    HlsKey mapKey;                         // the key in force where the EXT-X-MAP tag stood
    bool discontinuity = false;            // EXT-X-DISCONTINUITY before it
    HlsKey key;
};

struct HlsPlaylist {
    bool master = false;  // variants, no segments
    std::vector<HlsVariant> variants;
    std::vector<HlsRendition> audio;
    double targetDurationS = 0;  // EXT-X-TARGETDURATION
    std::vector<HlsSegment> segments;
    bool ended = false;  // EXT-X-ENDLIST
};

// Bounds on what a playlist may list; beyond them it is not one the radio plays.
inline constexpr size_t kMostHlsEntries = 4096;
// Bounds on the numbers it declares: a larger one is held to the bound where it
// is read, so that nothing computed from a station's numbers can overflow.
inline constexpr double kLongestHlsDurationS = 24 * 60 * 60;       // EXTINF, target duration
inline constexpr int64_t kLastHlsSequence = int64_t{1} << 62;      // before the list's own count
inline constexpr int64_t kLongestHlsByteRange = int64_t{1} << 50;  // lengths and offsets
inline constexpr int64_t kMostHlsBandwidth = int64_t{1} << 50;     // bits a second

// Empty when the text does not begin with #EXTM3U (after a byte-order mark), is
// neither a master nor a media playlist, lists more than the bound above, or has
// a value that is no number at all (a negative or malformed duration, sequence
// number or byte range).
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
// end (as players do: close to live, with room to buffer). It joins again the
// same way when the numbers jump: forward past every segment it knows (the
// encoder started again with higher numbers, or the reader fell a window
// behind), or back below what it has taken with other segments under the same
// numbers (a new encoder from its start); the first segment after such a jump
// is a discontinuity. A list that went back with the same segments (a cache's
// older copy) adds nothing.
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
    // Segments of the stream that were never handed out: those that left the
    // playlist first (the reader fell behind) and those a forward jump passed.
    int64_t skipped() const;

  private:
    bool startedOver(const std::vector<HlsSegment>& list) const;
    size_t liveStart(const HlsPlaylist& media) const;
    void addSkipped(int64_t n);

    std::vector<HlsSegment> waiting_;
    int64_t nextSequence_ = -1;  // -1 until the first load
    // The last load's segments by number (URI and byte range), to tell a new
    // encoder from a stale copy.
    int64_t knownFirst_ = 0;
    std::vector<std::string> knownIds_;
    double targetS_ = 0;
    bool changed_ = true;
    bool ended_ = false;
    int64_t skipped_ = 0;
};

}  // namespace engine
