// The ink stroke blob: strokes survive a round trip field for field, and damaged or forged
// blobs raise instead of reading past their end.
#include "core/ink/ink_model.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

InkStroke sampleStroke(quint64 id, int points, bool extras) {
    InkStroke s;
    s.id = id;
    s.layerId = 3;
    s.tool = InkTool::pencil;
    s.color = 0x80FF2010;
    s.width = 2.5f;
    s.pencilTexture = extras;
    for (int i = 0; i < points; ++i) {
        InkPoint p = InkPoint::at(float(i), float(i * 2));
        if (extras) {
            p.pressure = 0.5f;
            p.tiltX = 0.1f;
            p.tiltY = -0.2f;
            p.timeOffset = quint32(i * 16);
        }
        s.points.append(p);
    }
    return s;
}

TEST(InkBlob, StrokesRoundTripWithTheirOptionalFields) {
    const QList<InkStroke> strokes{sampleStroke(1, 3, true), sampleStroke(0xFFFFFFFFFFULL, 2, false), sampleStroke(7, 0, false)};
    QList<InkEntityPtr> entities;
    for (const InkStroke &s : strokes)
        entities.append(StrokeEntity::fromStroke(s));
    const QByteArray blob = encodeEntityBlob(entities);
    EXPECT_EQ(blob.left(5), "QXINK");
    EXPECT_EQ(quint8(blob[8]), 2);
    EXPECT_EQ(quint8(blob[12]), 3);
    const QList<InkEntityPtr> back = decodeEntityBlob(blob);
    ASSERT_EQ(back.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<const StrokeEntity &>(*back[i]).toStroke(), strokes[i]) << i;
}

TEST(InkBlob, DamagedBlobsRaise) {
    const QByteArray good = encodeEntityBlob({StrokeEntity::fromStroke(sampleStroke(1, 4, true))});
    QByteArray forgedCount = good;
    forgedCount[12] = char(0xFF);
    forgedCount[13] = char(0xFF);
    QByteArray forgedPoints = good;
    // The point count of the first stroke sits after kind, id, layer, colour, tool and width.
    const int pointCountAt = 16 + 1 + 8 + 2 + 4 + 1 + 4;
    forgedPoints[pointCountAt + 3] = char(0x7F);
    QByteArray badVersion = good;
    badVersion[8] = 9;
    QByteArray unknownKind = good;
    unknownKind[16] = 2; // a declared kind without a record layout
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"empty", QByteArray()},           {"short header", good.left(10)}, {"bad magic", "XXINK" + good.mid(5)},
                 {"version", badVersion},           {"truncated", good.left(good.size() - 3)},
                 {"forged entity count", forgedCount}, {"forged point count", forgedPoints},
                 {"kind without a layout", unknownKind}};
    for (const auto &c : cases)
        EXPECT_THROW(decodeEntityBlob(c.bytes), InkBlobFormatException) << c.name;
}

} // namespace
