// Feeds arbitrary answers to the playlist reader. The input is the answer's
// Content-Type, a newline, its path, a newline, then its body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/reader/playlist.h"
#include "fuzz_checks.h"

namespace {

using engine::PlaylistKind;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Cuts the first line off `input` and returns it without its newline. With no newline left it
// takes everything and leaves `input` empty, so a lone "audio/mpeg" becomes the type while path
// and body stay empty.
std::string_view line(std::string_view* input) {
    const size_t end = input->find('\n');
    const std::string_view first = input->substr(0, end);
    input->remove_prefix(end == std::string_view::npos ? input->size() : end + 1);
    return first;
}

// What is sure to be audio, whatever the answer says. FF FE begins an MPEG
// frame header and a UTF-16 playlist alike, and is not sure.
bool audioMagic(std::string_view b) {
    return b.starts_with("ID3") || b.starts_with("OggS") || b.starts_with("$H") ||
           (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
            (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0 && !b.starts_with("\xFF\xFE"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view type = line(&input);
    const std::string_view path = line(&input);
    const std::string_view body = input;

    const PlaylistKind kind = engine::detectPlaylist(body, type, path);
    check(!audioMagic(body) || kind == PlaylistKind::None);
    // A body read as UTF-8 once (as the station's reader hands it on) reads the same.
    const std::string utf8 = engine::playlistAsUtf8(body);
    check(engine::playlistAsUtf8(utf8) == utf8);
    check(engine::detectPlaylist(utf8, type, path) == kind);
    for (const PlaylistKind k :
         {PlaylistKind::M3u, PlaylistKind::Pls, PlaylistKind::Asx, PlaylistKind::Xspf,
          PlaylistKind::Reference, PlaylistKind::Hls, PlaylistKind::None}) {
        const auto items = engine::playlistItems(k, body);
        check(items.size() <= engine::kMostEntries);
        for (const engine::PlaylistItem& item : items) {
            const std::string& e = item.address;
            check(!e.empty() && !isSpace(e.front()) && !isSpace(e.back()));
            check(engine::isStrictUtf8(item.title));
        }
        check(engine::playlistEntries(k, utf8).size() == items.size());
    }
    return 0;
}
