#pragma once

#include <string>
#include <utility>
#include <vector>

namespace engine {

// At most this many redirects are followed in one attempt to open an address.
inline constexpr int kMostRedirects = 10;
// At most this many permanent redirects are remembered for a Listen.
inline constexpr int kMostRememberedRedirects = 8;

// The addresses one opening has been sent through, so that a loop is told
// from a long chain.
class RedirectTrail {
  public:
    enum class Step { Follow, Loop, TooMany };

    explicit RedirectTrail(std::string first) : visited_{std::move(first)} {}
    // Whether the redirect to `next` may be followed.
    Step follow(const std::string& next);

  private:
    std::vector<std::string> visited_;
};

// Permanent redirects (301, 308) met while opening the station's address and
// its playlists' entries: the next attempt goes straight to where they pointed.
// A few are kept, the oldest let go first; an attempt in which nothing played
// forgets them all, so that the next one asks the addresses as given (a
// station's new home may have moved on, or never worked). Nothing of it is saved.
class PermanentRedirects {
  public:
    void remember(const std::string& from, const std::string& to);
    // Where `address` leads after every remembered redirect (itself when none),
    // following at most kMostRedirects of them, so that a remembered loop ends.
    std::string resolve(const std::string& address) const;
    // An attempt has ended; `played` says whether sound went out in it.
    void attemptEnded(bool played);

  private:
    std::vector<std::pair<std::string, std::string>> moved_;  // the oldest first
};

}  // namespace engine
