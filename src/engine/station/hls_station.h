#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/connector/abort_signal.h"
#include "engine/connector/aes_cbc.h"
#include "engine/reader/hls_playlist.h"
#include "engine/station/hls_ahead.h"
#include "engine/station/segment_queue.h"
#include "engine/station/station_opener.h"
#include "engine/station/station_reader.h"

namespace engine {

struct HlsTimes {
    int fetchMs = 5000;         // to open a playlist or a segment and read its answer's head
    int linkSilenceMs = 10000;  // no byte of a segment for this long: the segment failed
    AheadLimits ahead;
};

// A live HLS stream read as one stream of bytes. A thread of its own fetches
// ahead of the sound: it loads the media playlist again on the schedule the
// playlist sets (from the start of each load), and fetches each segment once in
// the order of its sequence number, as fast as the link allows, into a bounded
// queue (through openHttp: bounded lookups, TLS, redirects). The demuxer's reads
// only take what has arrived, so no fetch waits on the sound's path and a read
// never outlasts its wait. fMP4's init section goes before the first fragment
// it applies to, an ID3 tag before packed audio is taken for its title and left
// out. A discontinuity ends a segment of the stream, so that the demuxer opens
// again. A segment that cannot be had is asked for again a little later, then
// passed over: only silence ends the stream.
//
// Segments under an AES-128 key are decrypted as their bytes come, each key
// fetched once (through openHttp, as the segments are) and kept for the
// station's life. A segment that is part of a file (a byte range) is asked for
// with a Range request, and cut from the whole file when the server sends it
// all.
class HlsStation final : public StationReader {
  public:
    HlsStation(OpenContext& context, Url url, HlsTimes times);
    ~HlsStation() override;

    // Takes the playlist found at the station's address (`body`, from `url`):
    // a master playlist has its audio variant loaded, and the first segment's
    // key fetched. False with `failure` set when there is nothing to play
    // (Encrypted for a stream under keys the radio does not use, KeyUnavailable
    // when its AES-128 key cannot be had); otherwise the fetching begins.
    bool start(const std::string& body, const Deadline& deadline, FailureKind* failure);
    // Which variant was chosen and why, for the log; empty without a master.
    const std::string& choice() const { return choice_; }

    int read(uint8_t* buffer, int size, int stallMs) override;
    bool nextSegment() override;
    FailureKind failure() const override { return failure_; }
    uint64_t received() const override { return queue_.received(); }
    size_t backlog() const override { return queue_.ahead().bytes; }
    FailureKind silenceReason() const override;
    std::string title(uint64_t* serial) const override;
    std::string stationName() const override { return {}; }
    const char* format() const override { return nullptr; }

  private:
    void fetchAhead();
    void reload();
    bool fetchSegment(const HlsSegment& segment, FailureKind* why);
    Opened openPart(const Url& url, const std::optional<HlsByteRange>& range, OpenContext& context,
                    const Deadline& deadline, FailureKind* why);
    bool fetchWhole(const Url& url, const std::optional<HlsByteRange>& range, OpenContext& context,
                    const Deadline& deadline, size_t longest, std::string* body, FailureKind* why);
    bool initSection(const HlsSegment& segment, std::string* init, FailureKind* why);
    bool keyFor(const HlsKey& key, OpenContext& context, const Deadline& deadline,
                AesCbcDecryptor::Block* bytes);
    bool keysFor(const HlsSegment& segment, OpenContext& context, const Deadline& deadline,
                 FailureKind* why);
    bool decryptorFor(const HlsKey& key, int64_t sequence,
                      std::unique_ptr<AesCbcDecryptor>* decryptor, FailureKind* why);
    // A title the queue handed out with a segment: a new one counts.
    void noteTitle(std::string title);
    // What read() returns for what the queue gave (anything but Nothing).
    int readResult(SegmentQueue::Got got, int n);

    OpenContext& context_;
    Url url_;  // the media playlist's, after redirects: segments resolve against it
    const HlsTimes times_;
    HlsSchedule schedule_;
    std::string choice_;
    FailureKind failure_ = FailureKind::Dropped;
    bool boundary_ = false;  // read() returned 0 at a discontinuity: until nextSegment()

    // The fetcher's own: its waits end when the reader is done with the stream
    // (stop_), which is raised as the Listen's abort is seen.
    AbortSignal stop_;
    // The fetcher's idle connections: its requests go one after another over
    // the same few.
    ConnectionPool pool_;
    std::unique_ptr<OpenContext> fetchContext_;
    std::optional<HlsSegment> first_;
    int64_t nextReloadMs_ = 0;
    std::string mapId_;  // the init section that went out last (URI and range), and its bytes
    std::string map_;
    // Keys by their address, the newest last; start() fills it before the
    // fetcher begins, the fetcher alone after.
    std::map<std::string, AesCbcDecryptor::Block> keys_;
    std::deque<std::string> keyOrder_;
    SegmentQueue queue_;
    std::thread fetcher_;

    mutable std::mutex lock_;
    std::string title_;
    uint64_t serial_ = 0;
};

}  // namespace engine
