/*
 * Writes a list of ink entities to a little-endian byte blob and reads it back. A blob is a
 * 16-byte header with magic, version, a reserved field and the entity count, followed by one
 * record per entity that opens with a kind byte. Strokes are the one kind with an encoder here,
 * and other kinds end in an exception on both sides. Encoder and decoder share no layout table, so
 * a field added, moved or resized in one must change in the other, together with the version.
 */
#include "core/ink/ink_model.h"

#include <QtEndian>
#include <cstring>
#include <string>

namespace zd {

namespace {

constexpr int kHeaderSize = 16;
constexpr quint16 kVersion = 2;
const char kMagic[8] = {'Q', 'X', 'I', 'N', 'K', 0, 0, 0};

void putU8(QByteArray &out, quint8 v) { out.append(char(v)); }
void putU16(QByteArray &out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void putU32(QByteArray &out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putU64(QByteArray &out, quint64 v) {
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}
// The bits are copied unchanged, so the exact float comes back, with its byte order fixed by
// putU32.
void putF32(QByteArray &out, float v) {
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    putU32(out, bits);
}

// A cursor over the blob in which each typed read checks the remaining bytes first and then
// advances. It holds a reference, so the byte array must outlive the reader.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}
    void need(qsizetype n, const char *what) const {
        if (m_pos + n > m_bytes.size())
            throw InkBlobFormatError(std::string("truncated ") + what);
    }
    quint8 u8(const char *what) {
        need(1, what);
        return quint8(m_bytes[m_pos++]);
    }
    quint16 u16(const char *what) {
        need(2, what);
        const quint16 v = qFromLittleEndian<quint16>(m_bytes.constData() + m_pos);
        m_pos += 2;
        return v;
    }
    quint32 u32(const char *what) {
        need(4, what);
        const quint32 v = qFromLittleEndian<quint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    quint64 u64(const char *what) {
        need(8, what);
        const quint64 v = qFromLittleEndian<quint64>(m_bytes.constData() + m_pos);
        m_pos += 8;
        return v;
    }
    float f32(const char *what) {
        const quint32 bits = u32(what);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    qsizetype remaining() const { return m_bytes.size() - m_pos; }
    void seek(qsizetype pos) { m_pos = pos; }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

// Optional values are flagged per stroke, not per point. If one point has a pressure, the others
// get a pressure field too, filled with a default when they have none, and on decoding those
// defaults read as present values.
void encodeStroke(QByteArray &out, const InkStroke &s) {
    bool pressure = false, tilt = false, time = false;
    for (const InkPoint &p : s.points) {
        pressure = pressure || p.pressure.has_value();
        tilt = tilt || p.tiltX.has_value() || p.tiltY.has_value();
        time = time || p.timeOffset.has_value();
    }
    // The entity kind, which decodeEntityBlob consumes before it calls decodeStroke.
    putU8(out, 0);
    putU64(out, s.id);
    putU16(out, s.layerId);
    putU32(out, s.color);
    putU8(out, quint8(s.tool));
    putF32(out, s.width);
    putU32(out, quint32(s.points.size()));
    putU8(out, quint8((pressure ? 1 : 0) | (tilt ? 2 : 0) | (time ? 4 : 0) | (s.pencilTexture ? 8 : 0)));
    for (const InkPoint &p : s.points) {
        putF32(out, p.x);
        putF32(out, p.y);
        if (pressure)
            putF32(out, p.pressure.value_or(1.0f));
        if (tilt) {
            putF32(out, p.tiltX.value_or(0.0f));
            putF32(out, p.tiltY.value_or(0.0f));
        }
        if (time)
            putU32(out, p.timeOffset.value_or(0));
    }
}

InkStroke decodeStroke(Reader &r) {
    InkStroke s;
    s.id = r.u64("stroke id");
    s.layerId = r.u16("stroke layer");
    s.color = r.u32("stroke colour");
    const quint8 tool = r.u8("stroke tool");
    // Checked before the cast, so that no value above 5 becomes an InkTool.
    if (tool > 5)
        throw InkBlobFormatError("unknown ink tool " + std::to_string(tool));
    s.tool = InkTool(tool);
    s.width = r.f32("stroke width");
    const quint32 count = r.u32("point count");
    const quint8 flags = r.u8("stroke flags");
    s.pencilTexture = flags & 8;
    // Must equal the bytes the loop below reads per point. Flags 1 and 4 together give 8 + 4 + 4 =
    // 16, and tilt adds 8 for its two floats.
    const qsizetype pointSize = 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 8 : 0) + ((flags & 4) ? 4 : 0);
    // A forged count cannot make us reserve more than the bytes that are there.
    if (qsizetype(count) * pointSize > r.remaining())
        throw InkBlobFormatError("truncated points");
    s.points.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        InkPoint p;
        p.x = r.f32("point");
        p.y = r.f32("point");
        if (flags & 1)
            p.pressure = r.f32("pressure");
        if (flags & 2) {
            p.tiltX = r.f32("tilt");
            p.tiltY = r.f32("tilt");
        }
        if (flags & 4)
            p.timeOffset = r.u32("time");
        s.points.append(p);
    }
    return s;
}

} // namespace

QByteArray encodeEntityBlob(const QList<InkEntityPtr> &entities) {
    QByteArray out(kMagic, 8);
    putU16(out, kVersion);
    putU16(out, 0);
    putU32(out, quint32(entities.size()));
    // An entity that is not a stroke aborts the whole encoding, and the bytes gathered so far are
    // discarded.
    for (const InkEntityPtr &e : entities) {
        const auto *stroke = dynamic_cast<const StrokeEntity *>(e.get());
        if (!stroke)
            throw InkBlobFormatError("no encoder for ink entity kind " + std::to_string(e->kind()));
        encodeStroke(out, stroke->toStroke());
    }
    return out;
}

QList<InkEntityPtr> decodeEntityBlob(const QByteArray &bytes) {
    // Checked first because the magic comparison reads 8 bytes directly, without the reader's own
    // bounds check.
    if (bytes.size() < kHeaderSize)
        throw InkBlobFormatError("blob shorter than header");
    if (std::memcmp(bytes.constData(), kMagic, 8) != 0)
        throw InkBlobFormatError("bad magic");
    Reader r(bytes);
    r.seek(8);
    const quint16 version = r.u16("version");
    if (version != kVersion)
        throw InkBlobFormatError("unsupported version " + std::to_string(version));
    r.u16("reserved");
    const quint32 count = r.u32("entity count");
    QList<InkEntityPtr> out;
    // The list is not reserved from the count, which has not been checked against the data; a
    // count that is too high ends in a truncation error. Bytes after the last record are ignored.
    for (quint32 i = 0; i < count; ++i) {
        const quint8 kind = r.u8("entity kind");
        if (kind != 0)
            throw InkBlobFormatError("unknown ink entity kind " + std::to_string(kind));
        out.append(StrokeEntity::fromStroke(decodeStroke(r)));
    }
    return out;
}

} // namespace zd
