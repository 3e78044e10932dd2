/*
 * Keeps one output usable across server losses. ensure() collects the background opening or
 * retries when due; refresh() and write() go through lose() on failure, which makes the next
 * ensure() try at once. Until ensure() collects it, the background opening is using output_, so
 * call refresh() and write() only after ensure() returned true.
 */
#include "engine/output/output_keeper.h"

namespace engine {

OutputKeeper::OutputKeeper(AudioOutput& output, AudioFormat format, int startMs, int retryMs,
                           const AbortSignal& abort)
    : output_(output), format_(format), startMs_(startMs), retryMs_(retryMs), abort_(abort) {}

OutputKeeper::~OutputKeeper() {
    if (opening_.valid()) {
        open_ = opening_.get();
    }
    if (open_) {
        output_.flush();
        output_.close();
    }
}

void OutputKeeper::openInBackground() {
    opening_ = std::async(std::launch::async, [this] {
        return output_.open(format_, startMs_, abort_, &openingError_);
    });
}

bool OutputKeeper::ensure(bool* freshlyOpen) {
    *freshlyOpen = false;
    if (opening_.valid()) {
        // get() blocks until the opening ends and leaves opening_ invalid, so openingError_ can
        // then be read without a race.
        open_ = opening_.get();
        error_ = openingError_;
    } else if (!open_ && Clock::now() >= nextTry_) {
        open_ = output_.open(format_, startMs_, abort_, &error_);
    } else {
        return open_;
    }
    // Counted from the attempt's end: with retryMs_ 5000, a failure at 1000 ms allows the next try
    // at 6000.
    nextTry_ = Clock::now() + std::chrono::milliseconds(retryMs_);
    if (open_) {
        status_ = OutputStatus{};
        *freshlyOpen = true;
    }
    return open_;
}

bool OutputKeeper::refresh() {
    status_ = output_.status();
    if (!status_.connected) {
        lose();
        return false;
    }
    return true;
}

bool OutputKeeper::watch() {
    if (!open_ || opening_.valid()) {
        return true;
    }
    return refresh();
}

bool OutputKeeper::write(const int16_t* samples, size_t frames) {
    if (frames > 0 && !output_.write(samples, frames)) {
        lose();
        return false;
    }
    return true;
}

void OutputKeeper::lose() {
    output_.close();
    open_ = false;
    error_.clear();
    nextTry_ = Clock::now();
}

}  // namespace engine
