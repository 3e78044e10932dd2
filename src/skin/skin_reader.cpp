/*
 * Turns a packed byte stream into a complete Skin, or into one sentence saying why it was refused.
 * Control runs through stages in a fixed order: unpack the stream, split the result into named
 * parts, parse the description part, then let the builder follow the description to the images and
 * style sheets it names. A stage that fails fills the error text and ends the reading, so a partly
 * read skin is never returned. The stages before the builder deal only with bytes and text; images
 * are decoded last.
 */
#include "skin/skin_reader.h"

#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <QStringDecoder>
#include <algorithm>
#include <vector>

namespace skin {

namespace {

constexpr char kMagic[4] = {'L', 'S', 'K', 'N'};
constexpr quint16 kVersion = 1;
constexpr int kButtonFaces = 3;
// The size of one face at normal scale. With three faces side by side a button's strip is 48 x 14,
// and its large drawing 96 x 28.
constexpr QSize kButtonFace(16, 14);
const QString kDescriptionPart = QStringLiteral("skin.ini");

// Reads little-endian integers from a byte range, refusing to go past its end.
class Cursor {
  public:
    // Keeps only a view, so the bytes must outlive the cursor.
    explicit Cursor(QByteArrayView data) : data_(data) {}
    qsizetype position() const { return pos_; }
    qsizetype remaining() const { return data_.size() - pos_; }

    // Compares n with what is left instead of adding it to the position, so a huge length cannot
    // overflow the test. A refused read changes neither the position nor the output.
    bool read(void* out, qsizetype n) {
        if (n < 0 || n > remaining()) {
            return false;
        }
        std::copy_n(data_.data() + pos_, n, static_cast<char*>(out));
        pos_ += n;
        return true;
    }
    bool readU8(quint8& v) { return read(&v, 1); }
    bool readU16(quint16& v) {
        unsigned char b[2];
        if (!read(b, 2)) {
            return false;
        }
        // Putting the value together from bytes gives the same result on any host byte order: 02
        // 01 reads as 0x0102, or 258.
        v = static_cast<quint16>(b[0] | (b[1] << 8));
        return true;
    }
    bool readU32(quint32& v) {
        unsigned char b[4];
        if (!read(b, 4)) {
            return false;
        }
        // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more
        // shifted by 24 would not fit a signed int.
        v = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
        return true;
    }

  private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

// T appears only in the return type, so callers have to name it. A null error pointer is allowed
// and just drops the text.
template <typename T>
std::optional<T> fail(QString* error, const QString& why) {
    if (error != nullptr) {
        *error = why;
    }
    return std::nullopt;
}

// Only ASCII letters, digits and four punctuation marks pass, which is why the name can later be
// converted as Latin-1 without loss. The length byte in the part list can say up to 255, so the
// limit of 64 has to be tested here.
bool validPartName(QByteArrayView name) {
    if (name.isEmpty() || name.size() > SkinLimits::maxNameLength || name.front() == '.') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-' || c == '@';
    });
}

// "#rrggbb"
bool isHexColour(const QString& v) {
    // The length test comes first, so front() and begin() + 1 are valid when they are reached.
    return v.size() == 7 && v.front() == u'#' && std::all_of(v.begin() + 1, v.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

std::optional<QString> utf8Text(QByteArrayView bytes) {
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would keep it and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() only prepares the conversion, and storing it in a QString runs it. With auto here,
    // hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.contains(QChar(0))) {
        return std::nullopt;
    }
    return text;
}

// The pieces of a read description and parts, with the first problem found.
class SkinBuilder {
  public:
    // Both maps are held by reference and must outlive the builder.
    SkinBuilder(const SkinDescription& d, const std::map<QString, QByteArray>& parts)
        : d_(d), parts_(parts) {}

    // Does not stop at the first problem: the helpers record it and return empty values, and the
    // error is tested once at the end. An object is good for one build, as the recorded error is
    // never cleared.
    std::optional<Skin> build(QString* error) {
        Skin s;
        s.name = value(QStringLiteral("skin"), QStringLiteral("name"));
        s.active = frameColors(QStringLiteral("active"));
        s.inactive = frameColors(QStringLiteral("inactive"));
        s.minimizeButton = buttonImage(QStringLiteral("minimize"));
        s.closeButton = buttonImage(QStringLiteral("close"));
        // The section is optional, and without it the skin simply has no per-kind styles. The
        // message box style below is required.
        if (const auto it = d_.find(QStringLiteral("styles")); it != d_.end()) {
            for (const auto& [key, part] : it->second) {
                const auto kind = kindFromShortName(key);
                if (!kind) {
                    problem(QStringLiteral("unknown control kind \"%1\" in [Styles]").arg(key));
                    continue;
                }
                s.styles[*kind] = styleText(part);
            }
        }
        s.messageBoxStyle = styleText(value(QStringLiteral("messagebox"), QStringLiteral("style")));
        if (!error_.isEmpty()) {
            return fail<Skin>(error, error_);
        }
        return s;
    }

  private:
    void problem(const QString& why) {
        if (error_.isEmpty()) {
            error_ = why;
        }
    }

    // For required entries: an empty value counts as missing. The lookup is exact, so section and
    // key must be given in lower case, as the parser stores them.
    QString value(const QString& section, const QString& key) {
        const auto s = d_.find(section);
        if (s != d_.end()) {
            if (const auto k = s->second.find(key); k != s->second.end() && !k->second.isEmpty()) {
                return k->second;
            }
        }
        problem(QStringLiteral("the description has no %1 in [%2]").arg(key, section));
        return {};
    }

    QColor color(const QString& section, const QString& key) {
        const QString v = value(section, key);
        // QColor would also take names such as "red" or the short "#rgb", so the form is checked
        // beforehand. An empty value was already reported by value() and becomes an invalid
        // colour.
        if (!v.isEmpty() && !isHexColour(v)) {
            problem(QStringLiteral("%1 in [%2] is not a #rrggbb colour").arg(key, section));
            return {};
        }
        return QColor::fromString(v);
    }

    SkinFrameColors frameColors(const QString& state) {
        const QString border = QStringLiteral("border");
        const QString title = QStringLiteral("titlebar");
        // The values are matched to the fields of SkinFrameColors by position, so the order must
        // follow that struct. For the state "active" the first is "activeouter" in [border] and
        // the fourth "activetop" in [titlebar].
        return {color(border, state + QStringLiteral("outer")),
                color(border, state + QStringLiteral("face")),
                color(border, state + QStringLiteral("inner")),
                color(title, state + QStringLiteral("top")),
                color(title, state + QStringLiteral("bottom")),
                color(title, state + QStringLiteral("text"))};
    }

    // The pointer leads into the parts map and is null once the missing part has been reported.
    const QByteArray* part(const QString& name) {
        const auto it = parts_.find(name);
        if (it == parts_.end()) {
            problem(QStringLiteral("the part \"%1\" is missing").arg(name));
            return nullptr;
        }
        return &it->second;
    }

    QImage image(const QString& name, QSize expected) {
        const QByteArray* bytes = part(name);
        if (bytes == nullptr) {
            return {};
        }
        static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
        if (!bytes->startsWith(pngSignature)) {
            problem(QStringLiteral("the image \"%1\" is not a PNG image").arg(name));
            return {};
        }
        // QBuffer wants a non-const array. The copy shares the bytes with the part, so it costs
        // little.
        QByteArray copy = *bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        // Together with the named format this keeps the reader to the PNG decoder, whatever the
        // content looks like.
        reader.setAutoDetectImageFormat(false);
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        QImage img;
        // The size comes from the image header, so a picture of the wrong size is refused before
        // its pixels are decoded. The decoded image is measured again below.
        if (size == expected) {
            img = reader.read();
        }
        if (img.isNull() || img.size() != expected) {
            problem(QStringLiteral("the image \"%1\" is broken or not %2 x %3")
                        .arg(name)
                        .arg(expected.width())
                        .arg(expected.height()));
            return {};
        }
        return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    SkinImage buttonImage(const QString& key) {
        const QString name = value(QStringLiteral("captionbuttons"), key);
        if (name.isEmpty()) {
            return {};
        }
        const QSize strip(kButtonFace.width() * kButtonFaces, kButtonFace.height());
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString large = dot < 0 ? name + QStringLiteral("@2x")
                                      : name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
        return {image(name, strip), image(large, strip * 2)};
    }

    QString styleText(const QString& name) {
        // An empty name is no new problem: either value() has reported it, or a kind in [Styles]
        // has an empty value and gets an empty style sheet.
        if (name.isEmpty()) {
            return {};
        }
        const QByteArray* bytes = part(name);
        if (bytes == nullptr) {
            return {};
        }
        auto text = utf8Text(*bytes);
        if (!text) {
            problem(QStringLiteral("the style \"%1\" is not UTF-8 text").arg(name));
            return {};
        }
        return *text;
    }

    const SkinDescription& d_;
    const std::map<QString, QByteArray>& parts_;
    QString error_;
};

}  // namespace

std::optional<QByteArray> unpackSkinStream(QByteArrayView stream, QString* error) {
    Cursor c(stream);
    quint32 rawCount = 0;
    if (!c.readU32(rawCount)) {
        return fail<QByteArray>(error, QStringLiteral("the stream is shorter than its byte count"));
    }
    // Read as signed, so FF FF FF FF is -1 and is refused as holding no skin.
    const auto count = static_cast<qint32>(rawCount);
    if (count <= 0) {
        return fail<QByteArray>(error, QStringLiteral("the stream holds no skin"));
    }
    // The count leaves out its own four bytes but includes the unpacked size field. With 100
    // packed bytes it must be 104, in a stream of 108 bytes.
    if (count > c.remaining()) {
        return fail<QByteArray>(error, QStringLiteral("the byte count goes beyond the data"));
    }
    if (count < c.remaining()) {
        return fail<QByteArray>(error, QStringLiteral("data follows the counted bytes"));
    }
    quint32 unpackedSize = 0;
    if (!c.readU32(unpackedSize) || c.remaining() == 0) {
        return fail<QByteArray>(error, QStringLiteral("the stream has no packed skin"));
    }
    // Must come before the allocation below, which trusts this number; the limit is 4 MiB.
    if (unpackedSize == 0 || unpackedSize > SkinLimits::maxUnpacked) {
        return fail<QByteArray>(error, QStringLiteral("the unpacked size is out of range"));
    }
    QByteArray out(static_cast<qsizetype>(unpackedSize), Qt::Uninitialized);
    uLongf outLen = unpackedSize;
    uLong inLen = static_cast<uLong>(c.remaining());
    const auto* in = reinterpret_cast<const Bytef*>(stream.data() + c.position());
    // Both lengths are also results: outLen becomes the number of bytes written and inLen the
    // number consumed. The tests below depend on this to demand that both match exactly. It also
    // means the uninitialized buffer is returned only when completely filled.
    const int rc = uncompress2(reinterpret_cast<Bytef*>(out.data()), &outLen, in, &inLen);
    if (rc == Z_BUF_ERROR && outLen == unpackedSize) {
        // Either more data than announced, or a stream cut short.
        return fail<QByteArray>(error, QStringLiteral("the packed skin does not match its size"));
    }
    if (rc != Z_OK) {
        return fail<QByteArray>(error, QStringLiteral("the packed skin is damaged"));
    }
    if (outLen != unpackedSize) {
        return fail<QByteArray>(error, QStringLiteral("the packed skin does not match its size"));
    }
    if (inLen != static_cast<uLong>(c.remaining())) {
        return fail<QByteArray>(error, QStringLiteral("data follows the packed skin"));
    }
    return out;
}

// Expects the signature, version and part count, then for each part a name length byte, the name,
// and a 32-bit offset and length. Offsets count from the start of the unpacked bytes, not from the
// end of the list. A skin with the single part "skin.ini" has a list ending at 8 + 1 + 8 + 4 + 4 =
// 25, so its data must begin at 25.
std::optional<std::map<QString, QByteArray>> splitSkinParts(QByteArrayView unpacked,
                                                            QString* error) {
    using Parts = std::map<QString, QByteArray>;
    Cursor c(unpacked);
    char magic[4];
    quint16 version = 0;
    quint16 count = 0;
    if (!c.read(magic, 4) || !std::equal(magic, magic + 4, kMagic)) {
        return fail<Parts>(error, QStringLiteral("the unpacked skin has no skin signature"));
    }
    if (!c.readU16(version) || version != kVersion) {
        return fail<Parts>(error, QStringLiteral("the skin's version is not supported"));
    }
    if (!c.readU16(count) || count == 0 || count > SkinLimits::maxParts) {
        return fail<Parts>(error, QStringLiteral("the part count is out of range"));
    }
    struct Entry {
        QString name;
        quint32 offset;
        quint32 length;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        quint8 nameLength = 0;
        QByteArray name;
        quint32 offset = 0;
        quint32 length = 0;
        if (!c.readU8(nameLength)) {
            return fail<Parts>(error, QStringLiteral("the part list is cut short"));
        }
        name.resize(nameLength);
        if (!c.read(name.data(), nameLength) || !c.readU32(offset) || !c.readU32(length)) {
            return fail<Parts>(error, QStringLiteral("the part list is cut short"));
        }
        if (!validPartName(name)) {
            return fail<Parts>(error, QStringLiteral("a part has an invalid name"));
        }
        entries.push_back({QString::fromLatin1(name), offset, length});
    }
    const auto dataStart = static_cast<quint64>(c.position());
    const auto size = static_cast<quint64>(unpacked.size());
    // The list may be in any order. Sorting by offset lets one pass find overlaps and gaps by
    // comparing neighbours.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    // The first byte that no part has claimed yet. Each part must start exactly here: after one at
    // 25 with length 100, the next has to start at 125.
    quint64 end = dataStart;
    Parts parts;
    for (const Entry& e : entries) {
        if (e.offset < end) {
            return fail<Parts>(error, QStringLiteral("the part \"%1\" overlaps the part list or "
                                                     "another part")
                                          .arg(e.name));
        }
        // Added in 64 bits, since in 32 bits an offset of 4294967295 and a length of 2 would wrap
        // round to 1 and pass.
        if (quint64(e.offset) + e.length > size) {
            return fail<Parts>(
                error, QStringLiteral("the part \"%1\" points outside the skin").arg(e.name));
        }
        if (e.offset != end) {
            return fail<Parts>(error, QStringLiteral("the skin has bytes that no part holds"));
        }
        end = quint64(e.offset) + e.length;
        // Copies the bytes, so the parts stay valid after the unpacked data is gone. Names are
        // compared with case, so "A.png" and "a.png" are two parts.
        const auto [it, added] = parts.emplace(
            e.name, QByteArray(unpacked.data() + e.offset, static_cast<qsizetype>(e.length)));
        if (!added) {
            return fail<Parts>(error, QStringLiteral("the part \"%1\" appears twice").arg(e.name));
        }
    }
    if (end != size) {
        return fail<Parts>(error, QStringLiteral("the skin has bytes that no part holds"));
    }
    return parts;
}

std::optional<SkinDescription> parseSkinDescription(QByteArrayView bytes, QString* error) {
    const auto text = utf8Text(bytes);
    if (!text) {
        return fail<SkinDescription>(error, QStringLiteral("the description is not UTF-8 text"));
    }
    SkinDescription d;
    QString section;
    int lineNumber = 0;
    // Blank and comment lines are counted too, so the number in an error is the line in the text.
    // Trimming also removes the '\r' of Windows line ends.
    for (QStringView line : QStringView(*text).split(QLatin1Char('\n'))) {
        ++lineNumber;
        line = line.trimmed();
        // Comments are whole lines only. A '#' or ';' after the '=' belongs to the value, which
        // colours such as "#102030" rely on.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toString().toLower();
            if (section.isEmpty()) {
                return fail<SkinDescription>(
                    error,
                    QStringLiteral("line %1 of the description: empty section").arg(lineNumber));
            }
            // Records the section even if it stays empty. Naming a section again goes on filling
            // the same one.
            d[section];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Refuses a line with no '=', one with nothing before it, and any key that comes before
        // the first section.
        if (eq <= 0 || section.isEmpty()) {
            return fail<SkinDescription>(
                error, QStringLiteral("line %1 of the description does not parse").arg(lineNumber));
        }
        const QString key = line.left(eq).trimmed().toString().toLower();
        // The value keeps its case because it may name a part, and it may itself contain '='. It
        // may also be empty here; the builder decides whether that matters.
        const QString value = line.mid(eq + 1).trimmed().toString();
        // emplace() keeps the existing value and reports the clash. Keys are already in lower
        // case, so "Close" and "close" in one section are a repeat.
        if (!d[section].emplace(key, value).second) {
            return fail<SkinDescription>(
                error,
                QStringLiteral("line %1 of the description repeats %2").arg(lineNumber).arg(key));
        }
    }
    return d;
}

SkinReadResult readSkinStream(QByteArrayView stream) {
    SkinReadResult result;
    const auto unpacked = unpackSkinStream(stream, &result.error);
    if (!unpacked) {
        return result;
    }
    // The unpacked bytes live only until this returns, which is enough because the skin holds its
    // own decoded images and text.
    return readUnpackedSkin(*unpacked);
}

SkinReadResult readUnpackedSkin(QByteArrayView unpacked) {
    SkinReadResult result;
    const auto parts = splitSkinParts(unpacked, &result.error);
    if (!parts) {
        return result;
    }
    const auto description = parts->find(kDescriptionPart);
    if (description == parts->end()) {
        result.error = QStringLiteral("the skin has no description");
        return result;
    }
    const auto parsed = parseSkinDescription(description->second, &result.error);
    if (!parsed) {
        return result;
    }
    // Parts that the description never names are ignored. When build() succeeds it leaves the
    // error empty, so exactly one of the skin and the error is set.
    result.skin = SkinBuilder(*parsed, *parts).build(&result.error);
    return result;
}

}  // namespace skin
