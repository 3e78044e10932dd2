#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/connector/failure.h"

namespace engine {

// What the engine plays from: a station's bytes, delivered as segments that a
// demuxer can each open from their first byte (see HttpStation).
class StationReader {
  public:
    virtual ~StationReader() = default;
    // More than 0: bytes read; 0: the end of the segment (nextSegment() says
    // whether another follows); -1: a failure, which failure() names. Waits at
    // most `stallMs` for bytes.
    virtual int read(uint8_t* buffer, int size, int stallMs) = 0;
    virtual bool nextSegment() = 0;
    virtual FailureKind failure() const = 0;
    // Bytes that came from the station so far, whether or not they made a
    // stream: a wait that saw none is the link's silence, not the station's.
    virtual uint64_t received() const = 0;
    // Bytes that came and wait to be read: the cushion against a silent link.
    virtual size_t backlog() const { return 0; }
    // Why the station has gone silent, when it knows better than a stall (a
    // segment it could not fetch).
    virtual FailureKind silenceReason() const { return FailureKind::Stalled; }
    // The latest stream title, empty when none; `serial` grows with each new one.
    // Asked for from other threads too.
    virtual std::string title(uint64_t* serial) const = 0;
    virtual std::string stationName() const = 0;
    // The demuxer the bytes need ("asf"), or nullptr to let the bytes tell.
    virtual const char* format() const = 0;
};

}  // namespace engine
