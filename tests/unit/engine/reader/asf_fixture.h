#pragma once

// ASF streams as an MMS server frames them, for the tests of the readers that
// take the framing apart: a real file from FFmpeg, cut into its header and
// packets, and the chunks that carry them.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

inline QByteArray le(uint64_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out += char(value >> (8 * i));
    }
    return out;
}

inline uint64_t readLe(const QByteArray& bytes, int at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | uint8_t(bytes[at + i]);
    }
    return value;
}

// One MMS chunk: type, length (extension header + payload), extension header, payload.
inline QByteArray chunk(char type, const QByteArray& payload, uint32_t sequence = 0) {
    const bool longExtension = type == 'H' || type == 'D';
    const int length = payload.size() + (longExtension ? 8 : 4);
    QByteArray out = QByteArray("$") + type + le(uint64_t(length), 2) + le(sequence, 4);
    if (longExtension) {
        out += le(type == 'H' ? 0x0C00 : 0, 2) + le(uint64_t(length), 2);
    }
    return out + payload;
}

// The end as VLC sends it: its length also counts four bytes after the sequence.
inline QByteArray endChunk() {
    return chunk('E', le(8, 4));
}

// An ASF file cut the way an MMS server sends it.
struct Asf {
    QByteArray header;  // the Header Object and the Data Object's head
    int packetSize = 0;
    std::vector<QByteArray> packets;

    // What a demuxer must be given: the header and every packet at full size.
    QByteArray expected() const {
        QByteArray out = header;
        for (const QByteArray& packet : packets) {
            out += packet;
        }
        return out;
    }
    // The header in $H chunks of at most `piece` bytes, then $D chunks whose
    // padding is left off, as servers send them.
    QByteArray framed(int piece = 1 << 30) const {
        QByteArray out;
        for (int at = 0; at < header.size(); at += piece) {
            out += chunk('H', header.mid(at, piece));
        }
        uint32_t sequence = 1;
        for (const QByteArray& packet : packets) {
            int length = packet.size();
            while (length > 0 && packet[length - 1] == '\0') {
                --length;
            }
            out += chunk('D', packet.left(length), sequence++);
        }
        return out;
    }
};

// The ASF file FFmpeg writes with `options` (a lavfi source and the encoder's
// settings) into `file`, cut into its header and packets; empty when it fails.
inline Asf encodeAsf(const QString& file, const QStringList& options) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi"} + options +
                               QStringList{"-c:a", "wmav2", "-f", "asf", file});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    Asf asf;
    if (bytes.size() < 1000) {
        return asf;
    }
    const int headerSize = int(readLe(bytes, 16, 8));
    asf.header = bytes.left(headerSize + 50);
    const int dataSize = int(readLe(bytes, headerSize + 16, 8));
    const int count = int(readLe(bytes, headerSize + 40, 8));
    asf.packetSize = count > 0 ? (dataSize - 50) / count : 0;
    for (int i = 0; i < count; ++i) {
        asf.packets.push_back(bytes.mid(asf.header.size() + i * asf.packetSize, asf.packetSize));
    }
    return asf;
}
