#pragma once

#include <string_view>

// Small text steps shared by the playlist readers: ASCII only, since the
// playlists' keywords are, whatever the encoding of their titles.
namespace engine::playlist_text {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

inline char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

inline std::string_view withoutBom(std::string_view s) {
    return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

// `prefix` given in lower case.
inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowered(s[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Where `needle` (given in lower case) first occurs in `s`, in any case.
inline size_t findNoCase(std::string_view s, std::string_view needle, size_t from = 0) {
    for (size_t i = from; i + needle.size() <= s.size(); ++i) {
        if (startsWithNoCase(s.substr(i), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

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
