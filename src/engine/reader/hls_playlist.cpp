#include "engine/reader/hls_playlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "engine/connector/ascii_text.h"
#include "engine/reader/playlist_text.h"

namespace engine {
namespace {

using playlist_text::Lines;

bool allOf(std::string_view s, std::string_view chars) {
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

// A decimal duration in seconds, held to a day; empty for anything else (NaN,
// infinities, signs, hex floats and exponents are not durations).
std::optional<double> parseDuration(std::string_view s) {
    s = trimmed(s);
    if (!allOf(s, "0123456789.")) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (end != s.data() + s.size()) {
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        // Too many digits for a double: huge, or too small to be anything but 0.
        const std::string_view whole = s.substr(0, s.find('.'));
        return whole.find_first_not_of('0') == std::string_view::npos ? 0 : kLongestHlsDurationS;
    }
    if (ec != std::errc() || !(value >= 0)) {
        return std::nullopt;
    }
    return std::min(value, kLongestHlsDurationS);
}

// A decimal integer (digits alone) held to `most`; empty for anything else.
std::optional<int64_t> parseCount(std::string_view s, int64_t most) {
    s = trimmed(s);
    if (!allOf(s, "0123456789")) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        return most;
    }
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return std::min(value, most);
}

// The value of NAME in an attribute list (NAME=VALUE,NAME="VALUE, with commas"),
// quotes removed; empty when absent.
std::string_view attribute(std::string_view list, std::string_view name) {
    // Each round takes one NAME=VALUE pair off the front, whether or not it is the one wanted, so
    // that commas and names inside quotes are stepped over. The first match wins, and names are
    // compared with case. The result points into the caller's text.
    while (!list.empty()) {
        const size_t eq = list.find('=');
        if (eq == std::string_view::npos) {
            return {};
        }
        const std::string_view key = trimmed(list.substr(0, eq));
        list.remove_prefix(eq + 1);
        while (!list.empty() && isSpace(list.front())) {
            list.remove_prefix(1);
        }
        std::string_view value;
        if (!list.empty() && list.front() == '"') {
            const size_t close = list.find('"', 1);
            // For "a,b" in quotes the closing quote is at 4, so 3 characters are taken from
            // position 1. Without a closing quote the rest of the list is the value, and the loop
            // ends.
            value = list.substr(1, close == std::string_view::npos ? list.size() : close - 1);
            list.remove_prefix(close == std::string_view::npos ? list.size() : close + 1);
            // Whatever stands between the closing quote and the next comma is dropped.
            const size_t comma = list.find(',');
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        } else {
            const size_t comma = list.find(',');
            value = trimmed(list.substr(0, comma));
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
        if (key == name) {
            return value;
        }
    }
    return {};
}

// The value after "TAG:" when `line` is that tag.
bool tagValue(std::string_view line, std::string_view tag, std::string_view* value) {
    if (!line.starts_with(tag)) {
        return false;
    }
    const std::string_view rest = line.substr(tag.size());
    if (rest.empty()) {
        *value = {};
        return true;
    }
    // A longer tag with the same beginning is a different tag: #EXT-X-MEDIA-SEQUENCE leaves
    // "-SEQUENCE" after #EXT-X-MEDIA and is refused here, so the order of the tests in readLines
    // does not matter.
    if (rest[0] != ':') {
        return false;
    }
    *value = rest.substr(1);
    return true;
}

// "<n>[@<o>]": a length of at least one byte, and the offset when given.
struct WrittenRange {
    int64_t length = 0;
    std::optional<int64_t> offset;
};
std::optional<WrittenRange> parseRange(std::string_view s) {
    const size_t at = s.find('@');
    const auto length = parseCount(s.substr(0, at), kLongestHlsByteRange);
    if (!length || *length == 0) {
        return std::nullopt;
    }
    WrittenRange range{*length, std::nullopt};
    if (at != std::string_view::npos) {
        range.offset = parseCount(s.substr(at + 1), kLongestHlsByteRange);
        if (!range.offset) {
            return std::nullopt;
        }
    }
    return range;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = lowered(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// IV=0x...: at most 32 hex digits, right-aligned in 16 bytes.
std::optional<std::array<uint8_t, 16>> parseIv(std::string_view s) {
    if (!startsWithNoCase(s, "0x")) {
        return std::nullopt;
    }
    s.remove_prefix(2);
    if (s.empty() || s.size() > 32) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> iv{};
    for (size_t i = 0; i < s.size(); ++i) {
        const int digit = hexDigit(s[s.size() - 1 - i]);
        if (digit < 0) {
            return std::nullopt;
        }
        iv[15 - i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit : digit << 4);
    }
    return iv;
}

HlsKey parseKey(std::string_view list) {
    HlsKey key;
    const std::string_view method = attribute(list, "METHOD");
    if (method.empty() || method == "NONE") {
        return key;
    }
    const std::string_view format = attribute(list, "KEYFORMAT");
    key.method = method == "AES-128" && (format.empty() || format == "identity")
                     ? HlsKey::Method::Aes128
                     : HlsKey::Method::Other;
    key.uri = std::string(attribute(list, "URI"));
    if (const std::string_view iv = attribute(list, "IV"); !iv.empty()) {
        key.iv = parseIv(iv);
        if (!key.iv) {
            key.method = HlsKey::Method::Other;
        }
    }
    return key;
}

// Where each resource's last range ended: a range without an offset follows it.
class RangeEnds {
  public:
    HlsByteRange place(const std::string& uri, const WrittenRange& written) {
        int64_t& end = ends_[uri];
        const HlsByteRange range{written.length, written.offset.value_or(end)};
        // Both are held to the bound, so the sum cannot overflow.
        end = std::min(range.offset + range.length, kLongestHlsByteRange);
        return range;
    }

  private:
    std::map<std::string, int64_t> ends_;
};

// What the tags before a URI line say about it.
struct Pending {
    std::optional<double> durationS;
    std::optional<WrittenRange> range;
    bool discontinuity = false;
    std::optional<HlsVariant> variant;
};

// Reads a playlist's lines one at a time into `p`, keeping what the tags so far
// say about the lines to come; each step is false when a value is not one.
class ListReader {
  public:
    ListReader(HlsPlaylist* p, bool* media) : p_(p), media_(media) {}

    // A line that is not a tag: the URI the tags before it describe.
    bool uri(std::string_view line) {
        bool fits = true;
        if (pending_.variant) {
            fits = addVariant(line);
        } else if (pending_.durationS) {
            fits = addSegment(line);
        }
        // A URI with no EXTINF or STREAM-INF before it is not part of the list.
        pending_ = {};
        return fits;
    }

    bool tag(std::string_view line) {
        std::string_view value;
        if (tagValue(line, "#EXTINF", &value)) {
            pending_.durationS = parseDuration(value.substr(0, value.find(',')));
            return pending_.durationS.has_value();
        }
        if (tagValue(line, "#EXT-X-BYTERANGE", &value)) {
            pending_.range = parseRange(value);
            return pending_.range.has_value();
        }
        if (tagValue(line, "#EXT-X-TARGETDURATION", &value)) {
            return takeTargetDuration(value);
        }
        if (tagValue(line, "#EXT-X-MEDIA-SEQUENCE", &value)) {
            return takeSequence(value);
        }
        if (tagValue(line, "#EXT-X-DISCONTINUITY", &value)) {
            pending_.discontinuity = true;
        } else if (tagValue(line, "#EXT-X-MAP", &value)) {
            return takeMap(value);
        } else if (tagValue(line, "#EXT-X-KEY", &value)) {
            key_ = parseKey(value);
        } else if (tagValue(line, "#EXT-X-ENDLIST", &value)) {
            p_->ended = true;
        } else if (tagValue(line, "#EXT-X-STREAM-INF", &value)) {
            pending_.variant = parseVariant(value);
        } else if (tagValue(line, "#EXT-X-MEDIA", &value)) {
            return addRendition(value);
        }
        return true;
    }

  private:
    // A target duration marks a media playlist, even one that lists no segment yet.
    bool takeTargetDuration(std::string_view value) {
        const auto d = parseDuration(value);
        if (!d) {
            return false;
        }
        p_->targetDurationS = *d;
        *media_ = true;
        return true;
    }

    bool takeSequence(std::string_view value) {
        const auto n = parseCount(value, kLastHlsSequence);
        if (!n) {
            return false;
        }
        // Numbers the list from its first segment: once one is listed, it is too late.
        if (p_->segments.empty()) {
            sequence_ = *n;
        }
        return true;
    }

    bool addVariant(std::string_view uri) {
        if (p_->variants.size() == kMostHlsEntries) {
            return false;
        }
        pending_.variant->uri = std::string(uri);
        p_->variants.push_back(std::move(*pending_.variant));
        return true;
    }

    bool addSegment(std::string_view uri) {
        if (p_->segments.size() == kMostHlsEntries) {
            return false;
        }
        HlsSegment s;
        s.sequence = sequence_ + static_cast<int64_t>(p_->segments.size());
        s.durationS = *pending_.durationS;
        s.uri = std::string(uri);
        if (pending_.range) {
            s.range = ends_.place(s.uri, *pending_.range);
        }
        s.mapUri = mapUri_;
        s.mapRange = mapRange_;
        s.mapKey = mapKey_;
        s.discontinuity = pending_.discontinuity;
        s.key = key_;
        p_->segments.push_back(std::move(s));
        return true;
    }

    // EXT-X-MAP: the segments that follow start from this header, read with the
    // key in force where the map is named.
    bool takeMap(std::string_view list) {
        mapUri_ = std::string(attribute(list, "URI"));
        mapRange_.reset();
        mapKey_ = key_;
        if (const std::string_view range = attribute(list, "BYTERANGE"); !range.empty()) {
            const auto written = parseRange(range);
            if (!written) {
                return false;
            }
            mapRange_ = ends_.place(mapUri_, *written);
        }
        return true;
    }

    static HlsVariant parseVariant(std::string_view list) {
        HlsVariant v;
        v.bandwidth = parseCount(attribute(list, "BANDWIDTH"), kMostHlsBandwidth).value_or(0);
        v.codecs = std::string(attribute(list, "CODECS"));
        v.audioGroup = std::string(attribute(list, "AUDIO"));
        return v;
    }

    // EXT-X-MEDIA: only audio renditions are of use to a radio.
    bool addRendition(std::string_view list) {
        if (attribute(list, "TYPE") != "AUDIO") {
            return true;
        }
        if (p_->audio.size() == kMostHlsEntries) {
            return false;
        }
        HlsRendition r;
        r.groupId = std::string(attribute(list, "GROUP-ID"));
        r.uri = std::string(attribute(list, "URI"));
        r.isDefault = attribute(list, "DEFAULT") == "YES";
        p_->audio.push_back(std::move(r));
        return true;
    }

    HlsPlaylist* p_;
    bool* media_;
    int64_t sequence_ = 0;
    HlsKey key_;
    std::string mapUri_;
    std::optional<HlsByteRange> mapRange_;
    HlsKey mapKey_;
    RangeEnds ends_;
    Pending pending_;
};

// Reads the lines after #EXTM3U into `p`; false when a value is not one.
bool readLines(Lines& lines, HlsPlaylist* p, bool* media) {
    ListReader reader(p, media);
    std::string_view line;
    while (lines.next(&line)) {
        if (line.empty()) {
            continue;
        }
        if (!(line[0] == '#' ? reader.tag(line) : reader.uri(line))) {
            return false;
        }
    }
    return true;
}

bool isAudioCodec(std::string_view codec) {
    codec = trimmed(codec);
    for (const std::string_view audio : {"mp4a", "mp3", "ac-3", "ec-3", "opus", "flac"}) {
        if (startsWithNoCase(codec, audio)) {
            return true;
        }
    }
    return false;
}

bool audioOnly(const HlsVariant& v) {
    std::string_view codecs = v.codecs;
    // Without CODECS nothing shows that the variant has no video, so it does not count as
    // audio-only.
    if (trimmed(codecs).empty()) {
        return false;
    }
    while (true) {
        const size_t comma = codecs.find(',');
        // One name that is not audio settles it: "mp4a.40.2,avc1.4d401e" fails at its second part.
        // An empty part, as after a trailing comma, fails too.
        if (!isAudioCodec(codecs.substr(0, comma))) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        codecs.remove_prefix(comma + 1);
    }
}

// The variant with the highest BANDWIDTH among those `wanted` accepts, the first
// of equals; one without BANDWIDTH only when no other is there.
template <typename Wanted>
const HlsVariant* bestVariant(const HlsPlaylist& master, Wanted wanted, size_t* count) {
    const HlsVariant* best = nullptr;
    *count = 0;
    for (const HlsVariant& v : master.variants) {
        if (v.uri.empty() || !wanted(v)) {
            continue;
        }
        ++*count;
        // The strict comparison keeps the first of equals. The null test lets a variant with
        // bandwidth 0 be chosen when nothing better follows.
        if (best == nullptr || v.bandwidth > best->bandwidth) {
            best = &v;
        }
    }
    return best;
}

std::string describeBandwidth(int64_t bitsPerSecond) {
    if (bitsPerSecond <= 0) {
        return "no stated bandwidth";
    }
    // Rounded without adding to the number first: it may be the largest one read.
    const int64_t kbits = bitsPerSecond / 1000 + (bitsPerSecond % 1000 >= 500 ? 1 : 0);
    return std::to_string(kbits) + " kbit/s";
}

std::string describeVariant(const HlsVariant& v) {
    std::string out = describeBandwidth(v.bandwidth);
    if (!v.codecs.empty()) {
        out += ", codecs " + v.codecs;
    }
    return out;
}

// "the only audio-only variant (...)" or "the audio-only variant with the
// highest bandwidth of 3 (...)".
std::string describeChoice(std::string_view kind, size_t count, const HlsVariant& v) {
    const std::string detail = " (" + describeVariant(v) + ")";
    if (count == 1) {
        return "the only " + std::string(kind) + detail;
    }
    return "the " + std::string(kind) + " with the highest bandwidth of " + std::to_string(count) +
           detail;
}

// The rendition with its own URI in the group the best-paid variant uses, the
// DEFAULT one of that group first.
const HlsRendition* bestRendition(const HlsPlaylist& master) {
    const HlsRendition* best = nullptr;
    int64_t bestGroup = -1;
    for (const HlsRendition& r : master.audio) {
        if (r.uri.empty()) {
            continue;
        }
        // A group ranks by the highest bandwidth among the variants that name it, and at 0 when
        // none does. A group used at 128000 therefore beats one used at 64000, even if the
        // latter's rendition is the default; DEFAULT only decides between equal ranks.
        int64_t group = 0;
        for (const HlsVariant& v : master.variants) {
            if (v.audioGroup == r.groupId) {
                group = std::max(group, v.bandwidth);
            }
        }
        if (best == nullptr || group > bestGroup ||
            (group == bestGroup && r.isDefault && !best->isDefault)) {
            best = &r;
            bestGroup = group;
        }
    }
    return best;
}

}  // namespace

// Needed before parseHls where a plain list is possible: parseHls would take an #EXTM3U list with
// valid #EXTINF durations as a media playlist, even without any EXT-X- tag.
bool isHls(std::string_view text) {
    Lines lines(withoutBom(text));
    std::string_view line;
    while (lines.next(&line)) {
        if (line.starts_with("#EXT-X-")) {
            return true;
        }
    }
    return false;
}

std::optional<HlsPlaylist> parseHls(std::string_view text) {
    Lines lines(withoutBom(text));
    std::string_view first;
    if (!lines.next(&first) || first != "#EXTM3U") {
        return std::nullopt;
    }
    HlsPlaylist p;
    bool media = false;
    if (!readLines(lines, &p, &media)) {
        return std::nullopt;
    }
    // A single variant makes it a master. Segments listed beside it are dropped, so a caller sees
    // one kind or the other.
    p.master = !p.variants.empty();
    if (p.master) {
        p.segments.clear();
        p.ended = false;
        return p;
    }
    if (!media && p.segments.empty()) {
        return std::nullopt;
    }
    // Without the tag, the longest segment stands in for the target duration: the
    // target is the bound on every segment's length (RFC 8216, 4.3.3.1).
    if (p.targetDurationS == 0) {
        for (const HlsSegment& s : p.segments) {
            // Rounded up to whole seconds: segments of 9.2 and 9.97 give 10. With no segments it
            // stays 0, and HlsSchedule then keeps the target it had.
            p.targetDurationS = std::max(p.targetDurationS, std::ceil(s.durationS));
        }
    }
    return p;
}

std::optional<HlsChoice> pickVariant(const HlsPlaylist& master) {
    size_t count = 0;
    // The condition runs first, so `count` is already filled when describeChoice reads it.
    if (const HlsVariant* v = bestVariant(master, audioOnly, &count)) {
        return HlsChoice{v->uri, describeChoice("audio-only variant", count, *v)};
    }
    if (const HlsRendition* r = bestRendition(master)) {
        return HlsChoice{r->uri, "the audio rendition of group \"" + r->groupId + "\"" +
                                     (r->isDefault ? " (default)" : "") +
                                     ", since no variant is audio-only"};
    }
    if (const HlsVariant* v = bestVariant(
            master, [](const HlsVariant&) { return true; }, &count)) {
        return HlsChoice{v->uri, describeChoice("variant", count, *v) +
                                     ", since none is audio-only and no audio rendition has a URI"};
    }
    return std::nullopt;
}

void HlsSchedule::addSkipped(int64_t n) {
    skipped_ = n > std::numeric_limits<int64_t>::max() - skipped_
                   ? std::numeric_limits<int64_t>::max()
                   : skipped_ + n;
}

namespace {

// What tells one segment from another: its URI, and its part of the file when
// the segments are parts of one (a new encoder may write a file of the same name).
std::string segmentId(const HlsSegment& s) {
    if (!s.range) {
        return s.uri;
    }
    return s.uri + " " + std::to_string(s.range->offset) + "+" + std::to_string(s.range->length);
}

}  // namespace

// A list whose numbers went back below what was taken is another encoder's
// when it has other segments under the numbers the last load listed, or none
// of those numbers at all; with the same segments it is an older copy.
bool HlsSchedule::startedOver(const std::vector<HlsSegment>& list) const {
    bool overlap = false;
    for (const HlsSegment& s : list) {
        // Both numbers are below 2^62 + the bound on entries: no overflow.
        const int64_t at = s.sequence - knownFirst_;
        if (at < 0 || at >= static_cast<int64_t>(knownIds_.size())) {
            continue;
        }
        if (knownIds_[static_cast<size_t>(at)] != segmentId(s)) {
            return true;
        }
        overlap = true;
    }
    return !overlap;
}

// Where a live stream is joined: three target durations from the end, close to
// live with room to buffer; an ended list from its first segment.
size_t HlsSchedule::liveStart(const HlsPlaylist& media) const {
    const std::vector<HlsSegment>& list = media.segments;
    if (media.ended) {
        return 0;
    }
    size_t from = list.size() - 1;
    double remainingS = list[from].durationS;
    while (from > 0 && remainingS < 3 * targetS_) {
        --from;
        remainingS += list[from].durationS;
    }
    return from;
}

size_t HlsSchedule::update(const HlsPlaylist& media) {
    if (media.master) {
        changed_ = false;
        return 0;
    }
    if (media.targetDurationS > 0) {
        targetS_ = media.targetDurationS;
    }
    ended_ = media.ended;
    const std::vector<HlsSegment>& list = media.segments;
    if (list.empty()) {
        changed_ = false;
        return 0;
    }
    const int64_t first = list.front().sequence;
    const bool known = nextSequence_ >= 0;
    const bool forward = known && first > nextSequence_;
    const bool back = known && first < nextSequence_ && startedOver(list);
    size_t from = 0;
    if (!known || forward || back) {
        addSkipped(static_cast<int64_t>(waiting_.size()));
        waiting_.clear();
        from = liveStart(media);
        if (forward) {
            // The gap to the new list, and what of it comes before the live point.
            addSkipped(first - nextSequence_);
            addSkipped(static_cast<int64_t>(from));
        }
        nextSequence_ = list[from].sequence;
    } else {
        const auto gone =
            std::find_if(waiting_.begin(), waiting_.end(),
                         [first](const HlsSegment& s) { return s.sequence >= first; });
        addSkipped(gone - waiting_.begin());
        waiting_.erase(waiting_.begin(), gone);
    }
    knownFirst_ = first;
    knownIds_.clear();
    for (const HlsSegment& s : list) {
        knownIds_.push_back(segmentId(s));
    }
    size_t added = 0;
    for (size_t i = from; i < list.size(); ++i) {
        if (list[i].sequence >= nextSequence_) {
            waiting_.push_back(list[i]);
            if ((forward || back) && added == 0) {
                // Another encoder's bytes, or a stream joined again further on:
                // the demuxer opens anew.
                waiting_.back().discontinuity = true;
            }
            nextSequence_ = list[i].sequence + 1;
            ++added;
        }
    }
    changed_ = added > 0;
    return added;
}

std::optional<HlsSegment> HlsSchedule::next() {
    if (waiting_.empty()) {
        return std::nullopt;
    }
    HlsSegment s = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    return s;
}

int HlsSchedule::reloadAfterMs() const {
    // A target of 6 gives 6000 ms after a change and 3000 ms otherwise. Clamping before the cast
    // keeps a target of a whole day within int, and a target still at 0 gives 500 ms.
    const double ms = targetS_ * (changed_ ? 1000 : 500);
    return static_cast<int>(std::clamp(ms, 500.0, 30000.0));
}

bool HlsSchedule::finished() const {
    // The end tag alone is not enough, as segments may still be waiting to be handed out.
    return ended_ && waiting_.empty();
}

int64_t HlsSchedule::skipped() const {
    return skipped_;
}

}  // namespace engine
