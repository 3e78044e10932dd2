#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine {

// At most this many redirects are followed in one attempt to open an address.
inline constexpr int kMostRedirects = 10;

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

// Permanent redirects (301, 308) met during one Listen: the next attempt goes
// straight to where they pointed. Nothing of it is saved.
class PermanentRedirects {
  public:
    void remember(const std::string& from, const std::string& to);
    // Where `address` leads after every remembered redirect (itself when none),
    // following at most kMostRedirects of them, so that a remembered loop ends.
    std::string resolve(const std::string& address) const;

  private:
    std::map<std::string, std::string> moved_;
};

}  // namespace engine
