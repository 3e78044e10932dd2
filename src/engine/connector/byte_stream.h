#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/connector/deadline.h"

namespace engine {

// A connection to a station, plain or encrypted: whoever reads a station's
// answer does not care which. Every wait ends at its deadline or when aborted.
class ByteStream {
  public:
    enum class Io { Ok, End, Error, Timeout, Aborted };

    virtual ~ByteStream() = default;
    // Reads what has arrived (at least one byte), waiting for it until the
    // deadline. End: the peer closed the connection.
    virtual Io read(uint8_t* buffer, size_t size, size_t* got, const Deadline& deadline) = 0;
    virtual Io writeAll(const void* data, size_t size, const Deadline& deadline) = 0;
    // Bytes that have arrived and wait to be read (about: encrypted ones count
    // as they came).
    virtual size_t pending() const { return 0; }
    virtual void close() = 0;
};

}  // namespace engine
