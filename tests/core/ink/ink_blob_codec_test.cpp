// The ink stroke blob: exact sizes and bytes, round trips of every entity kind, every fixed
// error message, and hostile blobs that must fail cleanly instead of crashing or hanging.
#include "core/ink/ink_model.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zd;

namespace {

// Builds blobs byte by byte, little-endian.
class Bytes {
public:
    // Each builder call returns the object itself, so a blob reads as one chain in field order.
    // Nothing is padded or aligned: a u8 followed by an f32 takes five bytes.
    Bytes &u8(quint8 v) {
        m_b.append(char(v));
        return *this;
    }
    // Converting into a char buffer gives the same bytes on a host of either byte order, so 0x0A0B
    // is appended as 0B 0A.
    Bytes &u16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        m_b.append(b, 2);
        return *this;
    }
    Bytes &u32(quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        m_b.append(b, 4);
        return *this;
    }
    Bytes &u64(quint64 v) {
        char b[8];
        qToLittleEndian(v, b);
        m_b.append(b, 8);
        return *this;
    }
    // Copies the bit pattern instead of converting the value, so NaN and infinities reach the blob
    // too. 1.0f is 0x3F800000 and is appended as 00 00 80 3F.
    Bytes &f32(float v) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Adds no length of its own. A test that needs a length in front writes it separately, which
    // is how the hostile cases declare more bytes than follow.
    Bytes &raw(const QByteArray &b) {
        m_b.append(b);
        return *this;
    }
    // Sixteen bytes: 8 of magic, 2 of version, 2 reserved and 4 of record count. The magic needs
    // its explicit size because it holds NUL bytes, where a plain C string would end. The count is
    // not tied to the records appended afterwards, so a test can make it lie.
    Bytes &header(quint32 count, quint16 version = 2) {
        return raw(QByteArray("QXINK\0\0\0", 8)).u16(version).u16(0).u32(count);
    }
    // The 15 bytes every record starts with: 1 kind, 8 id, 2 layer, 4 colour. The tests use kind 0
    // for a stroke, 1 for a shape fill and 6 for a text box.
    Bytes &common(quint8 kind, quint64 id = 1, quint16 layer = 0, quint32 color = 0xFF000000) {
        return u8(kind).u64(id).u16(layer).u32(color);
    }
    QByteArray bytes() const { return m_b; }

private:
    QByteArray m_b;
};

InkPoint cpt(double x, double y) { return InkPoint::at(x, y); }

// The fixed 3.5 is exact in single precision, so a stroke built here can equal its decoded copy.
// The same holds for points only if the caller picks exact coordinates.
InkEntityPtr stroke(qint64 id, QList<InkPoint> points, InkTool tool = InkTool::pen, bool texture = false) {
    return std::make_shared<const StrokeEntity>(id, 1, 0xFF112233, tool, 3.5, std::move(points), texture);
}

// The numbers survive narrowing to float unchanged, which the round trip comparison relies on. The
// text is 18 UTF-16 units but 24 UTF-8 bytes, so a codec that counted characters instead of bytes
// would give the wrong record size.
TextBoxEntity::Fields codecBoxFields() {
    TextBoxEntity::Fields f;
    f.id = 77;
    f.layerId = 4;
    f.color = 0xFF0000FF;
    f.fontSize = 24;
    f.rotation = 0.5;
    f.bbox = {10, 20, 210, 80};
    f.text = QStringLiteral("Grüße, 世界\nline two");
    f.fontFamily = QStringLiteral("Noto Sans");
    f.fontWeight = 600;
    f.italic = true;
    f.textAlign = 2;
    return f;
}

// Catches the format exception only. Any other type escapes and fails the calling test, and a blob
// that decodes gives a marker text that matches no expected message.
QString decodeError(const QByteArray &blob) {
    try {
        decodeEntityBlob(blob);
    } catch (const InkBlobFormatException &e) {
        return e.message();
    }
    return QStringLiteral("<decoded>");
}

TEST(InkBlobCodec, EmptyListIsExactlyTheHeader) {
    const QByteArray blob = encodeEntityBlob({});
    EXPECT_EQ(blob, Bytes().header(0).bytes());
    EXPECT_TRUE(decodeEntityBlob(blob).isEmpty());
}

TEST(InkBlobCodec, StrokeRecordSizes) {
    // The 33 bytes are 15 common, 1 tool, 4 stroke size, 4 point count, 1 flags and 8 for x and y.
    EXPECT_EQ(encodeEntityBlob({stroke(1, {cpt(1, 2)})}).size(), 16 + 33);
    InkPoint full = cpt(1, 2);
    full.pressure = 0.5;
    full.tiltX = 0.1;
    full.tiltY = 0.2;
    full.timeOffset = 1000;
    // The optional values add 16 bytes to the point: 4 for pressure, 8 for the two tilts and 4 for
    // time.
    EXPECT_EQ(encodeEntityBlob({stroke(1, {full})}).size(), 16 + 49);
    // Shape fill 19 + 8n, text box 47 + text + family.
    EXPECT_EQ(encodeEntityBlob({std::make_shared<const ShapeFillEntity>(1, 0, 0, QList<QPointF>{{0, 0}, {1, 1}})}).size(),
              16 + 19 + 16);
    // The fixed 47 bytes are 15 common, six floats (24), 1 flags, 2 weight, 1 family length and 4
    // text length. With 24 bytes of text and the 9 of "Noto Sans" the record takes 80.
    const TextBoxEntity box(codecBoxFields());
    EXPECT_EQ(encodeEntityBlob({std::make_shared<const TextBoxEntity>(codecBoxFields())}).size(),
              16 + 47 + box.text().toUtf8().size() + 9);
}

TEST(InkBlobCodec, StrokeBytesAreAsLaidOut) {
    InkPoint p = cpt(1.5, -2);
    p.pressure = 0.25;
    const QByteArray blob = encodeEntityBlob(
        {std::make_shared<const StrokeEntity>(0x0102030405060708LL, 0x0A0B, 0x80FF2010, InkTool::pencil, 2.5,
                                              QList<InkPoint>{p}, true)});
    // The expected bytes are spelled out by hand, so an encoder and decoder that changed together
    // would still fail here. The flags byte 1 | 8 says that points carry pressure and that the
    // stroke has pencil texture. Tilt and time are unset, so the point takes 12 bytes.
    const QByteArray expected = Bytes()
                                    .header(1)
                                    .common(0, 0x0102030405060708ULL, 0x0A0B, 0x80FF2010)
                                    .u8(4)
                                    .f32(2.5f)
                                    .u32(1)
                                    .u8(1 | 8)
                                    .f32(1.5f)
                                    .f32(-2.0f)
                                    .f32(0.25f)
                                    .bytes();
    EXPECT_EQ(blob.toHex(), expected.toHex());
}

// The fractions are sums of powers of two, so narrowing to float loses nothing and full equality
// can be asked for. The set also covers a negative id, an id wider than 32 bits, a tilt of exactly
// 0, and a stroke without points, which has no first point to take its flags from.
TEST(InkBlobCodec, EveryKindRoundTrips) {
    InkPoint a = cpt(1, 2);
    a.pressure = 0.5;
    a.tiltX = 0.25;
    a.tiltY = -0.5;
    a.timeOffset = 123456;
    InkPoint b = cpt(3.25, 4);
    b.pressure = 1;
    b.tiltX = 0;
    b.tiltY = 0.75;
    b.timeOffset = 123999;
    const QList<InkEntityPtr> entities{
        stroke(-3, {a, b}, InkTool::pencil, true),
        std::make_shared<const ShapeFillEntity>(5, 2, 0x40FFFFFF, QList<QPointF>{{0, 0}, {10.5, 0}, {10.5, 7}}),
        std::make_shared<const TextBoxEntity>(codecBoxFields()),
        stroke(0x7FFFFFFFFFFFLL, {}, InkTool::marker),
    };
    const QList<InkEntityPtr> back = decodeEntityBlob(encodeEntityBlob(entities));
    // Stops the test on a wrong count, because the loop below indexes both lists.
    ASSERT_EQ(back.size(), entities.size());
    for (int i = 0; i < entities.size(); ++i)
        EXPECT_TRUE(inkEntitiesEqual(back[i], entities[i])) << i;
}

TEST(InkBlobCodec, ValuesNarrowToSinglePrecision) {
    const QList<InkEntityPtr> back = decodeEntityBlob(encodeEntityBlob({stroke(1, {cpt(0.1, 1e-3)})}));
    const auto &s = static_cast<const StrokeEntity &>(*back[0]);
    // The double 0.1 comes back as about 0.100000001490116, so the test compares with the float
    // widened again and not with the value put in.
    EXPECT_EQ(s.points()[0].x, double(0.1f));
    EXPECT_EQ(s.points()[0].y, double(1e-3f));
}

TEST(InkBlobCodec, MissingOptionalValuesFollowTheFirstPoint) {
    InkPoint first = cpt(0, 0);
    first.pressure = 0.5;
    first.tiltX = 0.5; // tilt x without tilt y: no tilt at all
    InkPoint second = cpt(1, 1);
    second.tiltX = 0.1;
    second.tiltY = 0.2;
    // The first point fixes the layout for the whole stroke. It has pressure, so the second point
    // must fill that slot too. It has no complete tilt pair, so the second point's 0.1 and 0.2 are
    // dropped although both are set.
    const QList<InkEntityPtr> back = decodeEntityBlob(encodeEntityBlob({stroke(1, {first, second})}));
    const auto &s = static_cast<const StrokeEntity &>(*back[0]);
    EXPECT_EQ(s.points()[1].pressure, std::optional<double>(0.0)) << "written as 0, read back as 0, not none";
    EXPECT_FALSE(s.points()[0].tiltX);
    EXPECT_FALSE(s.points()[1].tiltX);
    EXPECT_FALSE(s.points()[1].tiltY);
    EXPECT_FALSE(s.points()[0].timeOffset);
}

TEST(InkBlobCodec, TimeValuesKeepTheirLow32Bits) {
    InkPoint p = cpt(0, 0);
    // 4294967313 does not fit the 32-bit slot. The upper half is lost without an error, and 17 is
    // read back.
    p.timeOffset = (qint64(1) << 32) + 17;
    const auto back = decodeStrokeBlob(encodeEntityBlob({stroke(1, {p})}));
    EXPECT_EQ(back[0].points[0].timeOffset, std::optional<qint64>(17));
}

TEST(InkBlobCodec, PencilTextureAndUiOnlyTools) {
    const auto back = decodeStrokeBlob(encodeEntityBlob({stroke(1, {cpt(0, 0)}, InkTool::pencil, true)}));
    EXPECT_TRUE(back[0].pencilTexture);
    EXPECT_EQ(back[0].tool, InkTool::pencil);
    // The encoder refuses this tool with an exception instead of storing a code for it.
    EXPECT_THROW(encodeEntityBlob({stroke(1, {cpt(0, 0)}, InkTool::select)}), StateError);
}

TEST(InkBlobCodec, TextBoxFieldRules) {
    TextBoxEntity::Fields f = codecBoxFields();
    f.fontFamily = QString();
    f.fontWeight = 950;
    f.textAlign = 7;
    // Weight 950 and alignment 7 are both out of range. After one write and read they are 900 and
    // 2, and no error is raised.
    const auto back = decodeEntityBlob(encodeEntityBlob({std::make_shared<const TextBoxEntity>(f)}));
    const auto &box = static_cast<const TextBoxEntity &>(*back[0]);
    EXPECT_FALSE(box.fontFamily()) << "an empty family reads back as none";
    EXPECT_EQ(box.fontWeight(), 900);
    EXPECT_EQ(box.textAlign(), 2);
    EXPECT_EQ(box.bbox(), (InkRect{10, 20, 210, 80}));

    // Stored weight 50 reads as 50; alignment bits 3 read as 2.
    const QByteArray stored = Bytes()
                                  .header(1)
                                  .common(6)
                                  .f32(12)
                                  .f32(0)
                                  .f32(1)
                                  .f32(2)
                                  .f32(3)
                                  .f32(4)
                                  .u8(3 << 1)
                                  .u16(50)
                                  .u8(0)
                                  .u32(2)
                                  .raw("hi")
                                  .bytes();
    // The flags byte holds italic in bit 0 and the alignment in the two bits above it, so 3 << 1
    // means not italic with alignment 3, one more than the highest value the reader returns.
    const auto read = decodeEntityBlob(stored);
    const auto &r = static_cast<const TextBoxEntity &>(*read[0]);
    EXPECT_EQ(r.fontWeight(), 50);
    EXPECT_EQ(r.textAlign(), 2);
    EXPECT_FALSE(r.italic());
    EXPECT_EQ(r.text(), "hi");
    // The blob stores a corner and a size, while InkRect holds two corners: 1, 2 with size 3 by 4
    // becomes right 1 + 3 = 4 and bottom 2 + 4 = 6.
    EXPECT_EQ(r.bbox(), (InkRect{1, 2, 4, 6}));

    // The family length is stored in one byte, so 255 is the most it can hold. The limit counts
    // UTF-8 bytes; 'a' takes one, so here characters and bytes agree.
    f.fontFamily = QString(255, QLatin1Char('a'));
    EXPECT_NO_THROW(encodeEntityBlob({std::make_shared<const TextBoxEntity>(f)}));
    f.fontFamily = QString(256, QLatin1Char('a'));
    try {
        encodeEntityBlob({std::make_shared<const TextBoxEntity>(f)});
        ADD_FAILURE() << "a 256-byte family was written";
    } catch (const InkEntityCodecException &e) {
        EXPECT_EQ(e.message(), "font_family utf-8 length exceeds 255 bytes (codec limit)");
        EXPECT_EQ(e.toString(), "InkEntityCodecException: font_family utf-8 length exceeds 255 bytes (codec limit)");
    }
}

TEST(InkBlobCodec, MalformedUtf8DoesNotMisplaceTheNextRecord) {
    // Two invalid bytes decode to two replacement characters (six UTF-8 bytes); the next
    // record is still read from where the text ended.
    const QByteArray blob = Bytes()
                                .header(2)
                                .common(6)
                                .f32(12).f32(0).f32(0).f32(0).f32(1).f32(1)
                                .u8(0).u16(400).u8(0)
                                .u32(2).raw("\xff\xfe")
                                .common(0, 42).u8(0).f32(1).u32(0).u8(0)
                                .bytes();
    // The text ends at byte 65 (16 + 47 + 2). A reader that advanced by the re-encoded length of 6
    // would land at 69, inside the second record, and would not find id 42.
    const auto back = decodeEntityBlob(blob);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1]->id(), 42);
}

TEST(InkBlobCodec, HeaderQuirks) {
    QByteArray blob = encodeEntityBlob({stroke(1, {cpt(0, 0)})});
    // Bytes 10 and 11 follow the 8 bytes of magic and the 2 of version.
    blob[10] = char(0xAB);
    blob[11] = char(0xCD);
    EXPECT_EQ(decodeEntityBlob(blob).size(), 1) << "reserved bytes are ignored";
    // The record count alone decides where reading stops, so bytes after the last record are never
    // looked at.
    EXPECT_EQ(decodeEntityBlob(blob + QByteArray("trailing")).size(), 1) << "trailing bytes are ignored";
}

TEST(InkBlobCodec, StrokeBlobSkipsOtherKinds) {
    const QList<InkEntityPtr> entities{
        stroke(1, {cpt(0, 0)}),
        std::make_shared<const ShapeFillEntity>(2, 0, 0, QList<QPointF>{{0, 0}}),
        stroke(3, {cpt(1, 1)}),
    };
    // The fill has to be measured to be skipped: the stroke with id 3 is found only if the reader
    // steps over exactly 19 + 8 bytes.
    const QList<InkStroke> strokes = decodeStrokeBlob(encodeEntityBlob(entities));
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0].id, 1);
    EXPECT_EQ(strokes[1].id, 3);
    EXPECT_EQ(decodeStrokeBlob(encodeStrokeBlob(strokes)), strokes);
}

TEST(InkBlobCodec, ToolCodeAboveFivePassesTheArgumentError) {
    // The record is complete apart from its tool, and 6 is the first code past the valid range.
    // The error is not an InkBlobFormatException, so decodeError() cannot be used, and callers of
    // the decoder have two exception types to handle.
    const QByteArray blob = Bytes().header(1).common(0).u8(6).f32(1).u32(0).u8(0).bytes();
    try {
        decodeEntityBlob(blob);
        ADD_FAILURE();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Unknown InkTool code: 6");
    }
}

// Hostile blobs: each fails with its fixed message, quickly, without reading past the end or
// reserving memory for counts the bytes cannot hold.
struct HostileCase {
    const char *name;
    QByteArray blob;
    // Compared in full and read as UTF-8, since some messages contain a dash outside ASCII.
    const char *message;
};

// Each blob is well formed up to its one defect, so that the check under test is the one that
// fires. A new case needs the same care: an earlier defect would give a different message.
std::vector<HostileCase> hostileCases() {
    const QByteArray v1 = Bytes().header(0, 1).bytes();
    const QByteArray v3 = Bytes().header(0, 3).bytes();
    // A valid 33-byte record with one point. Placed after a header that claims more records, it
    // makes the reader succeed once and then run out of data at byte 49.
    const QByteArray strokeRecord = Bytes().common(0).u8(0).f32(2).u32(1).u8(0).f32(1).f32(1).bytes();
    return {
        {"empty", QByteArray(), "blob shorter than header"},
        {"short header", Bytes().header(0).bytes().left(15), "blob shorter than header"},
        {"bad magic", Bytes().raw(QByteArray("QXINK\0\0\1", 8)).u16(2).u16(0).u32(0).bytes(), "bad magic"},
        {"version 1", v1, "v1 blobs unsupported; ink canvas 0.9.9 uses v2 (clean break)."},
        {"version 3", v3, "unsupported version 3"},
        {"count past the data", Bytes().header(2).raw(strokeRecord).bytes(), "truncated entity: missing kind tag"},
        {"count of 2^32 - 1 records", Bytes().header(0xFFFFFFFFu).raw(strokeRecord).bytes(),
         "truncated entity: missing kind tag"},
        {"2^32 - 1 points", Bytes().header(1).common(0).u8(0).f32(2).u32(0xFFFFFFFFu).u8(7).f32(1).bytes(),
         "truncated stroke points array"},
        {"2^32 - 1 vertices", Bytes().header(1).common(1).u32(0xFFFFFFFFu).f32(1).f32(1).bytes(),
         "truncated shape_fill vertex array"},
        {"kind 9", Bytes().header(1).common(9).bytes(), "unknown entity kind code=9 at offset=16"},
        {"kind 2", Bytes().header(1).common(2).bytes(),
         "no reader registered for InkEntityKind.shapeRect (enum value exists but dispatch table is missing an entry "
         "— fix `_readers`)"},
        {"kind 7", Bytes().header(1).common(7).bytes(),
         "no reader registered for InkEntityKind.bezierStroke (enum value exists but dispatch table is missing an "
         "entry — fix `_readers`)"},
        {"record cut inside its common part", Bytes().header(1).u8(0).u64(1).u8(0).bytes(),
         "truncated entity common header"},
        {"second record cut inside its common part", Bytes().header(2).raw(strokeRecord).u8(1).u32(5).bytes(),
         "truncated entity common header"},
        {"stroke header cut", Bytes().header(1).common(0).u8(0).f32(2).bytes(), "truncated stroke header"},
        {"shape fill header cut", Bytes().header(1).common(1).u16(0).bytes(), "truncated shape_fill header"},
        {"text box header cut", Bytes().header(1).common(6).f32(12).bytes(), "truncated text_box header"},
        {"font family past the end",
         Bytes().header(1).common(6).f32(12).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).u16(400).u8(255).u32(0).raw("ab")
             .bytes(),
         "truncated text_box font_family or text_len"},
        {"huge text length",
         Bytes().header(1).common(6).f32(12).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).u16(400).u8(0).u32(0xFFFFFFFFu)
             .raw("abc").bytes(),
         "truncated text_box utf-8 payload"},
    };
}

// The prefix loop demands InkBlobFormatException at every cut. A case added to the table must
// therefore have no shorter prefix that decodes, so a good blob with trailing bytes does not
// belong here, nor does a bad tool code, which throws another type.
TEST(InkBlobCodec, HostileBlobsFailWithTheirMessage) {
    for (const HostileCase &c : hostileCases()) {
        // A few bytes each: a reader that believed a hostile length (allocating or walking
        // gigabytes) would take seconds. The fastest of three runs, so that a busy moment of
        // the machine does not count, and a limit generous for an unoptimised build.
        auto fastest = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(decodeError(c.blob), QString::fromUtf8(c.message)) << c.name;
            fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
        }
        // Believing the vertex count alone would mean 4294967295 * 8 bytes, nearly 32 GiB, for a
        // blob that carries a single vertex.
        EXPECT_LT(fastest, std::chrono::milliseconds(1000)) << c.name;
        // Every prefix of a hostile blob fails cleanly too.
        for (qsizetype n = 0; n < c.blob.size(); ++n)
            EXPECT_THROW(decodeEntityBlob(c.blob.left(n)), InkBlobFormatException) << c.name << " cut at " << n;
    }
}

TEST(InkBlobCodec, EveryPrefixOfAGoodBlobFailsCleanly) {
    InkPoint p = cpt(1, 2);
    p.pressure = 0.5;
    const QByteArray good = encodeEntityBlob({stroke(1, {p, p}),
                                              std::make_shared<const ShapeFillEntity>(2, 0, 0, QList<QPointF>{{0, 0}}),
                                              std::make_shared<const TextBoxEntity>(codecBoxFields())});
    // The blob is 172 bytes, with records of 49, 27 and 80 after the header. Cuts at 65 and 92
    // fall exactly between records and must fail as well, because the header still promises three.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_THROW(decodeEntityBlob(good.left(n)), InkBlobFormatException) << n;
    EXPECT_EQ(decodeEntityBlob(good).size(), 3);
}

// Global because Qt's message handler is a plain function pointer: the lambda below can capture
// nothing. The test clears it before use.
QStringList g_logged;

TEST(InkBlobCodec, AnUnknownKindIsLoggedBeforeTheDecodeStops) {
    g_logged.clear();
    // Takes messages of every severity, so one extra log line during the decode breaks the
    // comparison below.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { g_logged.append(text); });
    // The first record is a stroke without points, 25 bytes long, so the unknown kind byte sits at
    // 16 + 25 = 41. The offset is counted from the start of the blob, not from the end of the
    // header.
    const QString error = decodeError(Bytes().header(2).raw(Bytes().common(0).u8(0).f32(1).u32(0).u8(0).bytes())
                                          .common(200).bytes());
    // Put back before the checks, so that their output and later tests do not go through the
    // capturing handler.
    qInstallMessageHandler(previous);
    EXPECT_EQ(error, "unknown entity kind code=200 at offset=41");
    EXPECT_EQ(g_logged, QStringList{"[ink_canvas] ink_entity_codec: unknown kind=200 at offset=41; aborting decode "
                                    "(cannot safely skip without size prefix)."});
}

TEST(InkBlobCodec, FormatErrorTextForm) {
    try {
        decodeEntityBlob(QByteArray("abc"));
    } catch (const InkBlobFormatException &e) {
        EXPECT_EQ(e.toString(), "InkBlobFormatException: blob shorter than header");
        // Code that catches the general FormatError must also receive blob errors, so the
        // inheritance is part of the contract.
        EXPECT_TRUE(dynamic_cast<const FormatError *>(&e));
    }
}

TEST(InkBlobCodec, NonFiniteCoordinatesAreKeptButLeftOutOfBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first stroke mixes a NaN point with a finite one at 1, 1. The second has only
    // infinities, and the third is wholly finite.
    const QByteArray blob = Bytes()
                                .header(3)
                                .common(0, 1).u8(0).f32(2).u32(2).u8(0).f32(nan).f32(0).f32(1).f32(1)
                                .common(0, 2).u8(0).f32(2).u32(1).u8(0).f32(inf).f32(-inf)
                                .common(0, 3).u8(0).f32(2).u32(2).u8(0).f32(5).f32(6).f32(7).f32(9)
                                .bytes();
    const auto entities = decodeEntityBlob(blob);
    ASSERT_EQ(entities.size(), 3);
    EXPECT_TRUE(std::isnan(static_cast<const StrokeEntity &>(*entities[0]).points()[0].x));
    EXPECT_TRUE(std::isinf(static_cast<const StrokeEntity &>(*entities[1]).points()[0].x));
    const auto box = inkContentBounds(entities);
    ASSERT_TRUE(box);
    // One bad point excludes its whole stroke: had the finite 1, 1 been counted, the box would
    // start there and not at 5, 6. The stroke size of 2 adds no margin either.
    EXPECT_EQ(*box, (InkRect{5, 6, 7, 9}));
    // Stored values stay as they were: the blob writes back byte for byte.
    EXPECT_EQ(encodeEntityBlob(entities), blob);
}

} // namespace
