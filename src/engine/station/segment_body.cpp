/*
 * Cuts an HTTP body down to a segment's own bytes, dropping what lies ahead of the range and
 * counting down its length, and sends them through the decryptor if there is one.
 */
#include "engine/station/segment_body.h"

#include <algorithm>

namespace engine {

SegmentBody::SegmentBody(std::optional<ByteRange> range, int status,
                         std::unique_ptr<AesCbcDecryptor> decryptor)
    : decryptor_(std::move(decryptor)) {
    if (range) {
        // A 206 is the range itself; any other 2xx is the whole resource.
        skip_ = status == 206 ? 0 : range->offset;
        left_ = range->length;
    }
}

void SegmentBody::take(const char* data, size_t size, std::string* out) {
    // With a 200 answer and offset 1000, a first chunk of 1500 bytes loses 1000 here; a chunk of
    // 600 is dropped whole and leaves 400 to skip.
    const size_t skipped = static_cast<size_t>(std::min<uint64_t>(skip_, size));
    skip_ -= skipped;
    data += skipped;
    size -= skipped;
    if (left_) {
        size = static_cast<size_t>(std::min<uint64_t>(*left_, size));
        *left_ -= size;
    }
    if (size == 0) {
        return;
    }
    if (decryptor_) {
        decryptor_->push(data, size, out);
    } else {
        out->append(data, size);
    }
}

bool SegmentBody::complete() const {
    return left_ && *left_ == 0;
}

void SegmentBody::end(bool whole, std::string* out) {
    if (!decryptor_) {
        return;
    }
    if (whole) {
        decryptor_->finish(out);
    } else {
        decryptor_->cut(out);
    }
    // A second call then appends nothing.
    decryptor_.reset();
}

}  // namespace engine
