#pragma once
// A PNG far larger than any screen, for the tests of pictures that must be decoded at the
// size they are shown at.
#include <QByteArray>
#include <QColor>
#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace zd::test {

// An 8-bit RGBA PNG of w × h pixels of one colour, written row by row so that the test never
// holds the whole picture.
inline QByteArray hugePng(quint32 w, quint32 h, QRgb color) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&out](const char *type, const QByteArray &data) {
        quint32 len = qToBigEndian(quint32(data.size()));
        out.append(reinterpret_cast<const char *>(&len), 4);
        QByteArray body(type, 4);
        body += data;
        out += body;
        quint32 crc = qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
        out.append(reinterpret_cast<const char *>(&crc), 4);
    };
    QByteArray ihdr(13, 0);
    const quint32 bw = qToBigEndian(w), bh = qToBigEndian(h);
    memcpy(ihdr.data(), &bw, 4);
    memcpy(ihdr.data() + 4, &bh, 4);
    ihdr[8] = 8;
    ihdr[9] = 6;
    chunk("IHDR", ihdr);
    QByteArray row(int(1 + 4 * w), 0);
    for (quint32 x = 0; x < w; ++x) {
        row[int(1 + 4 * x)] = char(qRed(color));
        row[int(2 + 4 * x)] = char(qGreen(color));
        row[int(3 + 4 * x)] = char(qBlue(color));
        row[int(4 + 4 * x)] = char(qAlpha(color));
    }
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray idat;
    QByteArray buf(1 << 20, 0);
    for (quint32 y = 0; y <= h; ++y) {
        const bool last = y == h;
        z.next_in = last ? nullptr : reinterpret_cast<Bytef *>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        int rc;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf.data());
            z.avail_out = uInt(buf.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(buf.constData(), buf.size() - int(z.avail_out));
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", QByteArray());
    return out;
}

} // namespace zd::test
