#include "platform/tray/tooltip.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace platform::tray {

namespace {

// One conversion descriptor for the program's life: the tooltip is cut once at
// start and again only if it changes.
class GbkEncoder {
  public:
    GbkEncoder() : cd_(iconv_open("CP936", "UTF-32LE")) {}
    ~GbkEncoder() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    GbkEncoder(const GbkEncoder&) = delete;
    GbkEncoder& operator=(const GbkEncoder&) = delete;

    // Bytes of the character in CP936, or 0 when the code page has no such character.
    int size(char32_t c) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            return 0;
        }
        std::array<unsigned char, 4> in = {
            static_cast<unsigned char>(c & 0xff), static_cast<unsigned char>((c >> 8) & 0xff),
            static_cast<unsigned char>((c >> 16) & 0xff), static_cast<unsigned char>(c >> 24)};
        std::array<char, 8> out{};
        char* inPtr = reinterpret_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* outPtr = out.data();
        size_t outLeft = out.size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const size_t done = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
        if (done == static_cast<size_t>(-1) || inLeft != 0) {
            return 0;
        }
        return static_cast<int>(out.size() - outLeft);
    }

  private:
    iconv_t cd_;
};

}  // namespace

int ansiSize(char32_t codePoint) {
    if (codePoint < 0x80) {
        return 1;
    }
    thread_local GbkEncoder encoder;
    const int n = encoder.size(codePoint);
    return n > 0 ? n : 1;  // '?' stands in for what the code page lacks
}

QString cutTooltip(const QString& text, int maxBytes) {
    // A character takes at most two bytes and at least one UTF-16 unit, so a text
    // of at most maxBytes / 2 units fits whole: the usual short hint is kept
    // without loading the code page's conversion tables.
    if (text.size() * 2 <= maxBytes) {
        return text;
    }
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        qsizetype next = end + 1;
        char32_t c = text.at(end).unicode();
        if (text.at(end).isHighSurrogate() && next < text.size() &&
            text.at(next).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(end), text.at(next));
            ++next;
        }
        const int size = ansiSize(c);
        if (used + size > maxBytes) {
            break;
        }
        used += size;
        end = next;
    }
    return text.left(end);
}

}  // namespace platform::tray
