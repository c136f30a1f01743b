// The derived index record: its JSON text both ways, the defaults and refusals of reading,
// and the record's own queries.
#include "core/derived/derived_index.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Checks DerivedIndex as a plain value, without the service that maintains it. The JSON cases
// compare the record's two ways of writing text, read that text back, and feed fromJson() records
// with missing or mistyped keys. The query cases ask a small sample record for degrees, tags and
// counts. The record keeps an outgoing-link index beside its backlinks, which has to be cleared
// after the backlinks are edited directly. This helper fills only the fields every sample link
// needs and leaves the optional ones unset.
BacklinkIndexEntry link(const QString &from, const QString &to, const QString &ref) {
    BacklinkIndexEntry e;
    e.noteId = from;
    e.updatedAt = 7;
    e.targetNoteId = to;
    e.refId = ref;
    return e;
}

// Builds a record in which each optional field is set in one entry and unset in another, so both
// forms pass through the JSON code. Target "b" is inserted before "a", which makes a map that
// sorted its keys show up in the order checks.
DerivedIndex sampleRecord() {
    DerivedIndex r(3, 1234);
    BacklinkIndexEntry full = link(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("ref_a_0"));
    full.targetBlockId = QStringLiteral("blk");
    full.context = QStringLiteral("see [[B]] here");
    full.sourceBlockId = QStringLiteral("src");
    full.targetHeading = QStringLiteral("Goals");
    full.kind = QStringLiteral("canvas_edge");
    full.viaNoteId = QStringLiteral("n");
    r.backlinks[QStringLiteral("b")] = {full, link(QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("ref_c_0"))};
    r.backlinks[QStringLiteral("a")] = {link(QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("ref_b_0"))};
    ResourceIndexEntry res;
    res.noteId = QStringLiteral("a");
    res.resourceId = QStringLiteral("r1");
    res.resourceType = QStringLiteral("image");
    res.blockId = QStringLiteral("img1");
    r.resources[QStringLiteral("r1")] = {res};
    TagIndexEntry tag;
    tag.noteId = QStringLiteral("a");
    tag.tagId = QStringLiteral("work");
    tag.isStatic = false;
    tag.confidence = 0.75;
    // A second assignment of the same tag to the same note, this time static and without a
    // confidence. It lets the queries tell assignments from distinct tags.
    TagIndexEntry tag2 = tag;
    tag2.confidence.reset();
    tag2.isStatic = true;
    r.tags[QStringLiteral("work")] = {tag, tag2};
    SearchIndexEntry s;
    s.noteId = QStringLiteral("a");
    s.updatedAt = 99;
    s.title = QStringLiteral("Alpha");
    // The line break needs a JSON escape, and the emoji is a surrogate pair in UTF-16 but four
    // bytes in UTF-8.
    s.plainText = QStringLiteral("line one\nline two 😀");
    s.headings = QStringList{QStringLiteral("One"), QStringLiteral("Two")};
    r.search.insertOrAssign(QStringLiteral("a"), s);
    SearchIndexEntry t;
    t.noteId = QStringLiteral("b");
    t.title = QStringLiteral("Beta");
    r.search.insertOrAssign(QStringLiteral("b"), t);
    return r;
}

TEST(DerivedIndexJson, RoundTripKeepsEveryFieldOrderAndText) {
    const DerivedIndex r = sampleRecord();
    const QByteArray text = dumpJson(r.toJson());
    // toJsonText() must give the same bytes as dumping the tree from toJson(). Stored text could
    // otherwise differ by the path that wrote it.
    EXPECT_EQ(r.toJsonText(), text);
    EXPECT_EQ(DerivedIndex(1, 5).toJsonText(), dumpJson(DerivedIndex(1, 5).toJson()));
    // Text that needs escapes, in values and in the maps' keys, and a lone surrogate half.
    DerivedIndex odd = sampleRecord();
    SearchIndexEntry e;
    e.noteId = QStringLiteral("c \"odd\" id");
    e.title = QStringLiteral("quoted \"title\" back\\slash\ttab\x01");
    // A high surrogate without its partner has no valid UTF-8 form, so the two writers have to
    // treat it alike. This record is only compared between writers and is not read back.
    e.plainText = QStringLiteral("caf\u00e9 ") + QChar(0xD800) + QStringLiteral(" lone half");
    odd.search.insertOrAssign(e.noteId, e);
    odd.tags[QStringLiteral("t\\x")] = {};
    EXPECT_EQ(odd.toJsonText(), dumpJson(odd.toJson()));
    const DerivedIndex back = DerivedIndex::fromJson(*parseJson(text));
    EXPECT_EQ(dumpJson(back.toJson()), text);
    EXPECT_EQ(back.version, 3);
    EXPECT_EQ(back.builtAt, 1234);
    EXPECT_EQ(back.backlinks, r.backlinks);
    EXPECT_EQ(back.resources, r.resources);
    EXPECT_EQ(back.tags, r.tags);
    EXPECT_EQ(back.search, r.search);
    // Insertion order survives the round trip; sorted keys would give "a" first.
    EXPECT_EQ(back.backlinks.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // A note without headings writes no "headings" key; optional keys only when set.
    EXPECT_FALSE(text.contains("\"b\":{\"note_id\":\"b\",\"updated_at\":0,\"title\":\"Beta\",\"plain_text\":\"\",\"headings\""));
    EXPECT_TRUE(text.startsWith("{\"version\":3,\"built_at\":1234,\"backlinks\":{\"b\":[{\"note_id\":\"a\",\"updated_at\":7,"
                                "\"target_note_id\":\"b\",\"target_block_id\":\"blk\",\"ref_id\":\"ref_a_0\","
                                "\"context\":\"see [[B]] here\",\"source_block_id\":\"src\",\"target_heading\":\"Goals\","
                                "\"kind\":\"canvas_edge\",\"via_note_id\":\"n\"},{\"note_id\":\"c\",\"updated_at\":7,"
                                "\"target_note_id\":\"b\",\"ref_id\":\"ref_c_0\"}]"))
        << text.constData();
    EXPECT_FALSE(back.search.find(QStringLiteral("b"))->headings.has_value());
    EXPECT_EQ(*back.search.find(QStringLiteral("a"))->headings, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    // Reading a record does not prepare the lower-case copies.
    EXPECT_FALSE(back.search.find(QStringLiteral("a"))->lowerCopiesReady());
}

// A large vault's maps are written in parts; the joined text is the same as the whole one,
// with escapes, multi-byte text and surrogate pairs and halves falling on any part.
TEST(DerivedIndexJson, LargeRecordTextEqualsTheDumpOfItsTree) {
    DerivedIndex r(3, 42);
    // Each text stresses a different part of the writer: plain, multi-byte with escapes, a full
    // surrogate pair, a lone low half at the start, a lone high half at the end, and a null
    // string.
    const QString odd[] = {QStringLiteral("plain"), QStringLiteral("caf\u00e9 \u6f22\u5b57 \"q\" \\ \n"),
                           QStringLiteral("pair 😀 end"), QString(QChar(0xDC00)) + QStringLiteral(" low first"),
                           QStringLiteral("high last ") + QChar(0xD83D), QString()};
    // The shifting offsets put every text into ids, titles, bodies and link fields. For i = 4 the
    // id ends in the lone high half, the title is the null string, the body is "plain" four times,
    // there are no headings or context, the link goes to t2 and the tag has no confidence.
    for (int i = 0; i < 9'000; ++i) {
        const QString id = QStringLiteral("n%1 ").arg(i) + odd[i % 6];
        SearchIndexEntry s;
        s.noteId = id;
        // The LL suffix makes this a 64-bit product. The last value, 8999 times 1000003, is
        // 8999026997 and would not fit in 32 bits.
        s.updatedAt = i * 1'000'003LL;
        s.title = odd[(i + 1) % 6];
        s.plainText = odd[(i + 2) % 6].repeated(i % 7);
        if (i % 3 == 0)
            s.headings = QStringList{odd[(i + 3) % 6], QStringLiteral("h")};
        r.search.insertOrAssign(id, s);
        BacklinkIndexEntry b = link(id, QStringLiteral("t%1").arg(i / 2), odd[(i + 4) % 6]);
        if (i % 2)
            b.context = odd[(i + 5) % 6];
        // Since i / 2 rounds down, each target collects two links, for example n4 and n5 both
        // under t2.
        r.backlinks[b.targetNoteId].append(b);
        TagIndexEntry t;
        t.noteId = id;
        t.tagId = QStringLiteral("tag%1").arg(i);
        // Most sevenths have no short decimal form, so the two writers must also format doubles
        // identically.
        t.confidence = i % 4 ? std::optional<double>(i / 7.0) : std::nullopt;
        r.tags[t.tagId] = {t};
    }
    const QByteArray text = r.toJsonText();
    EXPECT_EQ(text, dumpJson(r.toJson()));
    // The braces close the last search entry, the search map and the record, so the end of the
    // text was not cut off.
    EXPECT_TRUE(text.endsWith("}}}")) << text.right(40).constData();
}

TEST(DerivedIndexJson, MissingKeysReadAsTheirDefaults) {
    const DerivedIndex bare = DerivedIndex::fromJson(Json::object());
    // A record without a version reads as version 1, not as the version in use now.
    EXPECT_EQ(bare.version, 1);
    EXPECT_EQ(bare.builtAt, 0);
    const DerivedIndex v3 = DerivedIndex::fromJson(*parseJson(QByteArray(R"({"version":3})")));
    EXPECT_EQ(v3.version, 3);
    EXPECT_EQ(v3.builtAt, 0);
    EXPECT_TRUE(v3.search.isEmpty() && v3.backlinks.isEmpty() && v3.tags.isEmpty() && v3.resources.isEmpty());

    // Each entry leaves out nearly all its keys. An integer confidence is read as a double, while
    // a null target_block_id and an empty headings list both read as unset.
    const auto r = DerivedIndex::fromJson(*parseJson(QByteArray(
        R"({"version":3,"resources":{"r":[{"resource_id":"r"}]},"tags":{"t":[{"tag_id":"t","confidence":1}]},)"
        R"("backlinks":{"x":[{"target_note_id":"x","target_block_id":null}]},"search":{"n":{"headings":[]}}})")));
    EXPECT_EQ(r.resources.find(QStringLiteral("r"))->first().resourceType, QStringLiteral("unknown"));
    EXPECT_FALSE(r.resources.find(QStringLiteral("r"))->first().blockId.has_value());
    EXPECT_TRUE(r.tags.find(QStringLiteral("t"))->first().isStatic);
    EXPECT_EQ(r.tags.find(QStringLiteral("t"))->first().confidence, 1.0);
    EXPECT_FALSE(r.backlinks.find(QStringLiteral("x"))->first().targetBlockId.has_value());
    EXPECT_FALSE(r.search.find(QStringLiteral("n"))->headings.has_value());
    // The note id comes from the entry's own key and is not filled in from the map key "n".
    EXPECT_EQ(r.search.find(QStringLiteral("n"))->noteId, QString());
}

class DerivedIndexWrongTypes : public ::testing::TestWithParam<const char *> {};

TEST_P(DerivedIndexWrongTypes, RefuseTheWholeRecord) {
    const std::optional<Json> j = parseJson(QByteArray(GetParam()));
    // The text has to parse first, so that the error expected below comes from the record's shape
    // and not from JSON syntax.
    ASSERT_TRUE(j.has_value());
    EXPECT_THROW(DerivedIndex::fromJson(*j), FormatError);
}

// The wrong type sits at a different depth from row to row: the root, a top-level value, a map, a
// list entry or a single field. One bad field is enough to refuse the whole record, and 3.5 is not
// rounded to a version.
INSTANTIATE_TEST_SUITE_P(Table, DerivedIndexWrongTypes,
                         ::testing::Values(R"([])", R"({"version":"3"})", R"({"version":3.5})", R"({"built_at":"x"})",
                                           R"({"backlinks":[]})", R"({"search":[]})", R"({"tags":{"t":{}}})",
                                           R"({"resources":{"r":[1]}})", R"({"search":{"n":[]}})",
                                           R"({"search":{"n":{"title":5}}})", R"({"search":{"n":{"headings":[1]}}})",
                                           R"({"search":{"n":{"updated_at":"1"}}})",
                                           R"({"tags":{"t":[{"is_static":"yes"}]}})",
                                           R"({"tags":{"t":[{"confidence":"high"}]}})",
                                           R"({"backlinks":{"b":[{"ref_id":7}]}})",
                                           R"({"backlinks":{"b":[{"via_note_id":[]}]}})"));

TEST(DerivedIndexQueries, AnswerFromTheRecordAndForUnknownIds) {
    DerivedIndex r = sampleRecord();
    // Both a and c link to b. An unknown id answers zero or an empty list rather than failing.
    EXPECT_EQ(r.getInDegree(QStringLiteral("b")), 2);
    EXPECT_EQ(r.getInDegree(QStringLiteral("zzz")), 0);
    EXPECT_EQ(r.getOutDegree(QStringLiteral("a")), 1);
    EXPECT_EQ(r.getOutDegree(QStringLiteral("nowhere")), 0);
    EXPECT_TRUE(r.getBacklinksTo(QStringLiteral("zzz")).isEmpty());
    // A note with two assignments of one tag lists the tag once.
    EXPECT_EQ(r.getTagsForNote(QStringLiteral("a")), QStringList{QStringLiteral("work")});
    EXPECT_EQ(r.getNotesWithTag(QStringLiteral("work")).size(), 2);

    // The outgoing index follows a change once it is cleared.
    r.backlinks[QStringLiteral("c")].append(link(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("ref_a_1")));
    // The degree queries above have already asked for outgoing links, and the append went straight
    // into the backlinks map. Clearing makes the next query work from the changed map.
    r.clearOutgoingIndex();
    const auto out = r.getOutgoingLinksFrom(QStringLiteral("a"));
    // Fatal on purpose, since the next lines index into the list.
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].targetNoteId, QStringLiteral("b"));
    EXPECT_EQ(out[1].targetNoteId, QStringLiteral("c"));
}

TEST(DerivedIndexQueries, StatisticsCountKeysAndEntries) {
    QStringList keys;
    for (const auto &[k, v] : DerivedIndex::empty().stats()) {
        keys << k;
        EXPECT_EQ(v, 0) << k.toStdString();
    }
    EXPECT_EQ(keys, (QStringList{"backlink_targets", "backlink_entries", "resource_ids", "resource_entries", "tag_ids",
                                 "tag_entries", "search_entries"}));
    QList<qint64> counts;
    for (const auto &[k, v] : sampleRecord().stats())
        counts << v;
    // In key order: two link targets with three links (two to b, one to a), one resource with one
    // entry, one tag with two assignments, and two search entries.
    EXPECT_EQ(counts, (QList<qint64>{2, 3, 1, 1, 1, 2, 2}));
}

} // namespace
} // namespace zd
