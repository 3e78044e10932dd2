#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/reader/playlist.h"

namespace engine {

// The addresses in the two markup playlists (see playlist.h): read by a scanner of
// tags that is not an XML parser, since stations' files are often not XML at all
// (tags in any case, bare '&' in addresses, unquoted attributes).

// ASX: each <ref href="..."> and <entryref href="..."> (a further ASX), in order,
// a ref with the <title> of its <entry>.
std::vector<PlaylistItem> asxItems(std::string_view body);

// XSPF: each <location> of a <track>, in order (the playlist's own is not an
// entry), with the track's <title>.
std::vector<PlaylistItem> xspfItems(std::string_view body);

// `text` with the XML entities (&amp; &lt; &gt; &quot; &apos; &#NN; &#xNN;)
// replaced; anything else after '&' is kept as written. Each '&' is looked at
// only as far as the longest entity, so that a text of many is read in one pass.
std::string decodeEntities(std::string_view text);

}  // namespace engine
