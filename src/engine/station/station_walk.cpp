#include "engine/station/station_walk.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/connector/station_address.h"
#include "engine/connector/tcp_connection.h"
#include "engine/reader/playlist.h"
#include "engine/station/hls_station.h"
#include "engine/station/loopback_relay.h"
#include "engine/station/station_opener.h"

namespace engine {
namespace {

// A playlist may name a playlist, to this depth.
constexpr int kDeepestPlaylist = 3;

std::string numericHost(const sockaddr_storage& a) {
    // INET6_ADDRSTRLEN has room for an IPv4 address as well, and the zeroed buffer gives an empty
    // string if the conversion fails.
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    }
    return text;
}

// How much a failure says about the station: the most telling one of the forms
// and entries tried is the one shown.
int weight(FailureKind kind) {
    switch (kind) {
        case FailureKind::NotFound:
        case FailureKind::Forbidden:
        case FailureKind::StationAuth:
        case FailureKind::ProxyUnreachable:
        case FailureKind::ProxyAuth:
        case FailureKind::ServerError:
        case FailureKind::TooManyRedirects:
        case FailureKind::RedirectLoop:
        case FailureKind::CertUntrusted:
        case FailureKind::CertExpired:
        case FailureKind::CertWrongHost:
        case FailureKind::NoTrustStore:
        case FailureKind::TlsFailed:
        case FailureKind::Encrypted:
        case FailureKind::KeyUnavailable:
            return 5;
        case FailureKind::NotAStream:
        case FailureKind::UnknownAddress:
            return 4;
        case FailureKind::Dropped:
        case FailureKind::Stalled:
            return 3;
        case FailureKind::Refused:
            return 2;
        default:
            return 1;
    }
}

// An address asked for before in the attempt says nothing new: its failure
// was counted where it was first tried.
void keepMostTelling(std::optional<FailureKind>* worst, std::optional<FailureKind> failure) {
    if (failure && (!*worst || weight(*failure) > weight(**worst))) {
        *worst = failure;
    }
}

bool spent(const OpenContext& context) {
    return context.budget && context.budget->spent;
}

// The Listen's permanent redirects are out of a live stream's reach while it
// is opened and played: its playlists and segments are asked for where they
// are named.
class PermanentRedirectsSetAside {
  public:
    explicit PermanentRedirectsSetAside(OpenContext& context)
        : context_(context), kept_(std::exchange(context.permanent, nullptr)) {}
    ~PermanentRedirectsSetAside() { context_.permanent = kept_; }
    PermanentRedirectsSetAside(const PermanentRedirectsSetAside&) = delete;
    PermanentRedirectsSetAside& operator=(const PermanentRedirectsSetAside&) = delete;

  private:
    OpenContext& context_;
    PermanentRedirects* kept_;
};

}  // namespace

StationWalk::StationWalk(const AbortSignal& abort, WalkSettings settings, StreamPlayer& player)
    : abort_(abort), settings_(std::move(settings)), player_(player) {}

FailureKind StationWalk::attempt(const std::string& url, bool* played) {
    OpenContext context(abort_, settings_.nameServer, settings_.trust, &permanent_);
    context.proxy = settings_.proxy;
    context.note = [this](const std::string& line) { player_.note(line); };
    context.budget.emplace();
    const Deadline deadline = Deadline::in(settings_.openDeadlineMs, abort_);
    const std::optional<FailureKind> failure = playAddress(url, 0, context, deadline, played);
    permanent_.attemptEnded(*played);
    if (!*played && spent(context)) {
        player_.note("no sound after " + std::to_string(kMostRequestsBeforeSound) +
                     " requests: the attempt ends");
        return FailureKind::NotAStream;
    }
    // Nothing new to ask for: a playlist of addresses asked for already.
    return failure.value_or(abort_.raised() ? FailureKind::Dropped : FailureKind::NotAStream);
}

// The station's own address is `depth` 0; a playlist's entries, and an address
// of another kind that a redirect leads to, are one deeper than where they were
// named. Empty when every form was asked for before in this attempt.
std::optional<FailureKind> StationWalk::playAddress(const std::string& url, int depth,
                                                    OpenContext& context, const Deadline& deadline,
                                                    bool* played) {
    const auto address = parseStationAddress(url);
    if (!address) {
        return FailureKind::UnknownAddress;
    }
    std::optional<FailureKind> worst;
    for (size_t i = 0; i < address->forms.size() && !abort_.raised() && !spent(context); ++i) {
        // Once a form of the station's address has played, the station speaks
        // it: reconnects use it alone.
        if (depth == 0 && playedForm_ >= 0 && static_cast<size_t>(playedForm_) != i) {
            continue;
        }
        const StationForm& form = address->forms[i];
        Deadline formDeadline = deadline;
        formDeadline.at =
            std::min(deadline.at, Clock::now() + std::chrono::milliseconds(form.openTimeoutMs));
        std::optional<FailureKind> failure;
        bool formPlayed = false;
        if (form.transport == Transport::Http) {
            const Url target{form.secure ? "https" : "http",
                             address->host,
                             form.port,
                             address->path,
                             address->user,
                             address->password};
            failure = playHttp(target, depth, context, formDeadline, &formPlayed);
        } else {
            failure = playMmsTcp(*address, form.port, context, formDeadline, &formPlayed);
        }
        if (formPlayed) {
            if (depth == 0) {
                playedForm_ = static_cast<int>(i);
            }
            *played = true;
            return failure;
        }
        keepMostTelling(&worst, failure);
    }
    return worst;
}

// What an HTTP address answers with after its redirects: a stream, a live HLS
// stream, or a playlist whose entries are tried in order; or an address of
// another kind that a redirect leads to.
std::optional<FailureKind> StationWalk::playHttp(const Url& url, int depth, OpenContext& context,
                                                 const Deadline& deadline, bool* played) {
    FailureKind failure = FailureKind::Dropped;
    Opened opened = openHttp(url, context, deadline, Expect::Station, &failure);
    if (opened.refused == Ask::Repeated) {
        return std::nullopt;
    }
    if (!opened.elsewhere.empty()) {
        if (depth >= kDeepestPlaylist) {
            return FailureKind::NotAStream;
        }
        player_.note("redirected to " + loggableAddress(opened.elsewhere));
        return playAddress(opened.elsewhere, depth + 1, context,
                           Deadline::in(settings_.openDeadlineMs, abort_), played);
    }
    if (!opened.station) {
        return failure;
    }
    if (opened.station->kind() != StreamKind::Playlist) {
        return player_.playStation(*opened.station, deadline, played);
    }
    std::string body;
    if (!opened.station->readBody(&body, deadline)) {
        return opened.station->failure();
    }
    const PlaylistKind kind = detectPlaylist(body, opened.station->contentType(), opened.url.path);
    opened.station.reset();
    if (kind == PlaylistKind::Hls) {
        const PermanentRedirectsSetAside setAside(context);
        HlsStation hls(context, opened.url,
                       HlsTimes{settings_.openDeadlineMs, settings_.linkSilenceMs, {}});
        if (!hls.start(body, deadline, &failure)) {
            return failure;
        }
        if (!hls.choice().empty()) {
            player_.note("HLS variant " + hls.choice());
        }
        return player_.playStation(hls, deadline, played);
    }
    if (depth >= kDeepestPlaylist) {
        return FailureKind::NotAStream;
    }
    std::optional<FailureKind> worst;
    for (const std::string& entry : playlistEntries(kind, body)) {
        if (abort_.raised() || spent(context)) {
            break;
        }
        auto next = resolveUrl(opened.url, entry);
        if (!next) {
            keepMostTelling(&worst, FailureKind::UnknownAddress);
            continue;
        }
        keepCredentials(opened.url, &*next);
        const std::string address = toStringWithCredentials(*next);
        player_.note("playlist entry " + loggable(*next));
        bool entryPlayed = false;
        // Each entry has an opening deadline of its own: a dead first entry
        // leaves the next one its full chance.
        const std::optional<FailureKind> entryFailure =
            playAddress(address, depth + 1, context, Deadline::in(settings_.openDeadlineMs, abort_),
                        &entryPlayed);
        if (entryPlayed) {
            *played = true;
            return entryFailure;
        }
        keepMostTelling(&worst, entryFailure);
    }
    // A playlist whose every entry was asked for before adds nothing.
    return worst;
}

std::optional<FailureKind> StationWalk::playMmsTcp(const StationAddress& address, int port,
                                                   OpenContext& context, const Deadline& deadline,
                                                   bool* played) {
    const std::string& host = address.host;
    const std::string& path = address.path;
    switch (askFor(Url{"mmst", host, port, path, address.user, address.password}, context)) {
        case Ask::Repeated:
            return std::nullopt;
        case Ask::Spent:
            return FailureKind::NotAStream;
        case Ask::Go:
            break;
    }
    FailureKind failure = FailureKind::Refused;
    if (const ProxyRoute route = chooseProxy(context.proxy, "mmst", host);
        route.proxy || route.unreadable) {
        // FFmpeg cannot speak to a proxy: the engine opens the way through it,
        // and FFmpeg reaches it over loopback.
        std::unique_ptr<ByteStream> tunnel =
            reach(route, "mmst", host, port, context, deadline, &failure);
        auto* tcp = dynamic_cast<TcpConnection*>(tunnel.get());
        if (tcp == nullptr) {
            return failure;
        }
        LoopbackRelay relay(std::move(*tcp), abort_);
        if (relay.port() == 0) {
            return FailureKind::EngineFault;
        }
        return player_.playUrl(mmsTcpUrl("127.0.0.1", relay.port(), path), deadline, played);
    }
    std::vector<sockaddr_storage> addresses;
    if (!lookUp(host, context, deadline, &addresses, &failure)) {
        return failure;
    }
    if (addresses.empty()) {
        return failure;
    }
    // FFmpeg is handed the address looked up: its own lookup cannot be bounded.
    return player_.playUrl(mmsTcpUrl(numericHost(addresses.front()), port, path), deadline, played);
}

}  // namespace engine
