#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/connector/byte_stream.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"

namespace engine {

// A connected TCP socket whose every wait ends at a deadline or when aborted.
class TcpConnection final : public ByteStream {
  public:
    TcpConnection() = default;
    explicit TcpConnection(int fd) : fd_(fd) {}
    ~TcpConnection() override;
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads what has arrived (at least one byte), waiting for it until the
    // deadline. End: the peer closed the connection.
    Io read(uint8_t* buffer, size_t size, size_t* got, const Deadline& deadline) override;
    Io writeAll(const void* data, size_t size, const Deadline& deadline) override;
    size_t pending() const override;
    void close() override;

  private:
    int fd_ = -1;
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT): Ok, or Timeout at
// the deadline, or Aborted.
ByteStream::Io waitForSocket(int fd, short events, const Deadline& deadline);

// Connects to the first of `addresses` that accepts, in turn, within the
// deadline. On failure the connection is not valid and `failure` says why:
// Refused, NoNetwork, or Stalled when the deadline passed.
TcpConnection connectTcp(const std::vector<sockaddr_storage>& addresses, const Deadline& deadline,
                         FailureKind* failure);

}  // namespace engine
