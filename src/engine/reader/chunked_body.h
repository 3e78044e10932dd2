#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// A body sent with "Transfer-Encoding: chunked", taken apart without a socket:
// bytes go in, the body's own bytes come out, and event() says when the body has
// ended or makes no sense. Some servers send it even to an HTTP/1.0 request, and
// a size line that reached the demuxer would be heard.
//
// Each chunk is a size in hex (either case), extensions after ';' (skipped), a
// line end, that many bytes of data and a line end; a chunk of size 0 ends the
// body, after trailer lines (skipped) up to an empty line. A bare LF is taken
// where CRLF belongs, as servers send it. Nothing the server declares sizes
// what is kept: a chunk's data is passed through as it arrives, whatever its
// declared size, and a line is counted, never stored.
class ChunkedBody {
  public:
    enum class Event {
        None,    // more input moves the body on
        Ended,   // the last chunk and its trailers have been read
        Broken,  // what came is not a chunked body
    };

    // The longest a size line may be with its extensions, and the longest the
    // trailer section may be: enough for any server's, small enough that a
    // server sending one endless line is found out at once.
    static constexpr size_t kLongestSizeLine = 256;
    static constexpr size_t kLongestTrailers = 4096;

    // Takes up to `size` bytes at `in` and writes the body's data among them to
    // `out`; returns how many it wrote. `out` may be `in` itself (decoding in
    // place): what comes out is never more than what went in, nor ahead of it.
    // All of the input is taken unless the body ends or breaks on the way;
    // `used`, when given, is how many bytes were taken (what follows the body is
    // not its own).
    size_t decode(const uint8_t* in, size_t size, uint8_t* out, size_t* used = nullptr);
    Event event() const;

  private:
    enum class Step {
        Size,          // the size's first hex digit
        SizeDigits,    // further hex digits
        SizeSpace,     // white space after the size
        Extension,     // skipped up to the line's end
        SizeLf,        // the LF after the size line's CR
        Data,          // passing the chunk's data through
        DataCr,        // the line end after the data
        DataLf,        // its LF after a CR
        TrailerStart,  // a trailer line, or the empty line that ends the body
        Trailer,       // skipped up to its line's end
        EndLf,         // the LF of the empty line after its CR
        Ended,
        Broken,
    };

    // Takes one byte that is not a chunk's data.
    void lineByte(uint8_t byte);
    void sizeLineByte(uint8_t byte);
    void trailerByte(uint8_t byte);

    Step step_ = Step::Size;
    uint64_t left_ = 0;     // the size being read, then what is left of the chunk
    size_t lineBytes_ = 0;  // of the size line so far
    size_t trailerBytes_ = 0;
};

}  // namespace engine
