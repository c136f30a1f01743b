/*
 * Checks how a stored thumbnail record is encoded and read back, which note ids may name one, and
 * how the style hash reacts to changes. A good record is encoded, parsed into editable JSON,
 * altered in one place and handed to the reader with the expected time, title, sections flag and
 * style. The reader has three outcomes that callers must tell apart: a picture with its pending
 * ids, an empty result for a stale record, and a FormatError for a damaged one.
 */
#include "views/thumbnails/thumbnail_disk_record.h"

#include "thumbnail_test_support.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

ThumbnailDiskExpectation expectation(bool sections = false) {
    return ThumbnailDiskExpectation{1234, QStringLiteral("Title"), sections, QStringLiteral("abc")};
}

// Every field here matches what expectation() asks for, so a test that changes one field knows
// that field caused the refusal. Going through encode() keeps the JSON in step with the real
// writer.
Json goodRecord() {
    ThumbnailDiskRecord r;
    r.updatedMs = 1234;
    r.title = QStringLiteral("Title");
    r.styleHash = QStringLiteral("abc");
    r.diagramPending = {QStringLiteral("d1")};
    r.png = test::thumbTestPng();
    return Json::parse(r.encode().toStdString());
}

TEST(ThumbnailDiskRecordTest, EncodedRecordReadsBackInKeyOrder) {
    const Json j = goodRecord();
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The list comparison is order-sensitive, so moving a field in encode() fails here even though
    // the record would still read back.
    EXPECT_EQ(keys, (QStringList{"schema", "updated_ms", "title", "sections", "style", "diagram_pending", "png_b64"}));
    const auto read = readThumbnailDiskRecord(QByteArray::fromStdString(j.dump()), expectation());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->png, test::thumbTestPng());
    EXPECT_EQ(read->pendingIds, QStringList{QStringLiteral("d1")});
}

TEST(ThumbnailDiskRecordTest, StaleRecordsAreRefused) {
    // Each row makes one edit to a fresh good record and must give an empty result, not an
    // exception. The last member is the sections setting passed to expectation(), which lets the
    // rows cover a mismatch in both directions.
    const struct {
        const char *what;
        std::function<void(Json &)> edit;
        bool sections;
    } cases[] = {
        {"schema", [](Json &j) { j["schema"] = 35; }, false},
        {"schema absent", [](Json &j) { j.erase("schema"); }, false},
        {"updated", [](Json &j) { j["updated_ms"] = 1235; }, false},
        {"title", [](Json &j) { j["title"] = "Other"; }, false},
        {"style", [](Json &j) { j["style"] = "other"; }, false},
        {"style absent", [](Json &j) { j.erase("style"); }, false},
        {"sections on, setting off", [](Json &j) { j["sections"] = true; }, false},
        {"no sections key, setting on", [](Json &j) { j.erase("sections"); }, true},
        {"empty picture", [](Json &j) { j["png_b64"] = ""; }, false},
        {"no picture", [](Json &j) { j.erase("png_b64"); }, false},
    };
    for (const auto &c : cases) {
        Json j = goodRecord();
        c.edit(j);
        EXPECT_FALSE(readThumbnailDiskRecord(QByteArray::fromStdString(j.dump()), expectation(c.sections)).has_value())
            << c.what;
    }
    // A missing sections key counts as false: it is accepted here with the setting off, while the
    // table above refuses the same record with the setting on.
    Json noSections = goodRecord();
    noSections.erase("sections");
    EXPECT_TRUE(readThumbnailDiskRecord(QByteArray::fromStdString(noSections.dump()), expectation(false)).has_value());
    // A fractional time loses its fraction before the comparison, so 1234.9 becomes 1234 and still
    // matches.
    Json truncated = goodRecord();
    truncated["updated_ms"] = 1234.9;
    EXPECT_TRUE(readThumbnailDiskRecord(QByteArray::fromStdString(truncated.dump()), expectation()).has_value());
}

TEST(ThumbnailDiskRecordTest, DamagedRecordsRaise) {
    // These inputs must raise instead of returning empty: text that doesn't parse, a wrong
    // top-level type, fields of the wrong JSON type, and picture data that isn't base64 or isn't a
    // PNG. A number in quotes is not converted, so "36" and "1234" are damage too.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "{\"schema\":"},
        {"not an object", "[1,2]"},
        {"schema text", "{\"schema\":\"36\",\"updated_ms\":1234,\"title\":\"Title\",\"style\":\"abc\",\"png_b64\":\"iVBO\"}"},
        {"updated text", "{\"schema\":36,\"updated_ms\":\"1234\",\"title\":\"Title\",\"style\":\"abc\",\"png_b64\":\"iVBO\"}"},
        {"png number", "{\"schema\":36,\"updated_ms\":1234,\"title\":\"Title\",\"style\":\"abc\",\"png_b64\":7}"},
        {"title list", "{\"schema\":36,\"updated_ms\":1234,\"title\":[],\"style\":\"abc\",\"png_b64\":\"iVBO\"}"},
        {"sections text", "{\"schema\":36,\"updated_ms\":1234,\"title\":\"Title\",\"sections\":\"no\",\"style\":\"abc\",\"png_b64\":\"iVBO\"}"},
        {"not base64", "{\"schema\":36,\"updated_ms\":1234,\"title\":\"Title\",\"style\":\"abc\",\"png_b64\":\"@@@!\"}"},
        {"not a png", "{\"schema\":36,\"updated_ms\":1234,\"title\":\"Title\",\"style\":\"abc\",\"png_b64\":\"aGVsbG8=\"}"},
        {"20 MB", QByteArray(20 * 1024 * 1024, ' ')},
    };
    for (const auto &c : cases)
        EXPECT_THROW(readThumbnailDiskRecord(c.bytes, expectation()), FormatError) << c.what;
    // An oversized record is refused for its size, before it is parsed.
    Json big = goodRecord();
    // The rest of the record stays valid, and 9 * 1024 * 1024 letters is a multiple of four, so
    // the text is well-formed base64. Only the length makes it unacceptable as encoded data.
    big["png_b64"] = std::string(9 * 1024 * 1024, 'A');
    try {
        readThumbnailDiskRecord(QByteArray::fromStdString(big.dump()), expectation());
        ADD_FAILURE() << "an oversized record was read";
    } catch (const FormatError &e) {
        // The exception type alone would not separate a size refusal from a failed PNG check, so
        // the message is compared as well.
        EXPECT_TRUE(e.message().contains(QStringLiteral("more than a thumbnail can"))) << e.message().toStdString();
    }
}

TEST(ThumbnailDiskRecordTest, OnlyNoteIdShapedIdsGetAKey) {
    // The key is the id behind a fixed "thumbnails/" prefix. Ids with separators, dots, colons or
    // spaces get no key, which keeps an id from leading out of that folder; empty and
    // 129-character ids are refused too.
    EXPECT_EQ(thumbnailBlobKey(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
              QStringLiteral("thumbnails/0f8fad5b-d9cb-469f-a165-70867728950e"));
    for (const char *bad : {"", "../mk", "a/b", "a\\b", "a.b", "a:b", " a", "thumbnails/../x"})
        EXPECT_FALSE(thumbnailBlobKey(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_FALSE(thumbnailBlobKey(QString(129, QLatin1Char('a'))).has_value());
    // The reverse direction removes the ".enc.json" ending and applies an id check to the rest, so
    // "n.1" fails on its dot. A leftover name ending in ".tmp" is no record at all.
    EXPECT_EQ(noteIdOfThumbnailFile(QStringLiteral("n_1.enc.json")), QStringLiteral("n_1"));
    EXPECT_FALSE(noteIdOfThumbnailFile(QStringLiteral("n.1.enc.json")).has_value());
    EXPECT_FALSE(noteIdOfThumbnailFile(QStringLiteral("n1.enc.json.tmp")).has_value());
}

TEST(ThumbnailDiskRecordTest, StyleHashFollowsEveryField) {
    const EffectiveStyle base;
    // Each edit must set a value that differs from the default, or its hash would equal the base
    // hash and the count below would fall short. A new style field needs a row here and a higher
    // count.
    const std::function<void(EffectiveStyle &)> edits[] = {
        [](EffectiveStyle &s) { s.paperHex = "#000000"; },  [](EffectiveStyle &s) { s.inkHex = "#000000"; },
        [](EffectiveStyle &s) { s.fontFamily = "Mono"; },   [](EffectiveStyle &s) { s.paperStyle = "grid"; },
        [](EffectiveStyle &s) { s.lined = true; },          [](EffectiveStyle &s) { s.lineColor = "#000000"; },
        [](EffectiveStyle &s) { s.lineStyle = "dashed"; }, [](EffectiveStyle &s) { s.lineHeight = 2; },
        [](EffectiveStyle &s) { s.showDecorations = false; }, [](EffectiveStyle &s) { s.fontSize = 20; },
    };
    QSet<QString> hashes{base.hash()};
    for (const auto &edit : edits) {
        EffectiveStyle s = base;
        edit(s);
        hashes.insert(s.hash());
    }
    // Ten edits plus the untouched base give 11 distinct hashes; a field left out of the hash
    // would collapse into the base entry.
    EXPECT_EQ(hashes.size(), 11);
    EXPECT_EQ(EffectiveStyle{}.hash(), base.hash());
}

} // namespace
} // namespace zd
