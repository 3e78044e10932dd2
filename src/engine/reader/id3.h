#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// ID3v2 tags, which packed-audio HLS segments and some MP3 streams begin with.

// The whole tag's length (header, footer when flagged, and body) when `bytes`
// begins with an ID3v2 tag header; 0 when it does not; nullopt while fewer than
// the 10 header bytes are there to tell.
std::optional<size_t> id3TagLength(std::string_view bytes);

// The title (TIT2) of a complete tag, converted to UTF-8 (ISO-8859-1, UTF-16
// with or without BOM, UTF-8 encodings); empty when it has none. Never reads
// past `tag`.
std::string id3Title(std::string_view tag);

}  // namespace engine
