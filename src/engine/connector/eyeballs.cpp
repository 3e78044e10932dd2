/*
 * Keeps one queue of unstarted addresses per family and a list of running attempts, and works out
 * from them what to start and when. startNext takes the time from nextStartAt and the address from
 * takeNext, while failed can bring that time forward. No clock is read here: times come from the
 * caller.
 */
#include "engine/connector/eyeballs.h"

#include <algorithm>

namespace engine {

void AttemptSchedule::add(AddressFamily family, const std::vector<int>& addresses) {
    auto& queue = family == AddressFamily::V6 ? v6_ : v4_;
    queue.insert(queue.end(), addresses.begin(), addresses.end());
}

AddressFamily AttemptSchedule::nextFamily() const {
    // The other family's turn when it has an address left; IPv6 when neither
    // went before.
    if (lastFamily_ == AddressFamily::V6 && !v4_.empty()) {
        return AddressFamily::V4;
    }
    if (lastFamily_ == AddressFamily::V4 && !v6_.empty()) {
        return AddressFamily::V6;
    }
    return v6_.empty() ? AddressFamily::V4 : AddressFamily::V6;
}

int AttemptSchedule::takeNext() {
    const AddressFamily family = nextFamily();
    auto& queue = family == AddressFamily::V6 ? v6_ : v4_;
    const int address = queue.front();
    queue.pop_front();
    lastFamily_ = family;
    return address;
}

std::optional<AttemptSchedule::TimePoint> AttemptSchedule::nextStartAt() const {
    if (v6_.empty() && v4_.empty()) {
        return std::nullopt;
    }
    if (!lastFamily_) {
        return TimePoint{};
    }
    const TimePoint afterDelay = lastStart_ + attemptDelay_;
    // Last start at 1000 ms, its lone attempt failed at 1080: the next is due at 1080, not 1250.
    // With another still running it stays 1250.
    return inFlight_.empty() ? std::min(afterDelay, allFailedAt_) : afterDelay;
}

std::optional<int> AttemptSchedule::startNext(TimePoint now) {
    const auto due = nextStartAt();
    if (!due || *due > now) {
        return std::nullopt;
    }
    const int address = takeNext();
    inFlight_.push_back(address);
    lastStart_ = now;
    return address;
}

void AttemptSchedule::failed(int address, TimePoint now) {
    const auto it = std::find(inFlight_.begin(), inFlight_.end(), address);
    // A repeated or unknown report must not move allFailedAt_.
    if (it == inFlight_.end()) {
        return;
    }
    inFlight_.erase(it);
    if (inFlight_.empty()) {
        allFailedAt_ = now;
    }
}

std::vector<int> AttemptSchedule::upcoming() const {
    // The turns are played out on a copy, so the real queues and lastFamily_ stay untouched.
    AttemptSchedule rest = *this;
    std::vector<int> order;
    while (!rest.v6_.empty() || !rest.v4_.empty()) {
        order.push_back(rest.takeNext());
    }
    return order;
}

}  // namespace engine
