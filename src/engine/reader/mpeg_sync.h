#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace engine {

// Where an MPEG audio stream (MP3, MP2) joined in the middle of a frame has its
// first whole frame: the offset of a frame header that is followed, at its own
// frame length, by another header of the same version, layer and sample rate
// (two in a row, so that audio bytes that look like a header are passed over).
struct MpegSync {
    enum class Result { Found, NeedMore, NotMpeg };
    Result result = Result::NeedMore;
    size_t offset = 0;  // Found: where the frame begins
};

// Looks at most `limit` bytes in (NotMpeg past that); NeedMore while the bytes end
// before a decision.
MpegSync findMpegSync(std::string_view bytes, size_t limit = 64 * 1024);

// The length in bytes of the frame whose 4-byte header is at `header`; 0 when
// the 4 bytes are not a valid MPEG audio (1, 2 or 2.5, layers I to III) header.
size_t mpegFrameLength(const unsigned char* header);

}  // namespace engine
