// Feeds arbitrary bytes to the reading of a station's answer: the status line's
// first bytes, the head's end, its fields, and the body's first look.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reader/http_answer.h"
#include "fuzz_checks.h"

namespace {

bool trimmedLowered(const std::string& s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (!s.empty() && (space(s.front()) || space(s.back()))) {
        return false;
    }
    for (const char c : s) {
        if ((c >= 'A' && c <= 'Z') || c == ';') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Once the bytes cannot begin a status line, no more of them can.
    const bool may = engine::mayBeStatusLine(text);
    if (!engine::mayBeStatusLine(text.substr(0, size / 2))) {
        check(!may);
    }
    if (text.substr(0, 7) == "HTTP/1." || text.substr(0, 4) == "ICY ") {
        check(may);
    }

    // The head ends at its first blank line, and not a byte before.
    const size_t length = engine::headLength(text);
    check(length <= size);
    if (length > 0) {
        const std::string_view head = text.substr(0, length);
        check(head.substr(length - 2) == "\n\n" ||
              (length >= 4 && head.substr(length - 4) == "\r\n\r\n"));
        check(engine::headLength(head) == length);
        check(engine::headLength(head.substr(0, length - 1)) == 0);
    }

    // The head parsed from an exact copy, so that a read past it is seen.
    const std::vector<char> copy(text.begin(), text.begin() + (length > 0 ? length : size));
    engine::AnswerHead head;
    if (engine::parseHead(std::string_view(copy.data(), copy.size()), &head)) {
        check(head.metaint <= 1024 * 1024);
        // A length is never beyond any body's, and never beside a chunked body.
        check(!head.contentLength || *head.contentLength <= uint64_t{1} << 50);
        check(!(head.chunked && head.contentLength));
        check(trimmedLowered(head.contentType));
        const auto failure = engine::statusFailure(head.status);
        check(failure.has_value() != (head.status >= 200 && head.status <= 299));
        check(!engine::isRedirect(head.status) || failure.has_value());
        engine::playableType(head.contentType);
    }
    engine::looksLikeMarkup(text.substr(length));
    return 0;
}
