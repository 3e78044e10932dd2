#include "engine/reader/playlist.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "engine/connector/ascii_text.h"
#include "engine/reader/hls_playlist.h"
#include "engine/reader/playlist_markup.h"
#include "engine/reader/playlist_text.h"
#include "engine/reader/playlist_types.h"
#include "engine/reader/station_text.h"
#include "engine/reader/utf8.h"

namespace engine {
namespace {

// How far in the body is looked at for bytes no text has.
constexpr size_t kSniffedBytes = 1024;

// Stream formats a station may send where a playlist was expected, told by their
// first bytes: MPEG audio and ADTS frames, ID3, Ogg, FLAC, WAV, MP4, ASF, and
// MMS over HTTP framing ("$H" opens its header packet).
bool startsLikeAudio(std::string_view b) {
    const auto byte = [&b](size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 2 && byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0) {
        return true;
    }
    for (const std::string_view magic :
         {std::string_view("ID3"), std::string_view("OggS"), std::string_view("fLaC"),
          std::string_view("RIFF"), std::string_view("$H"),
          std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)}) {
        if (b.starts_with(magic)) {
            return true;
        }
    }
    return b.size() >= 8 && b.substr(4, 4) == "ftyp";
}

// Control bytes that no playlist holds; every stream has them soon enough.
bool hasBinaryBytes(std::string_view b) {
    for (const char c : b.substr(0, kSniffedBytes)) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && !isSpace(c) && u != 0x1A) || u == 0x7F) {
            return true;
        }
    }
    return false;
}

// The name of the document's first element, lowered, after the XML declaration,
// comments and a DOCTYPE; empty when the text does not begin with markup.
std::string rootElement(std::string_view s) {
    while (true) {
        s = trimmed(s);
        if (!s.starts_with("<")) {
            return {};
        }
        if (s.starts_with("<!--")) {
            const size_t end = s.find("-->");
            if (end == std::string_view::npos) {
                return {};
            }
            s.remove_prefix(end + 3);
        } else if (s.starts_with("<?") || s.starts_with("<!")) {
            const size_t end = s.find('>');
            if (end == std::string_view::npos) {
                return {};
            }
            s.remove_prefix(end + 1);
        } else {
            std::string name;
            for (size_t i = 1; i < s.size() && name.size() < 16; ++i) {
                const char c = s[i];
                if (isSpace(c) || c == '>' || c == '/') {
                    break;
                }
                name += lowered(c);
            }
            return name.empty() ? "?" : name;
        }
    }
}

bool isUrlLine(std::string_view line) {
    for (const std::string_view scheme : {"http://", "https://", "mms://", "mmsh://", "mmst://"}) {
        if (startsWithNoCase(line, scheme)) {
            return true;
        }
    }
    return false;
}

// A list of addresses, perhaps with comments: the first line that is neither
// empty nor a comment is an address with a scheme a station is reached by.
bool looksLikeM3u(std::string_view text) {
    playlist_text::Lines lines(text);
    std::string_view line;
    while (lines.next(&line)) {
        if (!line.empty() && line[0] != '#') {
            return isUrlLine(line);
        }
    }
    return false;
}

// An error page that does not begin with its markup, as some servers send.
bool looksLikeWebPage(std::string_view text) {
    text = text.substr(0, kSniffedBytes);
    for (const std::string_view tag : {"<html", "<body", "<!doctype", "<head"}) {
        if (findNoCase(text, tag) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

PlaylistKind m3uOrHls(std::string_view text) {
    return isHls(text) ? PlaylistKind::Hls : PlaylistKind::M3u;
}

// Content decides where it can; `decided` is false when it cannot.
PlaylistKind fromContent(std::string_view text, bool* decided) {
    *decided = true;
    if (startsLikeAudio(text) || hasBinaryBytes(text)) {
        return PlaylistKind::None;
    }
    const std::string_view start = trimmed(text);
    if (startsWithNoCase(start, "[playlist]")) {
        return PlaylistKind::Pls;
    }
    if (startsWithNoCase(start, "[reference]")) {
        return PlaylistKind::Reference;
    }
    if (startsWithNoCase(start, "#extm3u")) {
        return m3uOrHls(text);
    }
    const std::string root = rootElement(start);
    if (root == "asx") {
        return PlaylistKind::Asx;
    }
    if (root == "playlist") {
        return PlaylistKind::Xspf;
    }
    if (!root.empty()) {
        return PlaylistKind::None;  // a web page, or markup of some other kind
    }
    if (looksLikeM3u(text)) {
        return PlaylistKind::M3u;
    }
    if (looksLikeWebPage(text)) {
        return PlaylistKind::None;
    }
    *decided = false;
    return PlaylistKind::None;
}

// Windows Media's types name both ASX files and the stream itself.
PlaylistKind windowsMedia(std::string_view text) {
    const std::string_view start = trimmed(text);
    if (startsWithNoCase(start, "[reference]")) {
        return PlaylistKind::Reference;
    }
    return findNoCase(text, "<asx") != std::string_view::npos ? PlaylistKind::Asx
                                                              : PlaylistKind::None;
}

PlaylistKind fromContentType(std::string_view type, std::string_view text) {
    std::string lower;
    for (const char c : trimmed(type.substr(0, type.find(';'))).substr(0, 64)) {
        lower += lowered(c);
    }
    const auto family = playlistFamily(lower);
    if (!family) {
        return PlaylistKind::None;
    }
    switch (*family) {
        case PlaylistFamily::M3u:
            return m3uOrHls(text);
        case PlaylistFamily::Pls:
            return PlaylistKind::Pls;
        case PlaylistFamily::WindowsMedia:
            return windowsMedia(text);
        case PlaylistFamily::Xspf:
            return PlaylistKind::Xspf;
    }
    return PlaylistKind::None;
}

PlaylistKind fromExtension(std::string_view path, std::string_view text) {
    path = path.substr(0, path.find_first_of("?#"));
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return PlaylistKind::None;
    }
    const std::string_view ext = path.substr(dot);
    const auto is = [ext](std::string_view e) { return equalsNoCase(ext, e); };
    if (is(".m3u") || is(".m3u8")) {
        return m3uOrHls(text);
    }
    if (is(".pls")) {
        return PlaylistKind::Pls;
    }
    if (is(".asx") || is(".wax") || is(".wvx")) {
        return PlaylistKind::Asx;
    }
    if (is(".xspf")) {
        return PlaylistKind::Xspf;
    }
    return PlaylistKind::None;
}

// "KeyN=value" lines (PLS's FileN and TitleN, the Reference file's RefN), in N
// order, values not empty; the first of two lines with one N counts.
std::vector<std::pair<uint64_t, std::string_view>> numberedValues(std::string_view body,
                                                                  std::string_view key) {
    std::vector<std::pair<uint64_t, std::string_view>> found;
    playlist_text::Lines lines(body);
    std::string_view line;
    while (lines.next(&line)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, eq));
        if (name.size() <= key.size() || !startsWithNoCase(name, key)) {
            continue;
        }
        const std::string_view digits = name.substr(key.size());
        uint64_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            continue;
        }
        const std::string_view value = trimmed(line.substr(eq + 1));
        if (!value.empty()) {
            found.emplace_back(n, value);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto repeated = std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first == b.first;
    });
    found.erase(repeated, found.end());
    return found;
}

// The entries of a numbered list, each with the title of its number under
// `titleKey` (none when empty).
std::vector<PlaylistItem> numberedItems(std::string_view body, std::string_view key,
                                        std::string_view titleKey) {
    const auto addresses = numberedValues(body, key);
    std::vector<std::pair<uint64_t, std::string_view>> titles;
    if (!titleKey.empty()) {
        titles = numberedValues(body, titleKey);
    }
    std::vector<PlaylistItem> out;
    auto title = titles.begin();
    for (const auto& [n, address] : addresses) {
        if (out.size() == kMostEntries) {
            break;
        }
        while (title != titles.end() && title->first < n) {
            ++title;
        }
        const bool titled = title != titles.end() && title->first == n;
        out.push_back({std::string(address), titled ? stationText(title->second) : std::string()});
    }
    return out;
}

// The title in "#EXTINF:<seconds> <attributes>,<title>": after the first comma
// outside the attributes' quoted values.
std::string extinfTitle(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ',' && !quoted) {
            return stationText(trimmed(line.substr(i + 1)));
        }
    }
    return {};
}

// Each address line, with the title of the #EXTINF line before it.
std::vector<PlaylistItem> m3uItems(std::string_view body) {
    std::vector<PlaylistItem> out;
    std::string title;
    playlist_text::Lines lines(body);
    std::string_view line;
    while (out.size() < kMostEntries && lines.next(&line)) {
        if (startsWithNoCase(line, "#extinf:")) {
            title = extinfTitle(line);
        } else if (!line.empty() && line[0] != '#') {
            out.push_back({std::string(line), std::move(title)});
            title.clear();
        }
    }
    return out;
}

}  // namespace

std::string playlistAsUtf8(std::string_view body) {
    if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) {
        return utf16ToUtf8(body.substr(2), body[0] == '\xFE');
    }
    return std::string(body);
}

PlaylistKind detectPlaylist(std::string_view body, std::string_view contentType,
                            std::string_view path) {
    const std::string utf8 = playlistAsUtf8(body);
    const std::string_view text = withoutBom(utf8);
    bool decided = false;
    const PlaylistKind kind = fromContent(text, &decided);
    if (decided) {
        return kind;
    }
    if (const PlaylistKind byType = fromContentType(contentType, text);
        byType != PlaylistKind::None) {
        return byType;
    }
    return fromExtension(path, text);
}

std::vector<PlaylistItem> playlistItems(PlaylistKind kind, std::string_view body) {
    const std::string utf8 = playlistAsUtf8(body);
    const std::string_view text = withoutBom(utf8);
    switch (kind) {
        case PlaylistKind::M3u:
            return m3uItems(text);
        case PlaylistKind::Pls:
            return numberedItems(text, "file", "title");
        case PlaylistKind::Reference:
            return numberedItems(text, "ref", "");
        case PlaylistKind::Asx:
            return asxItems(text);
        case PlaylistKind::Xspf:
            return xspfItems(text);
        case PlaylistKind::None:
        case PlaylistKind::Hls:
            break;
    }
    return {};
}

std::vector<std::string> playlistEntries(PlaylistKind kind, std::string_view body) {
    std::vector<std::string> out;
    for (PlaylistItem& item : playlistItems(kind, body)) {
        out.push_back(std::move(item.address));
    }
    return out;
}

}  // namespace engine
