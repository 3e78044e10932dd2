#include "engine/station/hls_station.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/reader/id3.h"
#include "engine/station/segment_body.h"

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
// A key is 16 bytes: an answer longer than this is no key, and is not read on.
constexpr size_t kLongestKey = 1024;
// Keys kept at once: a stream that changes its key now and then needs two.
constexpr size_t kMostKeys = 16;

// Whether the radio can decrypt what the segment needs: its bytes and its init
// section are in the clear or under AES-128.
bool decryptable(const HlsSegment& segment) {
    return segment.key.method != HlsKey::Method::Other &&
           (segment.mapUri.empty() || segment.mapKey.method != HlsKey::Method::Other);
}

std::optional<ByteRange> byteRange(const std::optional<HlsByteRange>& range) {
    if (!range) {
        return std::nullopt;
    }
    // The playlist's reader holds both to 2^50: they are not negative.
    return ByteRange{static_cast<uint64_t>(range->offset), static_cast<uint64_t>(range->length)};
}

// The init section's identity: the same file under another range is another one.
std::string mapId(const HlsSegment& segment) {
    if (!segment.mapRange) {
        return segment.mapUri;
    }
    return segment.mapUri + " " + std::to_string(segment.mapRange->offset) + "+" +
           std::to_string(segment.mapRange->length);
}

// Without an IV in the tag, the segment's media sequence number is its IV, as
// 16 bytes big-endian.
AesCbcDecryptor::Block ivFor(const HlsKey& key, int64_t sequence) {
    if (key.iv) {
        return *key.iv;
    }
    AesCbcDecryptor::Block iv{};
    auto n = static_cast<uint64_t>(sequence);
    for (size_t i = 0; i < 8; ++i) {
        iv[15 - i] = static_cast<uint8_t>(n & 0xFF);
        n >>= 8;
    }
    return iv;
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

// Hands one segment to the queue: its init section first, then its own bytes,
// held until the ID3 tags that open it are whole (their title goes with the
// segment), then as they come.
class SegmentHandout {
  public:
    SegmentHandout(SegmentQueue& queue, const HlsSegment& segment, std::string init)
        : queue_(queue), segment_(segment), head_(std::move(init)), initBytes_(head_.size()) {}

    // False when the segment is too long: it is ended where it is.
    bool give(const std::string& bytes) {
        if (bytes.empty()) {
            return true;
        }
        if (!begun_) {
            head_ += bytes;
            std::string tail = head_.substr(initBytes_);
            if (splitId3(&tail, &title_) || head_.size() >= kLongestTag) {
                begin(head_.substr(0, initBytes_) + tail);
            }
            return true;
        }
        if (sent_ + bytes.size() > kLongestSegment) {
            queue_.end();
            return false;
        }
        queue_.append(bytes.data(), bytes.size());
        sent_ += bytes.size();
        return true;
    }

    // The body is over (`whole`: it came whole). What is held goes out when
    // the segment came whole with bytes of its own; false when none went out.
    bool finish(bool whole) {
        if (!begun_ && whole && head_.size() > initBytes_) {
            begin(head_);
        }
        if (!begun_) {
            return false;
        }
        queue_.end();
        return true;
    }

  private:
    void begin(const std::string& bytes) {
        queue_.begin(segment_.discontinuity, segment_.durationS, title_);
        queue_.append(bytes.data(), bytes.size());
        sent_ = bytes.size();
        begun_ = true;
    }

    SegmentQueue& queue_;
    const HlsSegment& segment_;
    std::string head_;  // the init section and what is held of the segment
    const size_t initBytes_;
    bool begun_ = false;
    size_t sent_ = 0;
    std::string title_;
};

// Reads a segment's answer from `station` through `body` into `out`, a chunk at
// a time, until it ends. True when the segment went out; `whole` then says that
// its body came whole, so that its connection may be kept.
bool readSegment(HttpStation& station, SegmentBody& body, int silenceMs, SegmentHandout& out,
                 bool* whole, FailureKind* why) {
    uint8_t chunk[kChunk];
    for (;;) {
        const int n = station.read(chunk, sizeof chunk, silenceMs);
        std::string bytes;
        if (n > 0) {
            body.take(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n), &bytes);
        }
        // The end of the body, or of the range: the segment came whole.
        const bool ended = n == 0 || body.complete();
        if (n < 0 || ended) {
            body.end(ended, &bytes);
        }
        if (!out.give(bytes)) {
            return true;  // cut at the bound, its connection not read to the end
        }
        if (n > 0 && !ended) {
            continue;
        }
        if (!out.finish(ended)) {
            *why = n < 0 ? station.failure() : FailureKind::Dropped;
            return false;
        }
        *whole = ended;
        return true;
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
    if (first_ && !decryptable(*first_)) {
        *failure = FailureKind::Encrypted;
        return false;
    }
    // The first key before the fetching begins: a stream whose key cannot be
    // had says so at once, not as silence.
    if (first_ && !keysFor(*first_, context_, deadline, failure)) {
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
        if (next && !decryptable(*next)) {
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

// Opens `url`, or only the part of it that `range` names.
Opened HlsStation::openPart(const Url& url, const std::optional<HlsByteRange>& range,
                            OpenContext& context, const Deadline& deadline, FailureKind* why) {
    context.range = byteRange(range);
    Opened opened = openHttp(url, context, deadline, Expect::Anything, why);
    context.range.reset();
    return opened;
}

bool HlsStation::fetchWhole(const Url& url, const std::optional<HlsByteRange>& range,
                            OpenContext& context, const Deadline& deadline, size_t longest,
                            std::string* body, FailureKind* why) {
    Opened opened = openPart(url, range, context, deadline, why);
    if (!opened.station) {
        return false;
    }
    SegmentBody part(byteRange(range), opened.station->status(), nullptr);
    uint8_t chunk[kChunk];
    for (;;) {
        const int n = opened.station->read(chunk, sizeof chunk, times_.linkSilenceMs);
        if (n < 0) {
            *why = opened.station->failure();
            return false;
        }
        part.take(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n), body);
        if (body->size() > longest) {
            *why = FailureKind::NotAStream;
            return false;
        }
        if (n == 0 || part.complete()) {
            recycle(opened, context);
            return true;
        }
    }
}

// The key's 16 bytes, fetched once for the station and kept (a few at most,
// the oldest let go first). False when it cannot be had or is not 16 bytes.
bool HlsStation::keyFor(const HlsKey& key, OpenContext& context, const Deadline& deadline,
                        AesCbcDecryptor::Block* bytes) {
    const auto url = key.uri.empty() ? std::nullopt : resolveUrl(url_, key.uri);
    if (!url) {
        return false;
    }
    const std::string address = toString(*url);
    if (const auto kept = keys_.find(address); kept != keys_.end()) {
        *bytes = kept->second;
        return true;
    }
    std::string body;
    FailureKind why = FailureKind::Dropped;
    if (!fetchWhole(*url, std::nullopt, context, deadline, kLongestKey, &body, &why) ||
        body.size() != bytes->size()) {
        return false;
    }
    std::copy(body.begin(), body.end(), bytes->begin());
    if (keyOrder_.size() == kMostKeys) {
        keys_.erase(keyOrder_.front());
        keyOrder_.pop_front();
    }
    keys_.emplace(address, *bytes);
    keyOrder_.push_back(address);
    return true;
}

// Fetches the keys the segment needs (its own and its init section's), unless kept.
bool HlsStation::keysFor(const HlsSegment& segment, OpenContext& context, const Deadline& deadline,
                         FailureKind* why) {
    AesCbcDecryptor::Block bytes{};
    const bool keyed = segment.key.method == HlsKey::Method::Aes128;
    const bool mapKeyed =
        !segment.mapUri.empty() && segment.mapKey.method == HlsKey::Method::Aes128;
    if ((keyed && !keyFor(segment.key, context, deadline, &bytes)) ||
        (mapKeyed && !keyFor(segment.mapKey, context, deadline, &bytes))) {
        *why = FailureKind::KeyUnavailable;
        return false;
    }
    return true;
}

// A decryptor for bytes under `key`, null for bytes in the clear.
bool HlsStation::decryptorFor(const HlsKey& key, int64_t sequence,
                              std::unique_ptr<AesCbcDecryptor>* decryptor, FailureKind* why) {
    decryptor->reset();
    if (key.method != HlsKey::Method::Aes128) {
        return true;
    }
    AesCbcDecryptor::Block bytes{};
    if (!keyFor(key, *fetchContext_, Deadline::in(times_.fetchMs, stop_), &bytes)) {
        *why = FailureKind::KeyUnavailable;
        return false;
    }
    *decryptor = AesCbcDecryptor::make(bytes, ivFor(key, sequence));
    if (!*decryptor) {
        *why = FailureKind::EngineFault;
        return false;
    }
    return true;
}

// The init section the segment needs before its bytes: when it changes, and
// again after a discontinuity, where the demuxer opens anew.
bool HlsStation::initSection(const HlsSegment& segment, std::string* init, FailureKind* why) {
    const std::string id = mapId(segment);
    if (segment.mapUri.empty() || (id == mapId_ && !segment.discontinuity)) {
        return true;
    }
    if (id != mapId_) {
        const auto map = resolveUrl(url_, segment.mapUri);
        std::string bytes;
        if (!map) {
            *why = FailureKind::NotAStream;
            return false;
        }
        std::unique_ptr<AesCbcDecryptor> decryptor;
        if (!decryptorFor(segment.mapKey, segment.sequence, &decryptor, why) ||
            !fetchWhole(*map, segment.mapRange, *fetchContext_, Deadline::in(times_.fetchMs, stop_),
                        kLongestInitSection, &bytes, why)) {
            return false;
        }
        if (decryptor) {
            std::string plain;
            decryptor->push(bytes.data(), bytes.size(), &plain);
            decryptor->finish(&plain);
            bytes = std::move(plain);
        }
        mapId_ = id;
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
    std::string init;
    std::unique_ptr<AesCbcDecryptor> decryptor;
    if (!initSection(segment, &init, why) ||
        !decryptorFor(segment.key, segment.sequence, &decryptor, why)) {
        return false;
    }
    const Deadline deadline = Deadline::in(times_.fetchMs, stop_);
    Opened opened = openPart(*url, segment.range, *fetchContext_, deadline, why);
    if (!opened.station) {
        return false;
    }
    SegmentBody body(byteRange(segment.range), opened.station->status(), std::move(decryptor));
    SegmentHandout out(queue_, segment, std::move(init));
    bool whole = false;
    if (!readSegment(*opened.station, body, times_.linkSilenceMs, out, &whole, why)) {
        return false;
    }
    if (whole) {
        recycle(opened, *fetchContext_);
    }
    return true;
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
            noteTitle(std::move(*title));
        }
        if (got != SegmentQueue::Got::Nothing) {
            return readResult(got, n);
        }
        if (deadline.passed()) {
            // Nothing yet: a stall, which the player waits out while it may.
            failure_ = FailureKind::Stalled;
            return -1;
        }
        queue_.waitForBytes(deadline, context_.abort);
    }
}

void HlsStation::noteTitle(std::string title) {
    std::lock_guard<std::mutex> guard(lock_);
    if (title != title_) {
        title_ = std::move(title);
        ++serial_;
    }
}

int HlsStation::readResult(SegmentQueue::Got got, int n) {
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
    return 0;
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
