#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The addresses in the two markup playlists (see playlist.h): read by a scanner of
// tags that is not an XML parser, since stations' files are often not XML at all
// (tags in any case, bare '&' in addresses, unquoted attributes).

// ASX: each <ref href="..."> and <entryref href="..."> (a further ASX), in order.
std::vector<std::string> asxEntries(std::string_view body);

// XSPF: each <location> of a <track>, in order (the playlist's own is not an entry).
std::vector<std::string> xspfEntries(std::string_view body);

// `text` with the XML entities (&amp; &lt; &gt; &quot; &apos; &#NN; &#xNN;)
// replaced; anything else after '&' is kept as written.
std::string decodeEntities(std::string_view text);

}  // namespace engine
