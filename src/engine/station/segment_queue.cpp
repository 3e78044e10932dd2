/*
 * Passes segment bytes from one thread to another through a deque of pieces guarded by lock_.
 * begin() opens a piece, append() fills the last one, end() marks it whole, and take() drains the
 * front one and drops it once it is whole and emptied. Wake-ups run both ways: an eventfd wakes
 * the reader, which can poll it together with the abort descriptor, and a condition variable wakes
 * the fetcher waiting for bytes to be taken. After a Boundary the reader has to call cross(), or
 * take() keeps answering Boundary.
 */
#include "engine/station/segment_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace engine {

SegmentQueue::SegmentQueue() : bell_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SegmentQueue::~SegmentQueue() {
    if (bell_ >= 0) {
        ::close(bell_);
    }
}

void SegmentQueue::ring() {
    if (bell_ >= 0) {
        // An eventfd adds the eight bytes written to its counter, so several rings before a read
        // merge into one wake-up.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(bell_, &one, sizeof one);
    }
}

void SegmentQueue::begin(bool discontinuity, double seconds, std::string title) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Piece piece;
        piece.discontinuity = discontinuity;
        piece.seconds = segmentSeconds(seconds);
        piece.title = std::move(title);
        pieces_.push_back(std::move(piece));
    }
    ring();
}

void SegmentQueue::append(const char* data, size_t size) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Bytes without a begun piece are dropped and not counted in received_.
        if (pieces_.empty()) {
            return;
        }
        pieces_.back().bytes.append(data, size);
        received_ += size;
        silentBecause_.reset();
    }
    ring();
}

void SegmentQueue::end() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!pieces_.empty()) {
            pieces_.back().whole = true;
        }
    }
    ring();
}

void SegmentQueue::finish(FailureKind why) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A last piece left open would hold take() at Nothing and keep it from reaching Finished.
        if (!pieces_.empty()) {
            pieces_.back().whole = true;
        }
        finished_ = why;
    }
    ring();
}

void SegmentQueue::noteFailure(FailureKind why) {
    std::lock_guard<std::mutex> guard(lock_);
    silentBecause_ = why;
}

Ahead SegmentQueue::ahead() const {
    std::lock_guard<std::mutex> guard(lock_);
    Ahead a;
    for (const Piece& p : pieces_) {
        a.bytes += p.bytes.size() - p.taken;
        // Seconds count in full until the piece is entered and then not at all, while bytes shrink
        // with each take: a half-read piece of 10 s adds half its bytes and 0 s.
        a.seconds += p.entered ? 0 : p.seconds;
    }
    return a;
}

void SegmentQueue::waitForReader(int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    const uint64_t seen = takes_;
    taken_.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                    [&] { return stopped_ || takes_ != seen; });
}

void SegmentQueue::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    taken_.notify_all();
}

bool SegmentQueue::stopped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
}

SegmentQueue::Got SegmentQueue::take(uint8_t* buffer, int size, int* n,
                                     std::optional<std::string>* title) {
    std::unique_lock<std::mutex> guard(lock_);
    *n = 0;
    while (!pieces_.empty()) {
        Piece& front = pieces_.front();
        if (!front.entered) {
            // Before any bytes have gone out there is nothing to break from, so a discontinuity on
            // the very first piece passes without a boundary.
            if (front.discontinuity && anyOut_ && !crossing_) {
                return Got::Boundary;
            }
            front.entered = true;
            // Cleared on entering a piece, so one cross() opens one boundary.
            crossing_ = false;
            if (!front.title.empty()) {
                *title = std::move(front.title);
            }
        }
        const size_t left = front.bytes.size() - front.taken;
        if (left > 0) {
            const size_t count = std::min(left, static_cast<size_t>(size));
            std::memcpy(buffer, front.bytes.data() + front.taken, count);
            front.taken += count;
            anyOut_ = true;
            *n = static_cast<int>(count);
            ++takes_;
            guard.unlock();
            taken_.notify_all();
            return Got::Bytes;
        }
        if (!front.whole) {
            return Got::Nothing;
        }
        // Dropping an emptied piece counts as a take as well, and the loop goes on to the next
        // piece in the same call.
        pieces_.pop_front();
        ++takes_;
        taken_.notify_all();
    }
    return finished_ ? Got::Finished : Got::Nothing;
}

void SegmentQueue::cross() {
    std::lock_guard<std::mutex> guard(lock_);
    crossing_ = true;
}

void SegmentQueue::waitForBytes(const Deadline& deadline, const AbortSignal& abort) {
    // Without an eventfd the wait is a sleep of at most 20 ms, after which the caller tries take()
    // again.
    if (bell_ < 0) {
        abort.sleepFor(std::min(deadline.leftMs(), 20));
        return;
    }
    pollfd fds[2] = {{bell_, POLLIN, 0}, {abort.fd(), POLLIN, 0}};
    if (::poll(fds, abort.fd() >= 0 ? 2 : 1, deadline.leftMs()) > 0 && (fds[0].revents & POLLIN)) {
        // Reading sets the counter back to zero; otherwise the next poll would return at once with
        // nothing new.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(bell_, &count, sizeof count);
    }
}

FailureKind SegmentQueue::finishedWhy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_.value_or(FailureKind::Dropped);
}

uint64_t SegmentQueue::received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

std::optional<FailureKind> SegmentQueue::silentBecause() const {
    std::lock_guard<std::mutex> guard(lock_);
    return silentBecause_;
}

}  // namespace engine
