#pragma once

#include <atomic>

namespace engine {

// A wait that cannot poll the abort's descriptor beside its own (there is none,
// or the library waiting does not take one) is cut into slices of this, so that
// an abort is seen within one of them.
constexpr int kAbortSliceMs = 50;

// The user no longer wants sound: raised once, from any thread, and seen at once
// by every wait in the engine. Waits on sockets poll its descriptor beside their
// own, so that a quiet station costs no wake-ups just to look at the flag.
class AbortSignal {
  public:
    AbortSignal();
    ~AbortSignal();
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    void raise();
    bool raised() const { return raised_.load(std::memory_order_relaxed); }
    // Sleeps for `ms` or until raised; true when raised.
    bool sleepFor(int ms) const;
    // Readable once raised; -1 when the system gave no descriptor (waits then
    // fall back to short slices).
    int fd() const { return fd_; }

  private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

}  // namespace engine
