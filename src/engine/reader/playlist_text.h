#pragma once

#include <string_view>

#include "engine/connector/ascii_text.h"

// The lines of a playlist, for its readers; the byte steps they take on them
// (trimming, case, prefixes) are the engine's own (connector/ascii_text.h).
namespace engine::playlist_text {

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
