#include "engine/reader/playlist_markup.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "engine/connector/ascii_text.h"
#include "engine/reader/playlist.h"
#include "engine/reader/station_text.h"
#include "engine/reader/utf8.h"

namespace engine {
namespace {

// Refilled by each nextTag call that returns true; after false the fields may be stale or half
// updated and must not be read.
struct Tag {
    std::string name;  // lowered, without a namespace prefix
    bool closing = false;
    // A view into the scanned text, from just after the name up to the closing '>'. A self-closing
    // tag keeps its '/' at the end, which xspfEntries relies on.
    std::string_view attributes;
};

// The ':' counts as part of a name, so nextTag can cut a prefix off an element, while an attribute
// such as xlink:href stays distinct from href.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '.';
}

// The '>' that ends a tag whose text begins at `from`, past quoted values.
size_t tagEnd(std::string_view s, size_t from) {
    // The quote that opened the current value, 0 outside one. Only the same character closes it,
    // so in title="it's > that" neither the apostrophe nor the '>' inside ends anything.
    char quote = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Skips text and comments up to the next element tag from `*pos`; false at the end.
bool nextTag(std::string_view s, size_t* pos, Tag* tag) {
    while (true) {
        const size_t open = s.find('<', *pos);
        if (open == std::string_view::npos) {
            return false;
        }
        const std::string_view at = s.substr(open);
        std::string_view close = ">";
        if (at.starts_with("<!--")) {
            close = "-->";
        } else if (at.starts_with("<![CDATA[")) {
            close = "]]>";
        }
        if (close != ">" || at.starts_with("<!") || at.starts_with("<?")) {
            // The search starts behind the opener, so that the dashes of "<!--" cannot also serve
            // as the start of "-->".
            const size_t skip = close == "-->" ? 4 : close == "]]>" ? 9 : 2;
            const size_t end = s.find(close, open + skip);
            if (end == std::string_view::npos) {
                return false;
            }
            *pos = end + close.size();
            continue;
        }
        size_t i = open + 1;
        tag->closing = i < s.size() && s[i] == '/';
        if (tag->closing) {
            ++i;
        }
        // The name may come out empty, as after a stray '<' followed by a space; such a tag
        // matches nothing in either reader.
        const size_t nameStart = i;
        while (i < s.size() && isNameChar(s[i])) {
            ++i;
        }
        const size_t end = tagEnd(s, i);
        if (end == std::string_view::npos) {
            return false;
        }
        std::string_view name = s.substr(nameStart, i - nameStart);
        // The last colon counts: "xspf:Track" becomes "Track" here and "track" after lowering.
        if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) {
            name.remove_prefix(colon + 1);
        }
        tag->name.clear();
        for (const char c : name) {
            tag->name += lowered(c);
        }
        tag->attributes = s.substr(i, end - i);
        *pos = end + 1;
        return true;
    }
}

// The value of the attribute `name` (lower case) in a tag, quoted or not.
std::optional<std::string_view> attribute(std::string_view a, std::string_view name) {
    size_t i = 0;
    while (i < a.size()) {
        while (i < a.size() && !isNameChar(a[i])) {
            ++i;
        }
        const size_t nameStart = i;
        while (i < a.size() && isNameChar(a[i])) {
            ++i;
        }
        const std::string_view key = a.substr(nameStart, i - nameStart);
        while (i < a.size() && isSpace(a[i])) {
            ++i;
        }
        if (i >= a.size() || a[i] != '=') {
            continue;  // an attribute without a value
        }
        ++i;
        while (i < a.size() && isSpace(a[i])) {
            ++i;
        }
        std::string_view value;
        if (i < a.size() && (a[i] == '"' || a[i] == '\'')) {
            const size_t close = a.find(a[i], i + 1);
            const size_t end = close == std::string_view::npos ? a.size() : close;
            value = a.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const size_t valueStart = i;
            while (i < a.size() && !isSpace(a[i])) {
                ++i;
            }
            value = a.substr(valueStart, i - valueStart);
        }
        if (equalsNoCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The character a "#NN" or "#xNN" reference names; empty for none a text may hold.
std::optional<uint32_t> characterReference(std::string_view ref) {
    // The caller has checked that the reference begins with '#', so dropping one character is
    // valid even for a bare "#".
    int base = 10;
    ref.remove_prefix(1);
    if (!ref.empty() && (ref[0] == 'x' || ref[0] == 'X')) {
        base = 16;
        ref.remove_prefix(1);
    }
    uint32_t cp = 0;
    const auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), cp, base);
    // The number must use up the whole reference: "#65" gives 65, while "#65z", "#x" and an
    // overflowing number give nothing. Zero and surrogates are refused too.
    if (ref.empty() || ec != std::errc() || end != ref.data() + ref.size() || cp == 0 ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    return cp;
}

// A text's address: entities decoded, white space around it removed.
void addItem(std::string_view raw, const std::string& title, std::vector<PlaylistItem>* out) {
    std::string entry = decodeEntities(raw);
    const std::string_view t = trimmed(entry);
    if (!t.empty() && out->size() < kMostEntries) {
        out->push_back({std::string(t), title});
    }
}

// The text of the element whose start tag ends where `rest` begins: a CDATA
// section as it is, else the text up to the next tag with its entities decoded;
// trimmed. Empty for a CDATA section never closed. A title is the station's
// own text (see station_text.h).
std::string elementText(std::string_view rest, bool isTitle) {
    std::string text;
    if (rest.starts_with("<![CDATA[")) {
        const size_t end = rest.find("]]>");
        if (end == std::string_view::npos) {
            return {};
        }
        const std::string_view raw = rest.substr(9, end - 9);
        text = isTitle ? stationText(raw) : std::string(raw);
    } else {
        const std::string_view raw = rest.substr(0, rest.find('<'));
        text = decodeEntities(isTitle ? stationText(raw) : std::string(raw));
    }
    return std::string(trimmed(text));
}

// The title of a group of entries (an ASX entry, an XSPF track) may come before
// or after them: it is given to those already read, and to those that follow.
struct Group {
    size_t first = 0;  // in the entries read
    std::string title;

    void begin(size_t entries) {
        first = entries;
        title.clear();
    }
    void titled(std::string text, std::vector<PlaylistItem>* out) {
        title = std::move(text);
        for (size_t i = first; i < out->size(); ++i) {
            (*out)[i].title = title;
        }
    }
};

}  // namespace

std::string decodeEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    // The longest name between '&' and ';' looked for: "#x10FFFF" and a zero or two.
    constexpr size_t kLongestName = 10;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view ahead = text.substr(i + 1, kLongestName + 1);
        const size_t semicolon = ahead.find(';');
        if (semicolon == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        const std::string_view name = ahead.substr(0, semicolon);
        bool known = false;
        if (name.starts_with('#')) {
            if (const auto cp = characterReference(name)) {
                appendUtf8(*cp, &out);
                known = true;
            }
        } else {
            for (const auto& [entity, c] : kNamed) {
                if (equalsNoCase(name, entity)) {
                    out += c;
                    known = true;
                }
            }
        }
        if (known) {
            i += name.size() + 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<PlaylistItem> asxItems(std::string_view body) {
    std::vector<PlaylistItem> out;
    size_t pos = 0;
    Tag tag;
    bool inEntry = false;
    Group entry;
    while (out.size() < kMostEntries && nextTag(body, &pos, &tag)) {
        if (tag.name == "entry") {
            inEntry = !tag.closing && !tag.attributes.ends_with('/');
            entry.begin(out.size());
        } else if (tag.closing) {
            continue;
        } else if (tag.name == "title" && inEntry) {
            entry.titled(elementText(body.substr(pos), true), &out);
        } else if (tag.name == "ref" || tag.name == "entryref") {
            if (const auto href = attribute(tag.attributes, "href")) {
                addItem(*href, inEntry ? entry.title : std::string(), &out);
            }
        }
    }
    return out;
}

std::vector<PlaylistItem> xspfItems(std::string_view body) {
    std::vector<PlaylistItem> out;
    size_t pos = 0;
    Tag tag;
    int tracks = 0;
    Group track;
    while (out.size() < kMostEntries && nextTag(body, &pos, &tag)) {
        if (tag.name == "track") {
            const bool selfClosing = tag.attributes.ends_with('/');
            tracks += tag.closing ? (tracks > 0 ? -1 : 0) : (selfClosing ? 0 : 1);
            track.begin(out.size());
        } else if (tag.closing || tracks == 0) {
            continue;
        } else if (tag.name == "title") {
            track.titled(elementText(body.substr(pos), true), &out);
        } else if (tag.name == "location") {
            const std::string location = elementText(body.substr(pos), false);
            if (!location.empty() && out.size() < kMostEntries) {
                out.push_back({location, track.title});
            }
        }
    }
    return out;
}

}  // namespace engine
