#include "engine/station/hls_station.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/reader/id3.h"

namespace engine {
namespace {

// An init section or a tag bigger than this is not one a radio stream needs.
constexpr size_t kLongestInitSection = 1024 * 1024;
constexpr size_t kLongestTag = 256 * 1024;
// A master playlist may name another master at most once more.
constexpr int kDeepestMaster = 2;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

}  // namespace

HlsStation::HlsStation(OpenContext& context, Url url, int fetchMs)
    : context_(context), url_(std::move(url)), fetchMs_(fetchMs) {}

HlsStation::~HlsStation() = default;

bool HlsStation::start(const std::string& body, const Deadline& deadline, FailureKind* failure) {
    std::optional<HlsPlaylist> playlist = parseHls(body);
    for (int depth = 0; playlist && playlist->master; ++depth) {
        const auto choice = pickVariant(*playlist);
        const auto next = choice ? resolveUrl(url_, choice->uri) : std::nullopt;
        if (!next || depth >= kDeepestMaster) {
            *failure = FailureKind::NotAStream;
            return false;
        }
        choice_ = toString(*next) + ": " + choice->why;
        url_ = *next;
        Opened opened = openHttp(url_, context_, deadline, Expect::Station, failure);
        std::string text;
        if (!opened.station || opened.station->kind() != StreamKind::Playlist ||
            !opened.station->readBody(&text, deadline)) {
            if (opened.station) {
                *failure = opened.station->failure();
            }
            return false;
        }
        url_ = opened.url;
        playlist = parseHls(text);
    }
    if (!playlist) {
        *failure = FailureKind::NotAStream;
        return false;
    }
    schedule_.update(*playlist);
    nextReloadMs_ = nowMs() + schedule_.reloadAfterMs();
    held_ = schedule_.next();
    if (held_ && held_->encrypted) {
        *failure = FailureKind::Encrypted;
        return false;
    }
    if (!held_ && schedule_.finished()) {
        *failure = FailureKind::NotAStream;
        return false;
    }
    return true;
}

bool HlsStation::reload() {
    const Deadline deadline = Deadline::in(fetchMs_, context_.abort);
    FailureKind failure = FailureKind::Dropped;
    Opened opened = openHttp(url_, context_, deadline, Expect::Station, &failure);
    std::string text;
    bool ok = opened.station && opened.station->kind() == StreamKind::Playlist &&
              opened.station->readBody(&text, deadline);
    std::optional<HlsPlaylist> playlist;
    if (ok) {
        playlist = parseHls(text);
        ok = playlist && !playlist->master;
    }
    if (ok) {
        url_ = opened.url;
        schedule_.update(*playlist);
    }
    // A failed load is tried again as a changed one would be: the segments
    // already listed still play meanwhile.
    nextReloadMs_ = nowMs() + schedule_.reloadAfterMs();
    return ok;
}

bool HlsStation::fetchWhole(const Url& url, size_t longest, std::string* body) {
    const Deadline deadline = Deadline::in(fetchMs_, context_.abort);
    FailureKind failure = FailureKind::Dropped;
    Opened opened = openHttp(url, context_, deadline, Expect::Anything, &failure);
    if (!opened.station) {
        failure_ = failure;
        return false;
    }
    uint8_t chunk[16 * 1024];
    for (;;) {
        const int n = opened.station->read(chunk, sizeof chunk, deadline.leftMs());
        if (n == 0) {
            return true;
        }
        if (n < 0 || body->size() + static_cast<size_t>(n) > longest) {
            failure_ = n < 0 ? opened.station->failure() : FailureKind::NotAStream;
            return false;
        }
        body->append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
}

bool HlsStation::openSegment(const HlsSegment& segment) {
    const auto url = resolveUrl(url_, segment.uri);
    if (!url) {
        return false;
    }
    if (!segment.mapUri.empty() && segment.mapUri != mapUri_) {
        const auto map = resolveUrl(url_, segment.mapUri);
        std::string init;
        if (!map || !fetchWhole(*map, kLongestInitSection, &init)) {
            return false;
        }
        mapUri_ = segment.mapUri;
        prefix_ += init;
    }
    const Deadline deadline = Deadline::in(fetchMs_, context_.abort);
    FailureKind failure = FailureKind::Dropped;
    Opened opened = openHttp(*url, context_, deadline, Expect::Anything, &failure);
    if (!opened.station) {
        failure_ = failure;
        return false;
    }
    segment_ = std::move(opened.station);
    segmentStart_ = true;
    return true;
}

// Packed audio segments begin with an ID3 tag (its timestamp, often a title):
// the title is taken, the tag left out, since the demuxer after the first
// segment would take it for audio.
void HlsStation::takeId3() {
    std::string head;
    uint8_t chunk[4096];
    for (;;) {
        const auto length = id3TagLength(head);
        if (length && *length == 0) {
            break;
        }
        if (length && head.size() >= *length) {
            const std::string t = id3Title(std::string_view(head).substr(0, *length));
            if (!t.empty()) {
                std::lock_guard<std::mutex> guard(lock_);
                if (t != title_) {
                    title_ = t;
                    ++serial_;
                }
            }
            head.erase(0, *length);
            continue;
        }
        if (length && *length > kLongestTag) {
            break;
        }
        const int n = segment_->read(chunk, sizeof chunk, fetchMs_);
        if (n <= 0) {
            break;
        }
        head.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
    prefix_ += head;
    segmentStart_ = false;
}

int HlsStation::read(uint8_t* buffer, int size, int stallMs) {
    if (size <= 0) {
        return 0;
    }
    if (boundary_) {
        return 0;
    }
    const Deadline deadline = Deadline::in(stallMs, context_.abort);
    for (;;) {
        if (context_.abort.raised()) {
            failure_ = FailureKind::Stalled;
            return -1;
        }
        if (segment_ && segmentStart_) {
            takeId3();
        }
        if (prefixSent_ < prefix_.size()) {
            const size_t n = std::min(static_cast<size_t>(size), prefix_.size() - prefixSent_);
            std::memcpy(buffer, prefix_.data() + prefixSent_, n);
            prefixSent_ += n;
            if (prefixSent_ == prefix_.size()) {
                prefix_.clear();
                prefixSent_ = 0;
            }
            started_ = true;
            return static_cast<int>(n);
        }
        if (segment_) {
            const int n = segment_->read(buffer, size, deadline.leftMs());
            if (n > 0) {
                started_ = true;
                return n;
            }
            if (n < 0 && segment_->failure() == FailureKind::Stalled && deadline.passed()) {
                failure_ = FailureKind::Stalled;
                return -1;
            }
            // The segment's end, or a segment cut short: the next one follows.
            segment_.reset();
            continue;
        }
        if (!held_) {
            held_ = schedule_.next();
        }
        if (held_) {
            if (held_->encrypted) {
                failure_ = FailureKind::Encrypted;
                return -1;
            }
            if (held_->discontinuity && started_ && !crossed_) {
                boundary_ = true;
                return 0;
            }
            crossed_ = false;
            const HlsSegment segment = *held_;
            held_.reset();
            // A segment that cannot be had is passed over: the stream goes on.
            missedInARow_ = openSegment(segment) ? 0 : missedInARow_ + 1;
            continue;
        }
        if (schedule_.finished()) {
            failure_ = FailureKind::Dropped;
            return 0;
        }
        const int64_t now = nowMs();
        if (now >= nextReloadMs_) {
            reload();
            continue;
        }
        const int64_t wait = std::min<int64_t>(nextReloadMs_ - now, deadline.leftMs());
        if (wait <= 0) {
            // Nothing new for the stall time: a segment that failed says why.
            if (missedInARow_ == 0) {
                failure_ = FailureKind::Stalled;
            }
            return -1;
        }
        context_.abort.sleepFor(static_cast<int>(wait));
    }
}

bool HlsStation::nextSegment() {
    if (!boundary_) {
        return false;
    }
    boundary_ = false;
    crossed_ = true;
    prefix_.clear();
    prefixSent_ = 0;
    // The new segment's init section goes out again with it.
    mapUri_.clear();
    return true;
}

std::string HlsStation::title(uint64_t* serial) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (serial != nullptr) {
        *serial = serial_;
    }
    return title_;
}

}  // namespace engine
