#include "engine/connector/abort_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace engine {

AbortSignal::AbortSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AbortSignal::~AbortSignal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void AbortSignal::raise() {
    if (raised_.exchange(true)) {
        return;
    }
    if (fd_ >= 0) {
        // Never read back: the descriptor stays readable for good, as the flag stays set.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

bool AbortSignal::sleepFor(int ms) const {
    if (fd_ < 0) {
        // No descriptor to wait on: short naps, looking at the flag between them.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!raised() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(ms, 0, 20)));
        }
        return raised();
    }
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, std::max(ms, 0));
    return raised();
}

}  // namespace engine
