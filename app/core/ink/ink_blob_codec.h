#pragma once
// The ink stroke blob: the stored form of a drawing. A 16-byte header (magic "QXINK" and
// three zero bytes, uint16 version 2, uint16 reserved, uint32 record count) and then one
// record per entity, back to back, all little-endian. Every record starts with a 15-byte
// common part (uint8 kind, uint64 id, uint16 layer, uint32 ARGB colour) and a body that
// depends on the kind; records carry no size, so an unknown kind ends the decode.
//
// Pure functions; any thread may call them.
#include "core/ink/ink_entity.h"
#include "core/ink/ink_stroke.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QList>

namespace zd {

class StrokeEntity;

// The blob as a whole is not a readable version 2 blob.
class InkBlobFormatException : public FormatError {
public:
    explicit InkBlobFormatException(const QString &message) : FormatError(message) {}
    // "InkBlobFormatException: " and the message.
    QString toString() const { return QStringLiteral("InkBlobFormatException: ") + message(); }
};
// The older name of the same error.
using InkBlobFormatError = InkBlobFormatException;

// One record cannot be written or read.
class InkEntityCodecException : public FormatError {
public:
    explicit InkEntityCodecException(const QString &message) : FormatError(message) {}
    QString toString() const { return QStringLiteral("InkEntityCodecException: ") + message(); }
};

struct DecodedEntities {
    QList<InkEntityPtr> entities; // in blob order
};

constexpr qsizetype kInkBlobHeaderSize = 16;
constexpr qsizetype kInkRecordCommonSize = 15;

// Measures the blob exactly, allocates it once and writes every record in place. Raises
// InkEntityCodecException (a family over 255 UTF-8 bytes, a count past 32 bits) or the
// StateError of a UI-only stroke tool; no blob is made then.
QByteArray encodeEntityBlob(const QList<InkEntityPtr> &entities);
// Raises InkBlobFormatException with a fixed message on any damage, or the
// std::invalid_argument of a stroke tool code above 5; never a partial list.
QList<InkEntityPtr> decodeEntityBlob(const QByteArray &bytes);

QByteArray encodeStrokeBlob(const QList<InkStroke> &strokes);
// The stroke records of a blob, in order; shape fills and text boxes are skipped.
QList<InkStroke> decodeStrokeBlob(const QByteArray &bytes);

// A blob as the stroke store holds it: its strokes and its other entities, each in blob
// order. Raises as decodeEntityBlob.
struct InkBlobParts {
    QList<InkStroke> strokes;
    QList<InkEntityPtr> extraEntities;
};
InkBlobParts decodeInkBlobParts(const QByteArray &bytes);

// Writes the records into `buffer` (already sized for them) from `offset`; returns the
// offset after the last record.
qsizetype encodeEntities(QByteArray &buffer, qsizetype offset, const QList<InkEntityPtr> &entities);
// Reads `count` records from `offset`; raises InkEntityCodecException.
DecodedEntities decodeEntities(const QByteArray &blob, quint32 count, qsizetype offset);

// Bit 0 pressure, bit 1 tilt, bit 2 time (each as the first point has it), bit 3 pencil texture.
quint8 strokeFlags(const StrokeEntity &stroke);
// 8 for x and y, plus 4 for pressure, 8 for tilt and 4 for time as the flags say.
qint64 inkPointRecordSize(quint8 flags);

// The record functions of the codec's tables. A reader returns the entity and the offset
// after the bytes it read.
struct InkRecordRead {
    InkEntityPtr entity;
    qint64 end = 0;
};

namespace InkEntityCodec {
qint64 sizeStroke(const InkEntity &entity);
qint64 sizeShapeFill(const InkEntity &entity);
qint64 sizeTextBox(const InkEntity &entity);
qsizetype writeStroke(QByteArray &buffer, qsizetype offset, const InkEntity &entity);
qsizetype writeShapeFill(QByteArray &buffer, qsizetype offset, const InkEntity &entity);
qsizetype writeTextBox(QByteArray &buffer, qsizetype offset, const InkEntity &entity);
InkRecordRead readStroke(const QByteArray &blob, qsizetype offset, qsizetype bodyOffset, qsizetype length);
InkRecordRead readShapeFill(const QByteArray &blob, qsizetype offset, qsizetype bodyOffset, qsizetype length);
InkRecordRead readTextBox(const QByteArray &blob, qsizetype offset, qsizetype bodyOffset, qsizetype length);
// Writes id, layer and colour from `offset` (the byte after the kind byte); returns the offset after them.
qsizetype writeCommonHeader(QByteArray &buffer, qsizetype offset, const InkEntity &entity);
} // namespace InkEntityCodec

} // namespace zd
