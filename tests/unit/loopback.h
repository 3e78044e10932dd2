#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of `type` (SOCK_STREAM, listening, or SOCK_DGRAM) bound to a free port
// on 127.0.0.1, for the stations and name servers the tests run themselves.
inline int bindLoopback(int type, int* port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (type == SOCK_STREAM) {
        ::listen(fd, 8);
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}
