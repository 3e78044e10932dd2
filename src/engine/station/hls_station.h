#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/reader/hls_playlist.h"
#include "engine/reader/station_reader.h"
#include "engine/station/station_opener.h"

namespace engine {

// A live HLS stream read as one stream of bytes: the media playlist is loaded
// again as its target duration says, each segment is fetched once in the order
// of its sequence number (through openHttp: bounded lookups, TLS, redirects,
// abort), fMP4's init section goes before the first fragment it applies to, an
// ID3 tag before packed audio is taken for its title and left out. A
// discontinuity ends a segment of the stream, so that the demuxer opens again.
// A segment that cannot be fetched is passed over. Everything runs on the
// caller's thread, as the bytes are asked for.
class HlsStation final : public StationReader {
  public:
    HlsStation(OpenContext& context, Url url, int fetchMs);
    ~HlsStation() override;

    // Takes the playlist found at the station's address (`body`, from `url`):
    // a master playlist has its audio variant loaded. False with `failure` set
    // when there is nothing to play (Encrypted for a stream with keys).
    bool start(const std::string& body, const Deadline& deadline, FailureKind* failure);
    // Which variant was chosen and why, for the log; empty without a master.
    const std::string& choice() const { return choice_; }

    int read(uint8_t* buffer, int size, int stallMs) override;
    bool nextSegment() override;
    FailureKind failure() const override { return failure_; }
    std::string title(uint64_t* serial) const override;
    std::string stationName() const override { return {}; }
    const char* format() const override { return nullptr; }

  private:
    bool loadMedia(const Deadline& deadline, FailureKind* failure);
    bool reload();
    bool openSegment(const HlsSegment& segment);
    bool fetchWhole(const Url& url, size_t longest, std::string* body);
    void takeId3();

    OpenContext& context_;
    Url url_;  // the media playlist's, after redirects: segments resolve against it
    int fetchMs_;
    HlsSchedule schedule_;
    std::string choice_;
    FailureKind failure_ = FailureKind::Dropped;

    std::unique_ptr<HttpStation> segment_;
    bool segmentStart_ = false;  // the segment's first bytes are still to be looked at
    std::string prefix_;         // goes out before the segment's own bytes
    size_t prefixSent_ = 0;
    std::string mapUri_;              // the init section that went out last
    std::optional<HlsSegment> held_;  // waits behind a discontinuity
    bool boundary_ = false;           // read() returned 0 at a discontinuity: until nextSegment()
    bool crossed_ = false;            // nextSegment() was called for the held segment
    bool started_ = false;            // bytes have gone out
    int missedInARow_ = 0;
    int64_t nextReloadMs_ = 0;

    mutable std::mutex lock_;
    std::string title_;
    uint64_t serial_ = 0;
};

}  // namespace engine
