/*
 * Packs a list of ink entities into one little-endian binary blob and unpacks it. A blob is a
 * header (eight magic bytes, version, two zero bytes, entity count) followed by records, each
 * opening with a kind tag, id, layer and colour. encodeEntityBlob adds up the record sizes,
 * allocates once and lets the writer for each kind fill its part; decodeEntityBlob checks the
 * header and lets the reader for each kind return the entity and where its record ended. Records
 * carry no length of their own, so sizer, writer and reader of a kind must agree byte for byte.
 */
#include "core/ink/ink_blob_codec.h"

#include "core/ink/shape_fill_entity.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace zd {

namespace {

constexpr quint16 kVersion = 2;
constexpr char kMagic[8] = {'Q', 'X', 'I', 'N', 'K', 0, 0, 0};
constexpr qint64 kMaxCount = std::numeric_limits<quint32>::max();
// These bits are stored with each stroke and decide the layout of its points, so a changed value
// would misread blobs already written.
constexpr quint8 kFlagPressure = 1;
constexpr quint8 kFlagTilt = 2;
constexpr quint8 kFlagTime = 4;
constexpr quint8 kFlagPencilTexture = 8;

using Sizer = qint64 (*)(const InkEntity &);
using Writer = qsizetype (*)(QByteArray &, qsizetype, const InkEntity &);
using Reader = InkRecordRead (*)(const QByteArray &, qsizetype, qsizetype, qsizetype);

// Indexed by the number of the InkEntityKind, which is also the tag byte of a record. Entries
// start as null, so a kind without a handler raises an exception instead of calling through a null
// pointer.
struct Tables {
    std::array<Sizer, kInkEntityKindCount> sizers{};
    std::array<Writer, kInkEntityKindCount> writers{};
    std::array<Reader, kInkEntityKindCount> readers{};
};

const Tables &tables() {
    static const Tables t = [] {
        Tables t;
        const auto put = [&t](InkEntityKind kind, Sizer s, Writer w, Reader r) {
            t.sizers[size_t(kind)] = s;
            t.writers[size_t(kind)] = w;
            t.readers[size_t(kind)] = r;
        };
        put(InkEntityKind::stroke, InkEntityCodec::sizeStroke, InkEntityCodec::writeStroke, InkEntityCodec::readStroke);
        put(InkEntityKind::shapeFill, InkEntityCodec::sizeShapeFill, InkEntityCodec::writeShapeFill,
            InkEntityCodec::readShapeFill);
        put(InkEntityKind::textBox, InkEntityCodec::sizeTextBox, InkEntityCodec::writeTextBox,
            InkEntityCodec::readTextBox);
        return t;
    }();
    return t;
}

QString kindText(InkEntityKind kind) { return QStringLiteral("InkEntityKind.") + inkEntityKindName(kind); }

qint64 recordSize(const InkEntity &e) {
    const Sizer s = tables().sizers[size_t(e.kind())];
    if (!s)
        throw InkEntityCodecException(QStringLiteral("no size handler registered for ") + kindText(e.kind()) +
                                      QStringLiteral(" (this is a programming error — a sub-class was added without "
                                                     "updating `_sizers`)"));
    return s(e);
}

// ---- little-endian access; callers have checked the bounds ----

inline void putU8(char *d, qsizetype &at, quint8 v) { d[at++] = char(v); }
// Each put and get moves `at` past the value, so the order of calls is the layout. The Qt helpers
// accept unaligned addresses, which the one-byte tags make common.
inline void putU16(char *d, qsizetype &at, quint16 v) {
    qToLittleEndian(v, d + at);
    at += 2;
}
inline void putU32(char *d, qsizetype &at, quint32 v) {
    qToLittleEndian(v, d + at);
    at += 4;
}
inline void putU64(char *d, qsizetype &at, quint64 v) {
    qToLittleEndian(v, d + at);
    at += 8;
}
// Narrowed to single precision: 0.1 comes back as about 0.100000001. memcpy takes over the bit
// pattern without breaking aliasing rules.
inline void putF32(char *d, qsizetype &at, double v) {
    const float f = static_cast<float>(v);
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    putU32(d, at, bits);
}
inline void putBytes(char *d, qsizetype &at, const QByteArray &bytes) {
    if (!bytes.isEmpty())
        std::memcpy(d + at, bytes.constData(), size_t(bytes.size()));
    at += bytes.size();
}

inline quint8 getU8(const char *d, qsizetype &at) { return quint8(d[at++]); }
inline quint16 getU16(const char *d, qsizetype &at) {
    const quint16 v = qFromLittleEndian<quint16>(d + at);
    at += 2;
    return v;
}
inline quint32 getU32(const char *d, qsizetype &at) {
    const quint32 v = qFromLittleEndian<quint32>(d + at);
    at += 4;
    return v;
}
inline quint64 getU64(const char *d, qsizetype &at) {
    const quint64 v = qFromLittleEndian<quint64>(d + at);
    at += 8;
    return v;
}
inline double getF32(const char *d, qsizetype &at) {
    const quint32 bits = getU32(d, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return double(f);
}

struct Common {
    qint64 id;
    int layerId;
    quint32 color;
};

// The 15-byte common part at `offset`: a record cut inside it is a format error, not a read
// past the end.
Common readCommon(const char *d, qsizetype offset, qsizetype length) {
    if (qint64(length) < qint64(offset) + kInkRecordCommonSize)
        throw InkEntityCodecException(QStringLiteral("truncated entity common header"));
    // Skips the kind tag: 1 + 8 for the id + 2 for the layer + 4 for the colour = 15.
    qsizetype at = offset + 1;
    Common c;
    c.id = qint64(getU64(d, at));
    c.layerId = getU16(d, at);
    c.color = getU32(d, at);
    return c;
}

// Counts are stored in 32 bits: 4,294,967,295 passes, and one more would wrap to 0 in the cast, so
// it is refused.
void checkCount(qint64 n, const char *what) {
    if (n > kMaxCount)
        throw InkEntityCodecException(QStringLiteral("%1 count exceeds 2^32 - 1 (codec limit)").arg(QLatin1String(what)));
}

// No family and an empty one both give zero bytes, so they cannot be told apart after decoding.
QByteArray familyBytes(const TextBoxEntity &box) {
    return box.fontFamily() ? box.fontFamily()->toUtf8() : QByteArray();
}

} // namespace

// Sizer and writer both call this, so the measured length and the written points follow the same
// bits. Pressure and tilt together give 3.
quint8 strokeFlags(const StrokeEntity &s) {
    return quint8((s.hasPressure() ? kFlagPressure : 0) | (s.hasTilt() ? kFlagTilt : 0) |
                  (s.hasTimestamp() ? kFlagTime : 0) | (s.pencilTexture() ? kFlagPencilTexture : 0));
}

// x and y take 8 bytes; pressure adds 4, tilt 8 for its two axes, time 4. All three make 24 bytes
// a point, and the pencil texture bit adds nothing because it describes the whole stroke.
qint64 inkPointRecordSize(quint8 flags) {
    return 8 + ((flags & kFlagPressure) ? 4 : 0) + ((flags & kFlagTilt) ? 8 : 0) + ((flags & kFlagTime) ? 4 : 0);
}

namespace InkEntityCodec {

// 25 is the 15-byte common part plus tool 1, width 4, point count 4 and flags 1. Three points with
// pressure only need 25 + 3 * 12 = 61 bytes.
qint64 sizeStroke(const InkEntity &entity) {
    const auto &s = static_cast<const StrokeEntity &>(entity);
    return 25 + qint64(s.points().size()) * inkPointRecordSize(strokeFlags(s));
}

// 15 common bytes and a 4-byte count make 19; a triangle takes 19 + 3 * 8 = 43.
qint64 sizeShapeFill(const InkEntity &entity) {
    return 19 + 8 * qint64(static_cast<const ShapeFillEntity &>(entity).vertices().size());
}

// 47 is the common part of 15 plus 32 fixed bytes: six floats, flags 1, weight 2, family length 1
// and text length 4. Text counts in UTF-8 bytes, not characters, so "é" adds 2.
qint64 sizeTextBox(const InkEntity &entity) {
    const auto &box = static_cast<const TextBoxEntity &>(entity);
    return 47 + qint64(box.text().toUtf8().size()) + qint64(familyBytes(box).size());
}

// Starts after the kind tag, which the caller has written at the offset before, and returns where
// the body begins. Like the writers it does not grow the buffer, which must already have room.
qsizetype writeCommonHeader(QByteArray &buffer, qsizetype offset, const InkEntity &e) {
    char *d = buffer.data();
    putU64(d, offset, quint64(e.id()));
    putU16(d, offset, quint16(e.layerId()));
    putU32(d, offset, e.color());
    return offset;
}

qsizetype writeStroke(QByteArray &buffer, qsizetype offset, const InkEntity &entity) {
    const auto &s = static_cast<const StrokeEntity &>(entity);
    checkCount(s.points().size(), "point");
    const int tool = InkToolCode::code(s.tool());
    buffer[offset] = char(InkEntityKind::stroke);
    qsizetype at = writeCommonHeader(buffer, offset + 1, s);
    // One set of flags rules the whole stroke, so each point has the same size and the reader can
    // check the array with a single multiplication.
    const quint8 flags = strokeFlags(s);
    char *d = buffer.data();
    putU8(d, at, quint8(tool));
    putF32(d, at, s.width());
    putU32(d, at, quint32(s.points().size()));
    putU8(d, at, flags);
    for (const InkPoint &p : s.points()) {
        putF32(d, at, p.x);
        putF32(d, at, p.y);
        // A point lacking a value the first point promised is written with 0.
        if (flags & kFlagPressure)
            putF32(d, at, p.pressure.value_or(0.0));
        if (flags & kFlagTilt) {
            putF32(d, at, p.tiltX.value_or(0.0));
            putF32(d, at, p.tiltY.value_or(0.0));
        }
        if (flags & kFlagTime)
            putU32(d, at, quint32(quint64(p.timeOffset.value_or(0))));
    }
    return at;
}

qsizetype writeShapeFill(QByteArray &buffer, qsizetype offset, const InkEntity &entity) {
    const auto &f = static_cast<const ShapeFillEntity &>(entity);
    checkCount(f.vertices().size(), "vertex");
    buffer[offset] = char(InkEntityKind::shapeFill);
    qsizetype at = writeCommonHeader(buffer, offset + 1, f);
    char *d = buffer.data();
    putU32(d, at, quint32(f.vertices().size()));
    for (const QPointF &v : f.vertices()) {
        putF32(d, at, v.x());
        putF32(d, at, v.y());
    }
    return at;
}

qsizetype writeTextBox(QByteArray &buffer, qsizetype offset, const InkEntity &entity) {
    const auto &box = static_cast<const TextBoxEntity &>(entity);
    const QByteArray family = familyBytes(box);
    // The length goes into a single byte. The limit counts UTF-8 bytes, so a name with fewer than
    // 256 characters can still be refused.
    if (family.size() > 255)
        throw InkEntityCodecException(QStringLiteral("font_family utf-8 length exceeds 255 bytes (codec limit)"));
    const QByteArray text = box.text().toUtf8();
    checkCount(text.size(), "text byte");
    buffer[offset] = char(InkEntityKind::textBox);
    qsizetype at = writeCommonHeader(buffer, offset + 1, box);
    char *d = buffer.data();
    putF32(d, at, box.fontSize());
    putF32(d, at, box.rotation());
    putF32(d, at, box.bbox().left);
    putF32(d, at, box.bbox().top);
    // Width and height, not right and bottom: the reader rebuilds the box with fromLTWH.
    putF32(d, at, box.bbox().width());
    putF32(d, at, box.bbox().height());
    // Italic takes bit 0 and the alignment bits 1 and 2: italic with alignment 2 gives 1 | 4 = 5.
    // The clamp keeps a larger value from spilling into other bits.
    const int align = std::clamp(box.textAlign(), 0, 2);
    putU8(d, at, quint8((box.italic() ? 1 : 0) | (align << 1)));
    putU16(d, at, quint16(std::clamp(box.fontWeight(), 100, 900)));
    putU8(d, at, quint8(family.size()));
    putBytes(d, at, family);
    putU32(d, at, quint32(text.size()));
    putBytes(d, at, text);
    return at;
}

InkRecordRead readStroke(const QByteArray &blob, qsizetype offset, qsizetype bodyOffset, qsizetype length) {
    const char *d = blob.constData();
    const Common c = readCommon(d, offset, length);
    const qint64 b = bodyOffset;
    // The 10 fixed bytes have to be there before the count and flags in them can be read; only
    // then is the size of the point array known and checked.
    if (qint64(length) < b + 10)
        throw InkEntityCodecException(QStringLiteral("truncated stroke header"));
    qsizetype at = bodyOffset;
    const InkTool tool = InkToolCode::fromCode(getU8(d, at));
    const double width = getF32(d, at);
    const quint32 n = getU32(d, at);
    const quint8 flags = getU8(d, at);
    // 64-bit arithmetic: a forged count of 2^32 - 1 points cannot wrap past the check.
    if (qint64(length) < b + 10 + qint64(n) * inkPointRecordSize(flags))
        throw InkEntityCodecException(QStringLiteral("truncated stroke points array"));
    // Sized up front and filled through a bare pointer, which skips the growth and detach checks
    // of appending. Values whose flag is clear are not assigned, rather than set to 0.
    QList<InkPoint> points(static_cast<qsizetype>(n)); // the bytes for every point are there
    InkPoint *out = points.data();
    for (quint32 i = 0; i < n; ++i) {
        InkPoint &p = out[i];
        p.x = getF32(d, at);
        p.y = getF32(d, at);
        if (flags & kFlagPressure)
            p.pressure = getF32(d, at);
        if (flags & kFlagTilt) {
            p.tiltX = getF32(d, at);
            p.tiltY = getF32(d, at);
        }
        if (flags & kFlagTime)
            p.timeOffset = qint64(getU32(d, at));
    }
    return {std::make_shared<const StrokeEntity>(c.id, c.layerId, c.color, tool, width, std::move(points),
                                                 (flags & kFlagPencilTexture) != 0),
            at};
}

InkRecordRead readShapeFill(const QByteArray &blob, qsizetype offset, qsizetype bodyOffset, qsizetype length) {
    const char *d = blob.constData();
    const Common c = readCommon(d, offset, length);
    const qint64 b = bodyOffset;
    if (qint64(length) < b + 4)
        throw InkEntityCodecException(QStringLiteral("truncated shape_fill header"));
    qsizetype at = bodyOffset;
    const quint32 n = getU32(d, at);
    // Comes before the reserve, so memory is set aside only for vertices whose bytes are present.
    if (qint64(length) < b + 4 + 8 * qint64(n))
        throw InkEntityCodecException(QStringLiteral("truncated shape_fill vertex array"));
    QList<QPointF> vertices;
    vertices.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        const double x = getF32(d, at);
        const double y = getF32(d, at);
        vertices.append(QPointF(x, y));
    }
    return {std::make_shared<const ShapeFillEntity>(c.id, c.layerId, c.color, std::move(vertices)), at};
}

InkRecordRead readTextBox(const QByteArray &blob, qsizetype offset, qsizetype bodyOffset, qsizetype length) {
    const char *d = blob.constData();
    const Common c = readCommon(d, offset, length);
    const qint64 b = bodyOffset;
    // The 32 bytes already include the 4 of the text length, although these come after the family
    // name.
    if (qint64(length) < b + 32)
        throw InkEntityCodecException(QStringLiteral("truncated text_box header"));
    qsizetype at = bodyOffset;
    TextBoxEntity::Fields f;
    f.id = c.id;
    f.layerId = c.layerId;
    f.color = c.color;
    f.fontSize = getF32(d, at);
    f.rotation = getF32(d, at);
    const double left = getF32(d, at);
    const double top = getF32(d, at);
    const double width = getF32(d, at);
    const double height = getF32(d, at);
    f.bbox = InkRect::fromLTWH(left, top, width, height);
    const quint8 textFlags = getU8(d, at);
    f.italic = (textFlags & 1) != 0;
    // Two bits can hold 3, which the writer does not produce; it is read as 2.
    f.textAlign = std::min((textFlags >> 1) & 3, 2);
    f.fontWeight = getU16(d, at); // as stored, unclamped
    const qint64 familyLength = getU8(d, at);
    // Moves the check by the family's bytes, so the text length can be read: with a family of 5
    // bytes, it sits at b + 33 and the text starts at b + 37.
    if (qint64(length) < b + 32 + familyLength)
        throw InkEntityCodecException(QStringLiteral("truncated text_box font_family or text_len"));
    if (familyLength > 0)
        f.fontFamily = QString::fromUtf8(d + at, qsizetype(familyLength));
    at += qsizetype(familyLength);
    const qint64 textLength = getU32(d, at);
    if (qint64(length) < b + 32 + familyLength + textLength)
        throw InkEntityCodecException(QStringLiteral("truncated text_box utf-8 payload"));
    f.text = QString::fromUtf8(d + at, qsizetype(textLength));
    at += qsizetype(textLength);
    return {std::make_shared<const TextBoxEntity>(std::move(f)), at};
}

} // namespace InkEntityCodec

// Writes the records in list order from the offset on and returns the position after the last. The
// buffer needs its full size beforehand.
qsizetype encodeEntities(QByteArray &buffer, qsizetype offset, const QList<InkEntityPtr> &entities) {
    for (const InkEntityPtr &e : entities) {
        const Writer w = tables().writers[size_t(e->kind())];
        if (!w)
            throw InkEntityCodecException(QStringLiteral("no writer registered for ") + kindText(e->kind()) +
                                          QStringLiteral(" (subclass added without updating `_writers`)"));
        offset = w(buffer, offset, *e);
    }
    return offset;
}

QByteArray encodeEntityBlob(const QList<InkEntityPtr> &entities) {
    checkCount(entities.size(), "entity");
    qint64 size = kInkBlobHeaderSize;
    for (const InkEntityPtr &e : entities)
        size += recordSize(*e);
    // Tested in 64 bits before the cast to qsizetype, which may be narrower.
    if (size > qint64(std::numeric_limits<qsizetype>::max() / 2))
        throw InkEntityCodecException(QStringLiteral("blob too large"));
    QByteArray out(qsizetype(size), '\0');
    char *d = out.data();
    std::memcpy(d, kMagic, 8);
    qsizetype at = 8;
    putU16(d, at, kVersion);
    // These two bytes carry nothing; the decoder jumps over them to offset 12, where the count is.
    putU16(d, at, 0);
    putU32(d, at, quint32(entities.size()));
    const qsizetype end = encodeEntities(out, kInkBlobHeaderSize, entities);
    // Holds as long as every sizer matches its writer. A sizer that counts too little would let
    // the writer run past the buffer, and the assertion, absent from release builds, only notices
    // afterwards.
    Q_ASSERT(end == out.size());
    Q_UNUSED(end);
    return out;
}

// The count comes from the blob, so it is not believed: 4,294,967,295 with 90 bytes left reserves
// 90 / 15 = 6 slots, and the loop raises an exception once the bytes run out. Bytes after the last
// record are not looked at.
DecodedEntities decodeEntities(const QByteArray &blob, quint32 count, qsizetype offset) {
    const qsizetype length = blob.size();
    const auto *d = reinterpret_cast<const quint8 *>(blob.constData());
    DecodedEntities out;
    // Every record takes at least its common part: a forged count reserves no more than that.
    out.entities.reserve(qsizetype(std::min<qint64>(count, std::max<qint64>(0, length - offset) / kInkRecordCommonSize)));
    for (quint32 i = 0; i < count; ++i) {
        if (length <= offset)
            throw InkEntityCodecException(QStringLiteral("truncated entity: missing kind tag"));
        const quint8 code = d[offset];
        if (code >= kInkEntityKindCount) {
            qWarning().noquote() << QStringLiteral("[ink_canvas] ink_entity_codec: unknown kind=%1 at offset=%2; aborting "
                                                   "decode (cannot safely skip without size prefix).")
                                        .arg(code)
                                        .arg(offset);
            throw InkEntityCodecException(QStringLiteral("unknown entity kind code=%1 at offset=%2").arg(code).arg(offset));
        }
        const auto kind = InkEntityKind(code);
        const Reader r = tables().readers[code];
        if (!r)
            throw InkEntityCodecException(QStringLiteral("no reader registered for ") + kindText(kind) +
                                          QStringLiteral(" (enum value exists but dispatch table is missing an entry — "
                                                         "fix `_readers`)"));
        InkRecordRead read = r(blob, offset, offset + kInkRecordCommonSize, length);
        // The reader's own end: for valid data the record size, and still the right place
        // when a malformed UTF-8 text decodes to a different length.
        offset = qsizetype(read.end);
        out.entities.append(std::move(read.entity));
    }
    return out;
}

QList<InkEntityPtr> decodeEntityBlob(const QByteArray &bytes) {
    if (bytes.size() < kInkBlobHeaderSize)
        throw InkBlobFormatException(QStringLiteral("blob shorter than header"));
    for (int i = 0; i < 8; ++i)
        if (bytes[i] != kMagic[i])
            throw InkBlobFormatException(QStringLiteral("bad magic"));
    const char *d = bytes.constData();
    qsizetype at = 8;
    const quint16 version = getU16(d, at);
    if (version == 1)
        throw InkBlobFormatException(QStringLiteral("v1 blobs unsupported; ink canvas 0.9.9 uses v2 (clean break)."));
    if (version != kVersion)
        throw InkBlobFormatException(QStringLiteral("unsupported version %1").arg(version));
    at = 12;
    const quint32 count = getU32(d, at);
    // Record errors are turned into InkBlobFormatException, so a caller catches one type for a bad
    // header and a bad record.
    try {
        return decodeEntities(bytes, count, kInkBlobHeaderSize).entities;
    } catch (const InkEntityCodecException &e) {
        throw InkBlobFormatException(e.message());
    }
}

QByteArray encodeStrokeBlob(const QList<InkStroke> &strokes) {
    QList<InkEntityPtr> entities;
    entities.reserve(strokes.size());
    for (const InkStroke &s : strokes)
        entities.append(StrokeEntity::fromStroke(s));
    return encodeEntityBlob(entities);
}

// Fills and text boxes are dropped, so encoding the result again would lose them;
// decodeInkBlobParts keeps them.
QList<InkStroke> decodeStrokeBlob(const QByteArray &bytes) {
    QList<InkStroke> out;
    for (const InkEntityPtr &e : decodeEntityBlob(bytes))
        if (e->kind() == InkEntityKind::stroke)
            out.append(static_cast<const StrokeEntity &>(*e).toStroke());
    return out;
}

// Each list keeps the blob's order, but how strokes and other entities were interleaved is not
// recorded.
InkBlobParts decodeInkBlobParts(const QByteArray &bytes) {
    InkBlobParts parts;
    for (const InkEntityPtr &e : decodeEntityBlob(bytes)) {
        if (e->kind() == InkEntityKind::stroke)
            parts.strokes.append(static_cast<const StrokeEntity &>(*e).toStroke());
        else
            parts.extraEntities.append(e);
    }
    return parts;
}

} // namespace zd
