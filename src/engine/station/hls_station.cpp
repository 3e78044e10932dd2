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
// A segment longer than this is cut there: the queue's bound holds whatever a
// station sends.
constexpr size_t kLongestSegment = 16 * 1024 * 1024;
// A master playlist may name another master at most once more.
constexpr int kDeepestMaster = 2;
constexpr size_t kChunk = 16 * 1024;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Reads the ID3 tags that open packed audio: the title of the last one that
// has one, and the bytes after them. False while the tags are not whole yet.
bool splitId3(std::string* head, std::string* title) {
    for (;;) {
        const auto length = id3TagLength(*head);
        if (!length) {
            return false;
        }
        if (*length == 0 || *length > kLongestTag) {
            return true;  // no tag, or one too long to be a title's: the bytes go as they are
        }
        if (head->size() < *length) {
            return false;
        }
        const std::string t = id3Title(std::string_view(*head).substr(0, *length));
        if (!t.empty()) {
            *title = t;
        }
        head->erase(0, *length);
    }
}

}  // namespace

HlsStation::HlsStation(OpenContext& context, Url url, HlsTimes times)
    : context_(context), url_(std::move(url)), times_(times) {}

HlsStation::~HlsStation() {
    stop_.raise();
    queue_.stop();
    if (fetcher_.joinable()) {
        fetcher_.join();
    }
}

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
    const int64_t loadedAt = nowMs();
    schedule_.update(*playlist);
    nextReloadMs_ = loadedAt + schedule_.reloadAfterMs();
    first_ = schedule_.next();
    if (first_ && first_->key.method != HlsKey::Method::None) {
        *failure = FailureKind::Encrypted;
        return false;
    }
    if (!first_ && schedule_.finished()) {
        *failure = FailureKind::NotAStream;
        return false;
    }
    fetchContext_ = std::make_unique<OpenContext>(stop_, context_.nameServer, context_.trust,
                                                  context_.permanent);
    fetchContext_->lookedUp = context_.lookedUp;
    fetchContext_->proxy = context_.proxy;
    fetchContext_->pool = &pool_;
    fetcher_ = std::thread([this] { fetchAhead(); });
    return true;
}

// The fetcher's thread: reloads on the playlist's schedule, segments as the
// queue has room, each failed segment tried again after a while.
void HlsStation::fetchAhead() {
    std::optional<HlsSegment> next = std::move(first_);
    int tries = 0;
    int64_t retryAt = 0;
    double targetS = 0;
    while (!stop_.raised() && !queue_.stopped()) {
        const int64_t now = nowMs();
        if (now >= nextReloadMs_) {
            reload();
            continue;
        }
        if (!next) {
            next = schedule_.next();
        }
        if (next && next->key.method != HlsKey::Method::None) {
            queue_.finish(FailureKind::Encrypted);
            return;
        }
        if (!next && schedule_.finished()) {
            queue_.finish(FailureKind::Dropped);
            return;
        }
        const bool room = roomAhead(queue_.ahead(), times_.ahead);
        if (next && room && now >= retryAt) {
            targetS = std::max(targetS, next->durationS);
            FailureKind why = FailureKind::Dropped;
            if (fetchSegment(*next, &why)) {
                next.reset();
                tries = 0;
                continue;
            }
            if (stop_.raised()) {
                return;
            }
            queue_.noteFailure(why);
            const SegmentRetry retry =
                retrySegment(++tries, targetS, why, queue_.ahead().seconds, schedule_.waiting());
            if (retry.again) {
                retryAt = nowMs() + retry.afterMs;
            } else {
                next.reset();
                tries = 0;
            }
            continue;
        }
        int64_t wakeAt = nextReloadMs_;
        if (next && room) {
            wakeAt = std::min(wakeAt, retryAt);
        }
        const int waitMs = static_cast<int>(std::max<int64_t>(wakeAt - nowMs(), 0));
        if (next && !room) {
            queue_.waitForReader(waitMs);
        } else {
            stop_.sleepFor(waitMs);
        }
    }
}

void HlsStation::reload() {
    // The next load is due from the start of this one, not its end: a slow link
    // does not push the schedule back.
    const int64_t startedAt = nowMs();
    const Deadline deadline = Deadline::in(times_.fetchMs, stop_);
    FailureKind failure = FailureKind::Dropped;
    Opened opened = openHttp(url_, *fetchContext_, deadline, Expect::Station, &failure);
    std::string text;
    bool ok = opened.station && opened.station->kind() == StreamKind::Playlist &&
              opened.station->readBody(&text, deadline);
    if (ok) {
        recycle(opened, *fetchContext_);
    }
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
    nextReloadMs_ = startedAt + schedule_.reloadAfterMs();
}

bool HlsStation::fetchWhole(const Url& url, size_t longest, std::string* body, FailureKind* why) {
    const Deadline deadline = Deadline::in(times_.fetchMs, stop_);
    Opened opened = openHttp(url, *fetchContext_, deadline, Expect::Anything, why);
    if (!opened.station) {
        return false;
    }
    uint8_t chunk[kChunk];
    for (;;) {
        const int n = opened.station->read(chunk, sizeof chunk, times_.linkSilenceMs);
        if (n == 0) {
            recycle(opened, *fetchContext_);
            return true;
        }
        if (n < 0 || body->size() + static_cast<size_t>(n) > longest) {
            *why = n < 0 ? opened.station->failure() : FailureKind::NotAStream;
            return false;
        }
        body->append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
}

// The init section the segment needs before its bytes: when it changes, and
// again after a discontinuity, where the demuxer opens anew.
bool HlsStation::initSection(const HlsSegment& segment, std::string* init, FailureKind* why) {
    if (segment.mapUri.empty() || (segment.mapUri == mapUri_ && !segment.discontinuity)) {
        return true;
    }
    if (segment.mapUri != mapUri_) {
        const auto map = resolveUrl(url_, segment.mapUri);
        std::string bytes;
        if (!map) {
            *why = FailureKind::NotAStream;
            return false;
        }
        if (!fetchWhole(*map, kLongestInitSection, &bytes, why)) {
            return false;
        }
        mapUri_ = segment.mapUri;
        map_ = std::move(bytes);
    }
    *init = map_;
    return true;
}

// Fetches one segment into the queue, its bytes going out as they arrive. A
// segment cut short after some of it went out is passed on as it is: the
// demuxer takes it as a skip, and the stream goes on.
bool HlsStation::fetchSegment(const HlsSegment& segment, FailureKind* why) {
    const auto url = resolveUrl(url_, segment.uri);
    if (!url) {
        *why = FailureKind::UnknownAddress;
        return false;
    }
    std::string head;
    if (!initSection(segment, &head, why)) {
        return false;
    }
    const size_t initBytes = head.size();
    const Deadline deadline = Deadline::in(times_.fetchMs, stop_);
    Opened opened = openHttp(*url, *fetchContext_, deadline, Expect::Anything, why);
    if (!opened.station) {
        return false;
    }
    bool begun = false;
    size_t sent = 0;
    std::string title;
    uint8_t chunk[kChunk];
    const auto beginWith = [&](const std::string& bytes) {
        queue_.begin(segment.discontinuity, segment.durationS, title);
        queue_.append(bytes.data(), bytes.size());
        sent = bytes.size();
        begun = true;
    };
    for (;;) {
        const int n = opened.station->read(chunk, sizeof chunk, times_.linkSilenceMs);
        if (n <= 0) {
            if (!begun && n == 0 && head.size() > initBytes) {
                beginWith(head);
            }
            if (!begun) {
                *why = n < 0 ? opened.station->failure() : FailureKind::Dropped;
                return false;
            }
            queue_.end();
            if (n == 0) {
                recycle(opened, *fetchContext_);
            }
            return true;
        }
        if (!begun) {
            head.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
            std::string tail = head.substr(initBytes);
            if (!splitId3(&tail, &title) && head.size() < kLongestTag) {
                continue;
            }
            beginWith(head.substr(0, initBytes) + tail);
            continue;
        }
        if (sent + static_cast<size_t>(n) > kLongestSegment) {
            queue_.end();
            return true;
        }
        queue_.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
        sent += static_cast<size_t>(n);
    }
}

int HlsStation::read(uint8_t* buffer, int size, int stallMs) {
    if (size <= 0 || boundary_) {
        return 0;
    }
    const Deadline deadline = Deadline::in(stallMs, context_.abort);
    for (;;) {
        if (context_.abort.raised()) {
            stop_.raise();
            failure_ = FailureKind::Stalled;
            return -1;
        }
        int n = 0;
        std::optional<std::string> title;
        const SegmentQueue::Got got = queue_.take(buffer, size, &n, &title);
        if (title) {
            std::lock_guard<std::mutex> guard(lock_);
            if (*title != title_) {
                title_ = std::move(*title);
                ++serial_;
            }
        }
        switch (got) {
            case SegmentQueue::Got::Bytes:
                return n;
            case SegmentQueue::Got::Boundary:
                boundary_ = true;
                return 0;
            case SegmentQueue::Got::Finished:
                failure_ = queue_.finishedWhy();
                return failure_ == FailureKind::Dropped ? 0 : -1;
            case SegmentQueue::Got::Nothing:
                break;
        }
        if (deadline.passed()) {
            // Nothing yet: a stall, which the player waits out while it may.
            failure_ = FailureKind::Stalled;
            return -1;
        }
        queue_.waitForBytes(deadline, context_.abort);
    }
}

bool HlsStation::nextSegment() {
    if (!boundary_) {
        return false;
    }
    boundary_ = false;
    queue_.cross();
    return true;
}

FailureKind HlsStation::silenceReason() const {
    return queue_.silentBecause().value_or(FailureKind::Stalled);
}

std::string HlsStation::title(uint64_t* serial) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (serial != nullptr) {
        *serial = serial_;
    }
    return title_;
}

}  // namespace engine
