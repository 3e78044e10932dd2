#include "engine/reader/id3.h"

#include <cstdint>

#include "engine/connector/ascii_text.h"
#include "engine/reader/station_text.h"
#include "engine/reader/utf8.h"

namespace engine {
namespace {

constexpr size_t kHeader = 10;
constexpr unsigned kUnsynchronised = 0x80;
constexpr unsigned kExtendedHeader = 0x40;
constexpr unsigned kFooter = 0x10;

// Goes through unsigned char because a plain char may be signed, and 0xFF would then widen to a
// huge value. The index is not checked, so callers test the size first.
unsigned byteAt(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Four bytes of seven bits each; empty when a byte has its top bit set.
std::optional<uint32_t> syncsafe(std::string_view s, size_t at) {
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        if ((byteAt(s, i) & 0x80) != 0) {
            return std::nullopt;
        }
        // The bytes 00 00 02 01 give 2 * 128 + 1 = 257.
        value = value << 7 | byteAt(s, i);
    }
    return value;
}

uint32_t bigEndian(std::string_view s, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        value = value << 8 | byteAt(s, i);
    }
    return value;
}

// The tag with the 0x00 that follows every 0xFF removed.
std::string resynchronised(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (byteAt(s, i) == 0xFF && i + 1 < s.size() && s[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

// UTF-16 up to its terminator; a byte-order mark overrides `bigEndianText`, and
// an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::string_view s, bool bigEndianText) {
    if (s.size() >= 2 && (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF"))) {
        bigEndianText = byteAt(s, 0) == 0xFE;
        s.remove_prefix(2);
    }
    size_t end = 0;
    while (end + 1 < s.size() && (s[end] != '\0' || s[end + 1] != '\0')) {
        end += 2;
    }
    return utf16ToUtf8(s.substr(0, end), bigEndianText);
}

// A text frame's first string in UTF-8, after its encoding byte.
std::string frameText(std::string_view frame) {
    if (frame.empty()) {
        return {};
    }
    const std::string_view text = frame.substr(1);
    switch (frame[0]) {
        case 0:
            // Said to be Latin-1; taggers write whatever their system uses.
            return stationText(text.substr(0, text.find('\0')));
        case 1:
            // The byte order mark is required; without one, Unicode's default.
            return fromUtf16(text, true);
        case 2:
            return fromUtf16(text, true);
        case 3: {
            const std::string_view first = text.substr(0, text.find('\0'));
            // Taggers that say UTF-8 and write their system's encoding exist.
            return stationText(first);
        }
        default:
            return {};
    }
}

// The frames after the header (and the extended header), as far as they fit.
std::string titleFrame(std::string_view frames, unsigned version, bool unsynchronised) {
    const size_t idSize = version == 2 ? 3 : 4;
    const size_t headerSize = version == 2 ? 6 : 10;
    const std::string_view wanted = version == 2 ? "TT2" : "TIT2";
    size_t at = 0;
    while (frames.size() - at >= headerSize && frames[at] != '\0') {
        const std::string_view id = frames.substr(at, idSize);
        uint32_t size = 0;
        if (version == 2) {
            size = bigEndian(frames, at + 3, 3);
        } else if (version == 3) {
            size = bigEndian(frames, at + 4, 4);
        } else if (const auto s = syncsafe(frames, at + 4)) {
            size = *s;
        } else {
            return {};
        }
        if (size > frames.size() - at - headerSize) {
            return {};
        }
        std::string_view body = frames.substr(at + headerSize, size);
        if (id == wanted) {
            const unsigned flags = version == 2 ? 0 : byteAt(frames, at + 9);
            std::string owned;
            if (version == 3) {
                // Compressed or encrypted titles are not read; a group byte comes first.
                if ((flags & 0xC0) != 0) {
                    return {};
                }
                body.remove_prefix(flags & 0x20 ? std::min<size_t>(1, body.size()) : 0);
            } else if (version == 4) {
                if ((flags & 0x0C) != 0) {
                    return {};
                }
                body.remove_prefix(flags & 0x40 ? std::min<size_t>(1, body.size()) : 0);
                body.remove_prefix(flags & 0x01 ? std::min<size_t>(4, body.size()) : 0);
                if (unsynchronised || (flags & 0x02) != 0) {
                    owned = resynchronised(body);
                    body = owned;
                }
            }
            return std::string(trimmed(frameText(body), isSpaceOrControl));
        }
        at += headerSize + size;
    }
    return {};
}

}  // namespace

std::optional<size_t> id3TagLength(std::string_view bytes) {
    constexpr std::string_view kMagic = "ID3";
    const std::string_view seen = bytes.substr(0, kMagic.size());
    // Compares just the bytes that have arrived, so "ID" or nothing at all still counts as a
    // possible tag and ends in nullopt below.
    if (seen != kMagic.substr(0, seen.size())) {
        return 0;
    }
    if (bytes.size() > 3 && (byteAt(bytes, 3) < 2 || byteAt(bytes, 3) > 4)) {
        return 0;
    }
    if (bytes.size() > 4 && byteAt(bytes, 4) == 0xFF) {
        return 0;
    }
    // Checks whichever size bytes are present, so a wrong one is rejected early. With all ten
    // there, it also guarantees that syncsafe() has a value when dereferenced here and in
    // id3Title().
    for (size_t i = 6; i < bytes.size() && i < kHeader; ++i) {
        if ((byteAt(bytes, i) & 0x80) != 0) {
            return 0;
        }
    }
    if (bytes.size() < kHeader) {
        return std::nullopt;
    }
    const bool footer = byteAt(bytes, 3) == 4 && (byteAt(bytes, 5) & kFooter) != 0;
    // The stored size leaves out header and footer: 257 with a footer makes 10 + 257 + 10 = 277.
    return kHeader + *syncsafe(bytes, 6) + (footer ? kHeader : 0);
}

std::string id3Title(std::string_view tag) {
    const auto length = id3TagLength(tag);
    if (!length || *length == 0) {
        return {};
    }
    const unsigned version = byteAt(tag, 3);
    const unsigned flags = byteAt(tag, 5);
    // substr() clamps the count, so a tag cut short gives a shorter body and not a read past its
    // end.
    std::string_view body = tag.substr(kHeader, *syncsafe(tag, 6));
    std::string owned;
    // Version 2.4 marks unsynchronisation frame by frame; before it, on the whole tag.
    const bool unsynchronised = (flags & kUnsynchronised) != 0;
    if (unsynchronised && version < 4) {
        owned = resynchronised(body);
        body = owned;
    }
    if ((flags & kExtendedHeader) != 0) {
        if (version == 2 || body.size() < 4) {
            return {};  // 2.2 used the flag for compression
        }
        size_t extended = 0;
        if (version == 3) {
            // In 2.3 the stored size does not count its own four bytes, so 6 means 10 to skip; in
            // 2.4 it does count them.
            extended = 4 + static_cast<size_t>(bigEndian(body, 0, 4));
        } else if (const auto s = syncsafe(body, 0)) {
            extended = *s;
        }
        // Also catches a 2.4 size that is not syncsafe, which leaves `extended` at 0.
        if (extended < 4 || extended > body.size()) {
            return {};
        }
        body.remove_prefix(extended);
    }
    return titleFrame(body, version, unsynchronised && version == 4);
}

}  // namespace engine
