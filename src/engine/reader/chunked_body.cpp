#include "engine/reader/chunked_body.h"

#include "engine/connector/ascii_text.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

bool blank(uint8_t c) {
    return c == ' ' || c == '\t';
}

}  // namespace

size_t ChunkedBody::decode(const uint8_t* in, size_t size, uint8_t* out, size_t* used) {
    size_t at = 0;
    size_t written = 0;
    while (at < size && step_ != Step::Ended && step_ != Step::Broken) {
        if (step_ == Step::Data) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, size - at));
            // `out` may be `in`, behind it by what the framing took: the ranges
            // may overlap.
            std::memmove(out + written, in + at, n);
            written += n;
            at += n;
            left_ -= n;
            if (left_ == 0) {
                step_ = Step::DataCr;
            }
        } else {
            lineByte(in[at++]);
        }
    }
    if (used != nullptr) {
        *used = at;
    }
    return written;
}

ChunkedBody::Event ChunkedBody::event() const {
    switch (step_) {
        case Step::Ended:
            return Event::Ended;
        case Step::Broken:
            return Event::Broken;
        default:
            return Event::None;
    }
}

void ChunkedBody::lineByte(uint8_t byte) {
    switch (step_) {
        case Step::DataCr:
            step_ = byte == '\r' ? Step::DataLf : byte == '\n' ? Step::Size : Step::Broken;
            break;
        case Step::DataLf:
            step_ = byte == '\n' ? Step::Size : Step::Broken;
            break;
        case Step::TrailerStart:
        case Step::Trailer:
        case Step::EndLf:
            trailerByte(byte);
            break;
        default:
            sizeLineByte(byte);
            break;
    }
}

void ChunkedBody::sizeLineByte(uint8_t byte) {
    if (step_ == Step::Size) {
        lineBytes_ = 0;
        left_ = 0;
    }
    if (++lineBytes_ > kLongestSizeLine) {
        step_ = Step::Broken;
        return;
    }
    const int digit = hexDigit(byte);
    Step next = Step::Broken;
    switch (step_) {
        case Step::Size:
        case Step::SizeDigits:
            if (digit >= 0) {
                // One more digit must not push the size past 64 bits.
                if (left_ >> 60 != 0) {
                    break;
                }
                left_ = left_ << 4 | static_cast<uint64_t>(digit);
                next = Step::SizeDigits;
                break;
            }
            // A size line without a digit is not one.
            if (step_ == Step::Size) {
                break;
            }
            [[fallthrough]];
        case Step::SizeSpace:
            // Some servers put white space after the size.
            next = blank(byte)    ? Step::SizeSpace
                   : byte == ';'  ? Step::Extension
                   : byte == '\r' ? Step::SizeLf
                   : byte == '\n' ? Step::Data
                                  : Step::Broken;
            break;
        case Step::Extension:
            // Extensions say nothing the player needs; a CR in them is taken as
            // the line's end when its LF follows.
            next = byte == '\n' ? Step::Data : Step::Extension;
            break;
        case Step::SizeLf:
            next = byte == '\n' ? Step::Data : Step::Broken;
            break;
        default:
            break;
    }
    // The line is over: a chunk's data follows, or after the last chunk, the
    // trailers.
    if (next == Step::Data && left_ == 0) {
        next = Step::TrailerStart;
    }
    step_ = next;
}

void ChunkedBody::trailerByte(uint8_t byte) {
    if (++trailerBytes_ > kLongestTrailers) {
        step_ = Step::Broken;
        return;
    }
    switch (step_) {
        case Step::TrailerStart:
            step_ = byte == '\n' ? Step::Ended : byte == '\r' ? Step::EndLf : Step::Trailer;
            break;
        case Step::Trailer:
            // Trailer fields say nothing the player needs.
            if (byte == '\n') {
                step_ = Step::TrailerStart;
            }
            break;
        case Step::EndLf:
            step_ = byte == '\n' ? Step::Ended : Step::Broken;
            break;
        default:
            break;
    }
}

}  // namespace engine
