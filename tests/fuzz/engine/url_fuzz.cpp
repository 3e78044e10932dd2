// Feeds arbitrary text to the address reader: the input's first line as a base,
// the rest as a reference to resolve against it. Whatever is read writes out to
// text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/connector/url.h"
#include "fuzz_checks.h"

namespace {

void checkUrl(const engine::Url& u) {
    check(!u.scheme.empty() && !u.host.empty());
    check(u.port >= 0 && u.port <= 65535);
    check(!u.path.empty() && u.path[0] == '/' && u.path.find('#') == std::string::npos);
    for (const char c : u.scheme + u.host) {
        check(static_cast<unsigned char>(c) > ' ' && !(c >= 'A' && c <= 'Z'));
    }
    const auto again = engine::parseUrl(engine::toString(u));
    check(again.has_value());
    check(again->scheme == u.scheme && again->host == u.host && again->port == u.port &&
          again->path == u.path);
    // A login handed on reads back the same, and the shown address hides the password.
    const auto handed = engine::parseUrl(engine::toStringWithCredentials(u));
    check(handed.has_value() && handed->user == u.user && handed->password == u.password &&
          handed->host == u.host && handed->path == u.path);
    // What is shown does not depend on what the password is.
    engine::Url other = u;
    if (!u.password.empty()) {
        other.password = u.password == "x" ? "y" : "x";
    }
    check(engine::loggable(u) == engine::loggable(other));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto whole = engine::parseUrl(text)) {
        checkUrl(*whole);
    }
    const size_t newline = text.find('\n');
    const std::string_view reference =
        newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const auto base = engine::parseUrl(text.substr(0, newline));
    if (!base) {
        return 0;
    }
    checkUrl(*base);
    if (const auto resolved = engine::resolveUrl(*base, reference)) {
        checkUrl(*resolved);
    }
    return 0;
}
