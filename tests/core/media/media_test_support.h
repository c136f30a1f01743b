#pragma once
// Image bytes for the media tests: real encodings of a small picture in every format the
// editor shows, and forged or cut headers.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include "support/regular_files.h"

namespace zd::test {

inline QByteArray encodedImage(const char *format, int width = 40, int height = 20) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Qt writes no GIF: a 2 × 1 GIF89a made by hand.
inline QByteArray tinyGif() {
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                                        0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
    return QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
}

inline quint32 crc32Of(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims width × height pixels, followed by a few bytes of pixel data.
inline QByteArray forgedPng(quint32 width, quint32 height) {
    QByteArray ihdr("IHDR");
    char dims[8];
    qToBigEndian(width, dims);
    qToBigEndian(height, dims + 4);
    ihdr.append(dims, 8);
    ihdr.append("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    char len[4];
    qToBigEndian(quint32(13), len);
    png.append(len, 4);
    png.append(ihdr);
    char crc[4];
    qToBigEndian(crc32Of(ihdr), crc);
    png.append(crc, 4);
    QByteArray idat("IDAT\x78\x9c\x63\x00\x00", 9);
    qToBigEndian(quint32(idat.size() - 4), len);
    png.append(len, 4);
    png.append(idat);
    qToBigEndian(crc32Of(idat), crc);
    png.append(crc, 4);
    return png;
}

// Regular files under the temporary, home and application folders changed since `since` that
// hold `needle`: where a plain copy of pasted or decrypted bytes would show. The temporary
// folder is the run's own (the test entry gives each run one).
inline QStringList filesHolding(const QByteArray &needle, const QDateTime &since) {
    QStringList roots{QDir::tempPath(), QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                      QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
    if (const QByteArray env = qgetenv("TMPDIR"); !env.isEmpty())
        roots << QString::fromLocal8Bit(env);
    roots.removeDuplicates();
    QStringList found;
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        for (const QString &path : regularFilesUnder(root)) {
            if (QFileInfo(path).lastModified() < since || found.contains(path))
                continue;
            if (const std::optional<QByteArray> bytes = readRegularFile(path, 64 * 1024 * 1024); bytes && bytes->contains(needle))
                found << path;
        }
    }
    return found;
}

} // namespace zd::test
