/*
 * Pulls stream addresses out of ASX and XSPF text without building a document tree. Both readers
 * take tags one at a time from nextTag, which moves a position through the body; asxEntries then
 * looks into a tag's attributes, while xspfEntries reads the text that follows the tag. What they
 * find goes through addEntry, which decodes, trims and drops empties, except CDATA text, which is
 * taken literally. Tags and attribute values are views into the body, so it must stay alive during
 * the scan; the returned entries are copies.
 */
#include "engine/reader/playlist_markup.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "engine/reader/playlist.h"
#include "engine/reader/playlist_text.h"
#include "engine/reader/utf8.h"

namespace engine {
namespace {

using playlist_text::isSpace;
using playlist_text::lowered;
using playlist_text::startsWithNoCase;
using playlist_text::trimmed;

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
        // Each round consumes a whole attribute, value included, so "href=" inside another
        // attribute's quoted value is not taken for a key.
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
            // An unclosed quote takes the rest of the tag as its value. The index may then pass
            // the end by one, which the loop conditions allow for.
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
        // With equal sizes the prefix test is a full comparison that ignores case. The first match
        // wins.
        if (key.size() == name.size() && startsWithNoCase(key, name)) {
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
void addEntry(std::string_view raw, std::vector<std::string>* out) {
    // Decoding comes before trimming, so white space written as a reference, such as "&#32;", is
    // removed at the ends as well.
    std::string entry = decodeEntities(raw);
    const std::string_view t = trimmed(entry);
    if (!t.empty() && out->size() < kMostEntries) {
        out->emplace_back(t);
    }
}

}  // namespace

std::string decodeEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        // Ten is enough for the longest forms understood here: in "&#x10FFFF;" the semicolon
        // stands 9 characters after the '&'. A farther one belongs to other text.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string_view name = text.substr(i + 1, semicolon - i - 1);
        bool known = false;
        if (name.starts_with('#')) {
            if (const auto cp = characterReference(name)) {
                appendUtf8(*cp, &out);
                known = true;
            }
        } else {
            for (const auto& [entity, c] : kNamed) {
                if (name.size() == entity.size() && startsWithNoCase(name, entity)) {
                    out += c;
                    known = true;
                }
            }
        }
        if (known) {
            // Decoded output is not scanned again, so "&amp;lt;" yields "&lt;" and not "<".
            i = semicolon + 1;
        } else {
            // Just the '&' is copied and scanning resumes behind it, so in "&b&amp;" the entity
            // after the unknown start is still decoded.
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> asxEntries(std::string_view body) {
    std::vector<std::string> out;
    size_t pos = 0;
    Tag tag;
    while (out.size() < kMostEntries && nextTag(body, &pos, &tag)) {
        if (!tag.closing && (tag.name == "ref" || tag.name == "entryref")) {
            if (const auto href = attribute(tag.attributes, "href")) {
                addEntry(*href, &out);
            }
        }
    }
    return out;
}

std::vector<std::string> xspfEntries(std::string_view body) {
    std::vector<std::string> out;
    size_t pos = 0;
    Tag tag;
    // The number of track elements open at this point. A location outside them belongs to the
    // playlist itself.
    int tracks = 0;
    while (out.size() < kMostEntries && nextTag(body, &pos, &tag)) {
        if (tag.name == "track") {
            const bool selfClosing = tag.attributes.ends_with('/');
            // A self-closing track opens nothing, and a stray closing tag cannot push the count
            // below 0, which would hide the locations of the next track.
            tracks += tag.closing ? (tracks > 0 ? -1 : 0) : (selfClosing ? 0 : 1);
        } else if (tag.name == "location" && !tag.closing && tracks > 0) {
            const std::string_view rest = body.substr(pos);
            // Entities are not decoded in CDATA, where '&' stands for itself. The position stays
            // in front of the section, and nextTag skips it on the next call.
            if (rest.starts_with("<![CDATA[")) {
                const size_t end = rest.find("]]>");
                if (end != std::string_view::npos) {
                    const std::string entry(trimmed(rest.substr(9, end - 9)));
                    if (!entry.empty()) {
                        out.push_back(entry);
                    }
                }
            } else {
                addEntry(rest.substr(0, rest.find('<')), &out);
            }
        }
    }
    return out;
}

}  // namespace engine
