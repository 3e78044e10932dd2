#include "engine/connector/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/connector/eyeballs.h"

namespace engine {
namespace {

// c-ares would wait 5 s for a name server, then 10, 20 and 40 more. Here a lost
// datagram is asked again after a second, and a dead name server is given up
// after about three (1 + 2): the caller's deadline still ends the wait sooner.
constexpr int kTryTimeoutMs = 1000;
constexpr int kTries = 2;

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

void setPort(sockaddr_storage& address, int port) {
    const auto networkPort = htons(static_cast<uint16_t>(port));
    if (address.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in&>(address).sin_port = networkPort;
    } else {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = networkPort;
    }
}

bool parseLiteral(const std::string& host, sockaddr_storage& address) {
    address = {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return true;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return true;
    }
    return false;
}

struct Lookup {
    bool done = false;
    int status = ARES_ECANCELLED;
    std::vector<sockaddr_storage> addresses;
};

void onAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
    auto* lookup = static_cast<Lookup*>(arg);
    lookup->done = true;
    lookup->status = status;
    if (result == nullptr) {
        return;
    }
    for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
        if ((node->ai_family == AF_INET || node->ai_family == AF_INET6) &&
            node->ai_addrlen <= sizeof(sockaddr_storage)) {
            sockaddr_storage address{};
            std::memcpy(&address, node->ai_addr, node->ai_addrlen);
            lookup->addresses.push_back(address);
        }
    }
    ares_freeaddrinfo(result);
}

FailureKind failureOf(int status) {
    switch (status) {
        case ARES_SUCCESS:  // an answer without a single address
        case ARES_ENOTFOUND:
        case ARES_ENODATA:
        case ARES_EBADNAME:
            return FailureKind::UnknownHost;
        default:
            return FailureKind::NameServer;
    }
}

// Waits at most `ms` for the channel's sockets, then lets c-ares read what came
// and send again what timed out.
void processFor(ares_channel channel, int ms) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, i)) {
            events |= POLLIN;
        }
        if (ARES_GETSOCK_WRITABLE(bits, i)) {
            events |= POLLOUT;
        }
        if (events != 0) {
            fds[count++] = {sockets[i], events, 0};
        }
    }
    // Wake for c-ares's own next timeout too, so that a retry is not a slice late.
    timeval most{ms / 1000, (ms % 1000) * 1000};
    timeval next{};
    const timeval* wait = ares_timeout(channel, &most, &next);
    const int waitMs = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);

    if (::poll(fds, count, waitMs) <= 0) {
        ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        return;
    }
    for (nfds_t i = 0; i < count; ++i) {
        const short ready = fds[i].revents;
        const bool readable = (ready & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool writable = (ready & (POLLOUT | POLLERR | POLLHUP)) != 0;
        ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                        writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
}

// The hosts file's addresses for `host`, of either family. The hosts file comes
// first, whatever nsswitch.conf says: "localhost" and names the user pinned there
// must not wait for a name server, nor ask one for the family the file lacks.
std::vector<sockaddr_storage> fromHostsFile(ares_channel channel, const std::string& host) {
    std::vector<sockaddr_storage> addresses;
    for (const int family : {AF_INET6, AF_INET}) {
        hostent* entry = nullptr;
        if (ares_gethostbyname_file(channel, host.c_str(), family, &entry) != ARES_SUCCESS) {
            continue;
        }
        for (char** a = entry->h_addr_list; *a != nullptr; ++a) {
            sockaddr_storage address{};
            if (entry->h_addrtype == AF_INET6) {
                auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
                v6.sin6_family = AF_INET6;
                std::memcpy(&v6.sin6_addr, *a, sizeof v6.sin6_addr);
            } else {
                auto& v4 = reinterpret_cast<sockaddr_in&>(address);
                v4.sin_family = AF_INET;
                std::memcpy(&v4.sin_addr, *a, sizeof v4.sin_addr);
            }
            addresses.push_back(address);
        }
        ares_free_hostent(entry);
    }
    return addresses;
}

// Both families' addresses in the order connectTcp tries them.
std::vector<sockaddr_storage> inAttemptOrder(const std::vector<sockaddr_storage>& addresses) {
    AttemptSchedule schedule;
    for (int i = 0; i < static_cast<int>(addresses.size()); ++i) {
        schedule.add(addresses[i].ss_family == AF_INET6 ? AddressFamily::V6 : AddressFamily::V4,
                     {i});
    }
    std::vector<sockaddr_storage> ordered;
    for (const int i : schedule.upcoming()) {
        ordered.push_back(addresses[i]);
    }
    return ordered;
}

}  // namespace

Resolved resolveHost(const std::string& host, int port, const Deadline& deadline,
                     const std::string& nameServer) {
    Resolved resolved;
    sockaddr_storage literal;
    if (parseLiteral(host, literal)) {
        setPort(literal, port);
        resolved.addresses.push_back(literal);
        return resolved;
    }

    initLibrary();
    ares_options options{};
    options.timeout = kTryTimeoutMs;
    options.tries = kTries;
    // The hosts file first here too (see fromHostsFile), for the one query per
    // family below.
    char lookups[] = "fb";
    options.lookups = lookups;
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options,
                          ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS) != ARES_SUCCESS) {
        resolved.failure = FailureKind::NameServer;
        return resolved;
    }

    std::vector<sockaddr_storage> addresses = fromHostsFile(channel, host);
    // One query for each family on the one channel (c-ares answers a lookup of
    // both only once both have): the addresses of a family that answered are
    // kept when the other's answer has not come by the deadline.
    Lookup v6;
    Lookup v4;
    if (addresses.empty() &&
        (nameServer.empty() ||
         ares_set_servers_ports_csv(channel, nameServer.c_str()) == ARES_SUCCESS)) {
        ares_addrinfo_hints hints{};
        hints.ai_socktype = SOCK_STREAM;
        // Within a family the name server's order (its round robin) is kept.
        hints.ai_flags = ARES_AI_NOSORT;
        hints.ai_family = AF_INET6;
        ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, onAnswer, &v6);
        hints.ai_family = AF_INET;
        ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, onAnswer, &v4);
        while (!(v6.done && v4.done) && !deadline.aborted() && !deadline.passed()) {
            processFor(channel, std::min(kAbortSliceMs, deadline.leftMs()));
        }
        addresses = v6.addresses;
        addresses.insert(addresses.end(), v4.addresses.begin(), v4.addresses.end());
    }
    // Ends what is still pending: its callback runs here, with ARES_ECANCELLED,
    // and the channel's sockets are closed.
    ares_cancel(channel);
    ares_destroy(channel);

    if (addresses.empty()) {
        // A name server that failed on either family tells more than a name that
        // has no address of one of them.
        const bool v6Failed = failureOf(v6.status) == FailureKind::NameServer;
        resolved.failure = failureOf(v6Failed ? v6.status : v4.status);
        return resolved;
    }
    for (sockaddr_storage& address : addresses) {
        setPort(address, port);
    }
    resolved.addresses = inAttemptOrder(addresses);
    return resolved;
}

}  // namespace engine
