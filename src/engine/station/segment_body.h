#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/connector/aes_cbc.h"
#include "engine/station/http_station.h"

namespace engine {

// What of an HLS answer's body is the segment: the range asked for (all of a
// 206 answer's body, that part of a 200 one's: a server that ignores Range
// sends the whole file), decrypted when the segment is under a key. Bytes go
// in as they come and out as soon as they are the segment's.
class SegmentBody {
  public:
    // `range`: what was asked for, none for the whole resource; `status`: the
    // answer's; `decryptor`: null for bytes in the clear.
    SegmentBody(std::optional<ByteRange> range, int status,
                std::unique_ptr<AesCbcDecryptor> decryptor);

    // Takes bytes of the body; appends the segment's own to `out`.
    void take(const char* data, size_t size, std::string* out);
    // Every byte of the range has come: what follows is not the segment's.
    bool complete() const;
    // The body ended: `whole` at its end or the range's, else cut short.
    // Appends what was held back (a decrypted last block, padding off).
    void end(bool whole, std::string* out);

  private:
    uint64_t skip_ = 0;
    std::optional<uint64_t> left_;  // bytes of the range still to come; none: no range
    std::unique_ptr<AesCbcDecryptor> decryptor_;
};

}  // namespace engine
