#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"

namespace engine {

struct Resolved {
    // With `port` filled in, in the order connectTcp tries them: IPv6 first, then
    // the families in turn, each in the name server's order.
    std::vector<sockaddr_storage> addresses;
    std::optional<FailureKind> failure;  // UnknownHost or NameServer when empty
};

// Looks `host` up once, asking for its IPv6 and IPv4 addresses apart and waiting
// for both answers (an address literal, or a name in the hosts file, needs no
// name server), giving up at the deadline or as soon as it is aborted. Nothing is
// left running afterwards: no thread, no pending query. `nameServer` ("ip:port"),
// when given, is asked instead of the system's name servers.
Resolved resolveHost(const std::string& host, int port, const Deadline& deadline,
                     const std::string& nameServer = {});

}  // namespace engine
