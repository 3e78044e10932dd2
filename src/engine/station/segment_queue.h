#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "engine/connector/abort_signal.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/station/hls_ahead.h"

namespace engine {

// Segments on their way from the thread that fetches them to the demuxer's
// reads: each segment's bytes go out as they arrive (the first sound does not
// wait for a whole segment), in order, with a boundary before a discontinuity.
// The fetcher rings a doorbell whenever something changes, so a waiting reader
// wakes at once and a quiet one costs no wake-ups.
class SegmentQueue {
  public:
    SegmentQueue();
    ~SegmentQueue();
    SegmentQueue(const SegmentQueue&) = delete;
    SegmentQueue& operator=(const SegmentQueue&) = delete;

    // The fetcher's side. A segment begins, grows, and ends; `title` (empty:
    // none) is shown as the segment begins to play.
    void begin(bool discontinuity, double seconds, std::string title);
    void append(const char* data, size_t size);
    void end();
    // Nothing follows, ever: the stream's end (Dropped) or a failure.
    void finish(FailureKind why);
    // A segment could not be had: the reason stands for the silence it leaves,
    // until bytes come again.
    void noteFailure(FailureKind why);
    Ahead ahead() const;
    // Waits for the reader to take bytes, for `ms` at most, or until stop().
    void waitForReader(int ms);
    void stop();
    bool stopped() const;

    // The reader's side.
    enum class Got {
        Bytes,     // `*n` bytes copied
        Boundary,  // a discontinuity: the demuxer opens again before its bytes
        Nothing,   // nothing waits yet
        Finished,  // nothing follows: finishedWhy() says why
    };
    Got take(uint8_t* buffer, int size, int* n, std::optional<std::string>* title);
    // After a Boundary: the bytes behind it go out.
    void cross();
    // Waits until the fetcher rings, the deadline passes, or `abort` is raised.
    void waitForBytes(const Deadline& deadline, const AbortSignal& abort);
    FailureKind finishedWhy() const;
    // Every byte of every segment the fetcher has had so far.
    uint64_t received() const;
    // Why the stream is silent, when a segment failed since the last bytes.
    std::optional<FailureKind> silentBecause() const;

  private:
    struct Piece {
        std::string bytes;
        size_t taken = 0;
        bool whole = false;
        bool discontinuity = false;
        bool entered = false;
        double seconds = 0;
        std::string title;
    };

    void ring();

    mutable std::mutex lock_;
    std::condition_variable taken_;
    std::deque<Piece> pieces_;
    bool anyOut_ = false;    // bytes have gone to the demuxer
    bool crossing_ = false;  // the reader passed the boundary it was shown
    bool stopped_ = false;
    std::optional<FailureKind> finished_;
    std::optional<FailureKind> silentBecause_;
    uint64_t takes_ = 0;
    uint64_t received_ = 0;
    int bell_ = -1;
};

}  // namespace engine
