#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace engine {

enum class AddressFamily { V6, V4 };

// Which of a host's addresses to try next, and when, so that addresses that
// drop what they are sent cost a station a moment instead of the whole opening
// deadline (Happy Eyeballs, RFC 8305). IPv6 goes first, then the families take
// turns, each in the order its name server gave. An attempt starts 250 ms after
// the one before it, or at once when every attempt started so far has failed.
// Addresses are the caller's numbers for them; the caller owns the sockets and
// the clock, and the first attempt that connects ends the schedule.
class AttemptSchedule {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kAttemptDelay{250};

    explicit AttemptSchedule(std::chrono::milliseconds attemptDelay = kAttemptDelay)
        : attemptDelay_(attemptDelay) {}

    // A family's addresses, in the name server's order. Those that come once
    // attempts are under way (the other family's answer came first) join the
    // addresses not started yet where their family's turns put them.
    void add(AddressFamily family, const std::vector<int>& addresses);

    // When the next attempt is due; a time already passed means at once. None
    // when no address is left to start.
    std::optional<TimePoint> nextStartAt() const;
    // The next address when its attempt is due at `now`, counted as started.
    std::optional<int> startNext(TimePoint now);
    // The attempt on `address` failed at `now`.
    void failed(int address, TimePoint now);

    // The addresses not started yet, in the order they will be.
    std::vector<int> upcoming() const;
    const std::vector<int>& inFlight() const { return inFlight_; }
    // Nothing left to wait for: every address started has failed, none is left.
    bool exhausted() const { return inFlight_.empty() && v6_.empty() && v4_.empty(); }

  private:
    AddressFamily nextFamily() const;
    // The next address in turn, off its family's queue.
    int takeNext();

    std::chrono::milliseconds attemptDelay_;
    std::deque<int> v6_;
    std::deque<int> v4_;
    std::vector<int> inFlight_;
    std::optional<AddressFamily> lastFamily_;
    TimePoint lastStart_{};
    // When the last attempt in flight failed: the next one is due then.
    TimePoint allFailedAt_{};
};

}  // namespace engine
