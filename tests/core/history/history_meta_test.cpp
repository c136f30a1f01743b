/*
 * Checks the data layer of note history: reading and writing the history record, judging names and
 * ids, picking the note meta that counts as content, and deriving keys from ink. The record tests
 * start from one valid JSON object and alter it, so a failure points to a single cause. The ink
 * tests build strokes, encode them to blobs and compare canonical text, keys and stroke order.
 * They vary ids and times while the drawn content stays fixed, to show what a key ignores.
 */
#include "core/history/history_meta.h"
#include "core/history/note_history_service.h"
#include "core/ink/ink_model.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <bit>

namespace zd {
namespace {

QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

const char *kHash = "sha256:0000000000000000000000000000000000000000000000000000000000000000";

// The insertion order matters as much as the values: the round-trip test compares dumped text, so
// a member added or moved here must sit where toJson writes it.
Json goodSnapshot() {
    Json s = Json::object();
    s["filename"] = "20250314_093005.hist.enc";
    s["timestamp"] = "2025-03-14T09:30:05.123";
    s["contentHash"] = kHash;
    s["size"] = 321;
    s["trigger"] = "manual";
    s["important"] = true;
    s["manualSaveCount"] = 2;
    return s;
}

Json metaWith(Json snapshot) {
    Json m = Json::object();
    m["noteId"] = "n1";
    m["snapshots"] = Json::array({std::move(snapshot)});
    m["totalSize"] = 321;
    m["lastCleanup"] = nullptr;
    return m;
}

TEST(HistoryMeta, RoundTripKeepsEveryFieldInOrder) {
    Json snap = goodSnapshot();
    snap["inkSha"] = std::string(64, 'a');
    snap["canvasInkShas"] = Json::array({std::string(64, 'b')});
    const Json json = metaWith(snap);
    const HistoryMeta meta = HistoryMeta::fromJson(json);
    EXPECT_EQ(meta.toJson().dump(), json.dump());
    // The stored text carries no zone or offset and must be read as local time, milliseconds
    // included; this constructor builds local time as well.
    EXPECT_EQ(meta.latestSnapshot()->timestamp, QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5, 123)));
}

TEST(HistoryMeta, AbsentOptionalMembersReadAsDefaults) {
    Json m = Json::object();
    m["noteId"] = "n1";
    const HistoryMeta meta = HistoryMeta::fromJson(m);
    EXPECT_EQ(meta, HistoryMeta::empty("n1"));
    // An unset cleanup is written as null.
    EXPECT_TRUE(meta.toJson()["lastCleanup"].is_null());
    Json s = goodSnapshot();
    s.erase("important");
    s.erase("manualSaveCount");
    // Bad elements are dropped one by one: the number and the climbing path go, the 64-character
    // key stays. A value that is no list at all leaves the member unset, and neither case throws.
    s["canvasInkShas"] = Json::array({1, std::string(64, 'c'), "../../x"});
    const SnapshotMeta snap = SnapshotMeta::fromJson(s);
    EXPECT_FALSE(snap.important);
    EXPECT_EQ(snap.manualSaveCount, 0);
    EXPECT_EQ(snap.canvasInkShas, QStringList{QString(64, QLatin1Char('c'))});
    s["canvasInkShas"] = "not a list";
    EXPECT_EQ(SnapshotMeta::fromJson(s).canvasInkShas, std::nullopt);
}

struct DamagedCase {
    const char *name;
    std::function<void(Json &meta)> damage;
};

class DamagedMeta : public ::testing::TestWithParam<DamagedCase> {};

// One bad entry must fail the entire record. Skipping it would give a shorter list that a later
// save could write back, losing the entry for good.
TEST_P(DamagedMeta, WholeMetaIsUnreadable) {
    Json meta = metaWith(goodSnapshot());
    GetParam().damage(meta);
    EXPECT_THROW((void)HistoryMeta::fromJson(meta), FormatError);
}

INSTANTIATE_TEST_SUITE_P(
    Members, DamagedMeta,
    ::testing::Values(DamagedCase{"no_trigger", [](Json &m) { m["snapshots"][0].erase("trigger"); }},
                      DamagedCase{"size_as_text", [](Json &m) { m["snapshots"][0]["size"] = "321"; }},
                      DamagedCase{"hash_as_number", [](Json &m) { m["snapshots"][0]["contentHash"] = 7; }},
                      DamagedCase{"snapshots_as_text", [](Json &m) { m["snapshots"] = "oops"; }},
                      DamagedCase{"entry_not_object", [](Json &m) { m["snapshots"][0] = 5; }},
                      DamagedCase{"note_id_missing", [](Json &m) { m.erase("noteId"); }},
                      DamagedCase{"note_id_number", [](Json &m) { m["noteId"] = 12; }},
                      DamagedCase{"total_as_text", [](Json &m) { m["totalSize"] = "big"; }},
                      DamagedCase{"timestamp_garbage", [](Json &m) { m["snapshots"][0]["timestamp"] = "yesterday"; }},
                      DamagedCase{"name_climbs_out", [](Json &m) { m["snapshots"][0]["filename"] = "../../notes/x.hist.enc"; }},
                      DamagedCase{"name_absolute", [](Json &m) { m["snapshots"][0]["filename"] = "/etc/passwd"; }}),
    [](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

TEST(HistoryNames, OnlyPlainNamesOfTheExpectedShape) {
    for (const char *ok : {"20250314_093005.hist.enc", "20250314_093005_12.hist.enc"})
        EXPECT_TRUE(isSnapshotFileName(QString::fromLatin1(ok))) << ok;
    for (const char *bad : {"../20250314_093005.hist.enc", "20250314_093005.hist.enc/..", "x.hist.enc", "/tmp/a.hist.enc",
                            "20250314_093005.hist.enc.tmp", ""})
        EXPECT_FALSE(isSnapshotFileName(QString::fromLatin1(bad))) << bad;
    for (const char *ok : {"3f1c2a9e-1111-4abc-9def-0123456789ab", "note_1"})
        EXPECT_TRUE(isHistoryNoteId(QString::fromLatin1(ok))) << ok;
    for (const char *bad : {"..", ".", "../x", "a/b", "/abs", "a\\b", ".hidden", ""})
        EXPECT_FALSE(isHistoryNoteId(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(isInkContentKey(QString(64, QLatin1Char('f'))));
    EXPECT_FALSE(isInkContentKey(QString(64, QLatin1Char('F'))));
    // Three characters plus 61 make 64, so this has the right length and fails on its characters
    // alone. The line before shows that upper-case hex is refused too.
    EXPECT_FALSE(isInkContentKey(QStringLiteral("../") + QString(61, QLatin1Char('a'))));
}

TEST(HistoryNames, SnapshotNamesCarryTheLocalSecondAndACounter) {
    // The 999 milliseconds are cut off, not rounded: 09:30:05.999 still gives 093005. Without a
    // counter no suffix is written.
    const QDateTime t(QDate(2025, 3, 14), QTime(9, 30, 5, 999));
    EXPECT_EQ(NoteHistoryService::formatFilename(t), QStringLiteral("20250314_093005.hist.enc"));
    EXPECT_EQ(NoteHistoryService::formatFilename(t, 2), QStringLiteral("20250314_093005_2.hist.enc"));
}

// Title, tags, the version mark and the blob id must not reach the content hash, otherwise
// renaming a note would make a new snapshot. The kept keys come out in an order other than the
// input's, and the expected text fixes that order as well.
TEST(HistoryMeta, ContentMetaKeepsOnlyContentKeys) {
    const Json meta = Json::parse(
        R"({"title":"T","tags":["a"],"subtitle":"S","history_meta_v":1,"page_ink_blob_sha":"k","page_ink_blob_id":"b","decorations":[]})");
    EXPECT_EQ(contentMetaForHash(meta).dump(), R"({"decorations":[],"subtitle":"S","page_ink_blob_sha":"k"})");
}

struct FixedCase {
    double value;
    int decimals;
    const char *text;
};

class FixedHalfAway : public ::testing::TestWithParam<FixedCase> {};

// Ties go away from zero, judged on the double as stored: 0.125 is exact, a true tie, and becomes
// 0.13. A negative value that rounds to zero keeps its sign, so -0.001 gives -0.00.
TEST_P(FixedHalfAway, RoundsTheExactBinaryValue) {
    EXPECT_EQ(formatFixedHalfAway(GetParam().value, GetParam().decimals), QByteArray(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Values, FixedHalfAway,
                         ::testing::Values(FixedCase{0.25, 1, "0.3"}, FixedCase{-0.25, 1, "-0.3"}, FixedCase{0.125, 2, "0.13"},
                                           // 0.15 is 0.1499999… in binary
                                           FixedCase{0.15, 1, "0.1"}, FixedCase{9.96, 1, "10.0"},
                                           FixedCase{-0.001, 2, "-0.00"}, FixedCase{2.5, 0, "3"}, FixedCase{1.0f / 3, 2, "0.33"}));

// ---- ink content key ----

InkStroke stroke(quint64 id, float x) {
    InkStroke s;
    s.id = id;
    s.layerId = 2;
    s.tool = InkTool::pencil;
    s.color = 0xFF102030;
    s.width = 2.5f;
    s.pencilTexture = true;
    InkPoint a = InkPoint::at(x, 20.0f);
    a.pressure = 0.5f;
    // Time follows the id, so changing the id changes both: stroke 7 gets 17, the time written out
    // in the legacy blob below, and stroke 901 gets 911.
    a.timeOffset = 10 + static_cast<quint32>(id);
    // The second point has tilt but no pressure, the first pressure but no tilt, so the stroke
    // covers both kinds of missing value. Here -0.04 and -0.004 round to a zero that canonical
    // text prints without a minus sign.
    InkPoint b = InkPoint::at(-0.04f, 1.0f);
    b.tiltX = -0.004f;
    b.tiltY = 0.25f;
    s.points = {a, b};
    return s;
}

QByteArray blobOf(const QList<InkStroke> &strokes) {
    QList<InkEntityPtr> entities;
    for (const InkStroke &s : strokes)
        entities.append(StrokeEntity::fromStroke(s));
    return encodeEntityBlob(entities);
}

// stroke(7, 10) as blobs were once written: pressure, tilt and time for every point once any
// point had them, a missing pressure written as 1.
QByteArray legacyBlobOfStroke7() {
    QByteArray b("QXINK\0\0\0", 8);
    const auto u8 = [&b](quint8 v) { b.append(char(v)); };
    const auto u16 = [&b](quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto f32 = [&u32](float v) { u32(std::bit_cast<quint32>(v)); };
    // The comma operator evaluates from left to right, so the bytes are appended in the order in
    // which the fields are written.
    u16(2), u16(0), u32(1);
    u8(0), u32(7), u32(0), u16(2), u32(0xFF102030);
    u8(4), f32(2.5f), u32(2), u8(1 | 2 | 4 | 8);
    f32(10.0f), f32(20.0f), f32(0.5f), f32(0), f32(0), u32(17);
    f32(-0.04f), f32(1.0f), f32(1.0f), f32(-0.004f), f32(0.25f), u32(0);
    return b;
}

TEST(InkContentKey, CanonicalTextOfAStroke) {
    // Blobs stored before keep their keys.
    const QByteArray text("S|4|4279246896|2.50|true|2|10.0,20.0,0.50,0.00,0.00;0.0,1.0,1.00,0.00,0.25;\n");
    // Coordinates get one decimal; width, pressure and tilt get two. The colour 0xFF102030 appears
    // in decimal as 4279246896. Neither the id 7 nor the time 17 appears.
    EXPECT_EQ(*pageInkCanonicalText(legacyBlobOfStroke7()), text);
    EXPECT_EQ(pageInkContentKey(legacyBlobOfStroke7()), sha256Hex(text));
    // The blob now stores what the first point has (pressure, no tilt), a missing value as 0.
    EXPECT_EQ(*pageInkCanonicalText(blobOf({stroke(7, 10.0f)})),
              QByteArray("S|4|4279246896|2.50|true|2|10.0,20.0,0.50,-,-;0.0,1.0,0.00,-,-;\n"));
    InkStroke bare;
    // Width keeps its minus sign when it rounds to zero, while coordinates and tilt lose theirs. A
    // point without pressure or tilt prints dashes; 1.25 is an exact tie and becomes 1.3.
    bare.width = -0.001f;
    bare.points = {InkPoint::at(1.25f, -2.0f)};
    EXPECT_EQ(*pageInkCanonicalText(blobOf({bare})), QByteArray("S|0|4278190080|-0.00|false|0|1.3,-2.0,-,-,-;\n"));
}

TEST(InkContentKey, IdsTimesAndJitterDoNotCount) {
    const QString key = pageInkContentKey(blobOf({stroke(1, 10.0f), stroke(2, 30.0f)}));
    EXPECT_EQ(pageInkContentKey(blobOf({stroke(901, 10.0f), stroke(77, 30.0f)})), key);
    // 10.04 and 10.0 both print as 10.0, so the key holds; 10.06 prints as 10.1 and changes it.
    // Swapping the strokes changes it too, since order is content.
    EXPECT_EQ(pageInkContentKey(blobOf({stroke(1, 10.04f), stroke(2, 30.0f)})), key);
    EXPECT_NE(pageInkContentKey(blobOf({stroke(1, 10.06f), stroke(2, 30.0f)})), key);
    EXPECT_NE(pageInkContentKey(blobOf({stroke(2, 30.0f), stroke(1, 10.0f)})), key);
}

TEST(InkContentKey, UndecodableAndEmptyBlobs) {
    const QByteArray junk("not an ink blob at all");
    // Bytes that do not decode still get a key, taken from the raw bytes. A valid blob without
    // strokes has empty canonical text.
    EXPECT_EQ(pageInkContentKey(junk), sha256Hex(junk));
    EXPECT_EQ(pageInkContentKey(blobOf({})), sha256Hex(QByteArray()));
}

TEST(InkStrokeOrder, AnchorsFollowTheStrokePositions) {
    const QByteArray blob = blobOf({stroke(42, 1), stroke(17, 2), stroke(99, 3)});
    const auto order = pageInkStrokeOrder(blob);
    ASSERT_TRUE(order);
    EXPECT_EQ(*order, (QList<quint64>{42, 17, 99}));
    // Positions count from 1: id 42 is first and 17 second, and the result is sorted by position.
    // 42.7 is cut to 42. The unknown id 5, the entry without an id, the bare number and the id
    // given as text are dropped.
    const Json anchors = Json::parse(R"([{"id":17,"x":"b"},{"id":42.7,"x":"a"},{"id":5},{"x":"no id"},7,{"id":"42"}])");
    EXPECT_EQ(anchorsByStrokeOrder(anchors, *order).dump(), R"([{"id":1,"x":"a"},{"id":2,"x":"b"}])");
    EXPECT_EQ(anchorsByStrokeOrder(Json::object(), *order).dump(), "[]");
    EXPECT_FALSE(pageInkStrokeOrder(QByteArray("junk")));
    const QList<InkStroke> renumbered = renumberStrokesInOrder({stroke(42, 1), stroke(17, 2)});
    EXPECT_EQ(renumbered[0].id, 1u);
    EXPECT_EQ(renumbered[1].id, 2u);
    EXPECT_EQ(renumbered[1].points, stroke(17, 2).points);
}

TEST(CanvasInk, BlobIdsOfInkCanvasBlocks) {
    const Json doc = Json::parse(R"({"doc":{"blocks":{
        "a":{"type":"ink_canvas","attrs":{"stroke_blob_id":"s1"}},
        "b":{"type":"paragraph","attrs":{"stroke_blob_id":"s9"}},
        "c":{"type":"ink_canvas","attrs":{"stroke_blob_id":"s1"}},
        "d":{"type":"ink_canvas","attrs":{"stroke_blob_id":""}},
        "e":{"type":"ink_canvas","attrs":{"stroke_blob_id":"s2"}}}}})");
    // s1 is used by two canvases but listed once. The paragraph's id and the empty id are left
    // out.
    EXPECT_EQ(canvasInkBlobIdsOf(doc), (QStringList{"s1", "s2"}));
    EXPECT_TRUE(canvasInkBlobIdsOf(Json::parse(R"({"doc":{"blocks":[{"type":"ink_canvas"}]}})")).isEmpty());
}

} // namespace
} // namespace zd
