#pragma once

#include <string_view>

#include "engine/connector/ascii_text.h"

// Small text steps shared by the playlist readers: ASCII only, since the
// playlists' keywords are, whatever the encoding of their titles. The byte
// helpers are the engine's own, named here too so that a reader says
// `playlist_text::` for all of its text steps.
namespace engine::playlist_text {

using engine::equalsNoCase;
using engine::findNoCase;
using engine::isSpace;
using engine::lowered;
using engine::startsWithNoCase;
using engine::trimmed;
using engine::withoutBom;

// Hands out the lines of a text one by one, LF or CRLF ended, trimmed.
class Lines {
  public:
    explicit Lines(std::string_view text) : rest_(text) {}
    bool next(std::string_view* line) {
        if (done_) {
            return false;
        }
        const size_t end = rest_.find('\n');
        *line = trimmed(rest_.substr(0, end));
        if (end == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(end + 1);
        }
        return true;
    }

  private:
    std::string_view rest_;
    bool done_ = false;
};

}  // namespace engine::playlist_text
