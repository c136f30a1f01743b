/*
 * Pins how section and card records held as JSON are read when values have the wrong type or name
 * absent blocks, and how they are written back. Most tests feed a table to one reader and label
 * each row, so a failure names its record. Reading goes from attrs to members, then to owners,
 * then to the cards the members form. The last test takes the whole path: a stored payload becomes
 * nodes, the nodes open in an editor state, and the draft is assembled before and after a
 * deletion.
 */
#include "codec_test_support.h"
#include "core/editor/draft_payload.h"
#include "core/editor/section_model.h"

#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

Json sectionJson(const char *text) { return Json::parse(text); }

// Flattens the runs to one string per card, such as "m1:m1,m2", so that the order of both cards
// and members is compared and a mismatch prints readably.
QStringList runIds(const CardRuns &runs) {
    QStringList out;
    for (const auto &[head, ids] : runs)
        out << head + QLatin1Char(':') + ids.join(QLatin1Char(','));
    return out;
}

} // namespace

TEST(SectionModel, LayoutAndColumnCountReadLeniently) {
    struct Row {
        const char *attrs;
        const char *layout;
        int columns;
    };
    // In these rows just the exact lower-case string "free" leaves the columns layout. A count of
    // 3 is taken, but the string "3", zero and negatives give 2, as does 99999999999, which does
    // not fit a 32-bit int. Attrs that are no object give both defaults.
    const Row rows[] = {
        {R"({})", "columns", 2},
        {R"({"layout": null})", "columns", 2},
        {R"({"layout": "Free"})", "columns", 2},
        {R"({"layout": "grid"})", "columns", 2},
        {R"({"layout": 1})", "columns", 2},
        {R"({"layout": "free"})", "free", 2},
        {R"({"column_count": 0})", "columns", 2},
        {R"({"column_count": -1})", "columns", 2},
        {R"({"column_count": 2.0})", "columns", 2},
        {R"({"column_count": "3"})", "columns", 2},
        {R"({"column_count": 3})", "columns", 3},
        {R"({"column_count": 4})", "columns", 4},
        {R"({"column_count": 99999999999})", "columns", 2},
        {R"([1, 2])", "columns", 2},
        {R"("free")", "columns", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.attrs);
        const Json attrs = sectionJson(r.attrs);
        EXPECT_EQ(sectionLayoutOf(attrs), QString::fromLatin1(r.layout));
        EXPECT_EQ(sectionColumnCount(attrs), r.columns);
    }
}

TEST(SectionModel, MembersFollowDocumentOrderWithoutDuplicatesOrMissingIds) {
    struct Row {
        const char *children;
        QStringList documentIds;
        QStringList members;
    };
    // Members come out in the order of the document ids, not of the children list: ["c", "a"]
    // against h, a, x, c gives a, c. Non-strings, repeats and ids the document lacks drop out, and
    // children that are no array give an empty list.
    const Row rows[] = {
        {R"(["b", "a", "b", 7, "gone"])", {"a", "b"}, {"a", "b"}},
        {R"(["c", "a"])", {"h", "a", "x", "c"}, {"a", "c"}},
        {R"({"a": 1})", {"a"}, {}},
        {R"(null)", {"a"}, {}},
        {R"([null, {"id": "a"}, ["a"]])", {"a"}, {}},
        {R"(["a"])", {"a", "a"}, {"a"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.children);
        EXPECT_EQ(resolveSectionMembers(sectionJson(r.children), r.documentIds), r.members);
    }
}

TEST(SectionModel, FirstHeaderInDocumentOrderOwnsASharedBlock) {
    // Both headers claim b, and s1 also claims itself and s2. The result maps a member id to its
    // header id; b goes to s1 because s1 stands first.
    const std::vector<std::pair<QString, Json>> headers = {
        {"s1", sectionJson(R"(["a", "b", "s1", "s2"])")},
        {"s2", sectionJson(R"(["b", "c", "s2"])")},
    };
    const QStringList doc{"s1", "a", "b", "s2", "c"};
    const auto owners = resolveSectionOwners(headers, doc);
    EXPECT_EQ(owners.value("a"), "s1");
    EXPECT_EQ(owners.value("b"), "s1");
    EXPECT_EQ(owners.value("c"), "s2");
    EXPECT_FALSE(owners.contains("s1")) << "a header never owns itself";
    EXPECT_FALSE(owners.contains("s2")) << "sections do not nest";
    EXPECT_EQ(owners.size(), 3);
}

TEST(SectionModel, CardRunsGroupFollowersUnderTheirHead) {
    struct Row {
        const char *name;
        QStringList members;
        QStringList followers;
        QStringList runs;
    };
    // A member that follows joins the card of the member before it; the others start a card named
    // after themselves. With m1 and m2 both following, m1 has nothing to join and still heads,
    // giving m1:m1,m2 and m3:m3.
    const Row rows[] = {
        {"first member heads even when it follows", {"m1", "m2", "m3"}, {"m1", "m2"}, {"m1:m1,m2", "m3:m3"}},
        {"two cards of two", {"m1", "m2", "m3", "m4"}, {"m2", "m4"}, {"m1:m1,m2", "m3:m3,m4"}},
        {"no followers", {"a", "b"}, {}, {"a:a", "b:b"}},
        {"empty", {}, {"a"}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const CardRuns runs = resolveCardRuns(r.members, [&](const QString &id) { return r.followers.contains(id); });
        EXPECT_EQ(runIds(runs), r.runs);
    }
    const CardRuns runs = resolveCardRuns({"m1", "m2", "m3", "m4"}, [](const QString &id) { return id == "m2" || id == "m4"; });
    // The inverse lookup includes the heads: m3 maps to itself, so four members give four entries.
    const auto owner = cardOfMember(runs);
    EXPECT_EQ(owner.value("m2"), "m1");
    EXPECT_EQ(owner.value("m4"), "m3");
    EXPECT_EQ(owner.value("m3"), "m3");
    EXPECT_EQ(owner.size(), 4);
}

TEST(SectionModel, CardRunsFromStoredBlocksReadFollowStrictly) {
    // Just m2 and m7 join the block before them. The string "true", the number 1, a list under
    // spatial and attrs that are a string count as not following, so each starts a card; m7 then
    // joins m6 although m6 has no readable attrs.
    const Json blocks = sectionJson(R"([
        {"id": "m1", "attrs": {"spatial": {"follow": true}}},
        {"id": "m2", "attrs": {"spatial": {"follow": true}}},
        {"id": "m3", "attrs": {"spatial": {"follow": "true"}}},
        {"id": "m4", "attrs": {"spatial": {"follow": 1}}},
        {"id": "m5", "attrs": {"spatial": [true]}},
        {"id": "m6", "attrs": "spatial"},
        {"id": "m7", "attrs": {"spatial": {"follow": true, "x": 3}}}
    ])");
    // The map holds pointers into blocks, so blocks must outlive it and must not gain or lose
    // elements while it is in use.
    QHash<QString, const Json *> byId;
    for (const Json &b : blocks)
        byId.insert(QString::fromStdString(b["id"].get<std::string>()), &b);
    const QStringList members{"m1", "m2", "m3", "m4", "m5", "m6", "m7", "missing"};
    EXPECT_EQ(runIds(cardRunsFromBlocks(members, byId)),
              (QStringList{"m1:m1,m2", "m3:m3", "m4:m4", "m5:m5", "m6:m6,m7", "missing:missing"}));
}

TEST(SectionModel, SpatialFollowNeedsExactTrue) {
    struct Row {
        const char *spatial;
        bool follow;
    };
    const Row rows[] = {{R"({"follow": true})", true}, {R"({"follow": false})", false}, {R"({"follow": 1})", false},
                        {R"({"follow": "true"})", false}, {R"({})", false},          {R"([{"follow": true}])", false},
                        {R"(true)", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.spatial);
        EXPECT_EQ(spatialIsFollow(sectionJson(r.spatial)), r.follow);
        // The same record read through its QVariant form has to agree, so the conversion must keep
        // the bool true apart from 1 and "true".
        EXPECT_EQ(spatialIsFollow(jsonVariant(sectionJson(r.spatial))), r.follow);
    }
    EXPECT_FALSE(spatialIsFollow(spatialTombstone()));
    EXPECT_FALSE(spatialIsFollow(QVariant(QStringLiteral("follow"))));
}

TEST(SectionModel, BoxesReadFromRecordsAndWriteBackAsPatches) {
    struct Row {
        const char *spatial;
        bool hasBox;
        double x, y, w;
        int z;
    };
    // x, y and w must be numbers or there is no box at all; a string or null in one of them
    // rejects the record. z is optional and falls back to 0 when it is missing or, like 2.5, not
    // whole.
    const Row rows[] = {
        {R"({"x": 10, "y": 0})", false, 0, 0, 0, 0},
        {R"({"x": 10, "y": 0, "w": 200, "z": 2.5})", true, 10, 0, 200, 0},
        {R"({"x": 1.5, "y": -4, "w": 160, "z": 3})", true, 1.5, -4, 160, 3},
        {R"({"x": "1", "y": 0, "w": 200})", false, 0, 0, 0, 0},
        {R"({"x": 0, "y": 0, "w": null})", false, 0, 0, 0, 0},
        {R"([0, 0, 200])", false, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.spatial);
        const auto box = rawFreeCardBoxOf(sectionJson(r.spatial));
        ASSERT_EQ(box.has_value(), r.hasBox);
        if (!box)
            continue;
        EXPECT_EQ(*box, FreeCardBox(r.x, r.y, r.w, r.z));
        EXPECT_EQ(rawFreeCardBoxOf(box->toSpatialPatch()), box) << "a box survives its own patch";
    }
    // The default z is left out of the patch, while coordinates are written as floating-point
    // numbers even when their values are whole.
    const Json flat = FreeCardBox(1, 2, 300).toSpatialPatch();
    EXPECT_FALSE(flat.contains("z"));
    EXPECT_TRUE(flat["x"].is_number_float());
    EXPECT_TRUE(flat["w"].is_number_float());
    EXPECT_EQ(FreeCardBox(1, 2, 300, -2).toSpatialPatch()["z"], -2);

    // A field given as nullopt or not named keeps its old value, so y stays 2 and z stays 5.
    const FreeCardBox moved = FreeCardBox(1, 2, 300, 5).copyWith({.x = 40, .y = std::nullopt, .w = 320});
    EXPECT_EQ(moved, FreeCardBox(40, 2, 320, 5));
}

TEST(SectionModel, MergeSpatialKeepsOtherKeysAndNeverChangesTheOld) {
    const Json old = sectionJson(R"({"follow": true, "column": 1, "color": "#FFCDD2", "x": 3})");
    const Json merged = mergeSpatial(old, FreeCardBox(8, 16, 240).toSpatialPatch());
    // Keys in the patch win, so x goes from 3 to 8. JSON equality compares numbers by value, so 8
    // and 8.0 would both match here.
    EXPECT_EQ(merged, sectionJson(R"({"follow": true, "column": 1, "color": "#FFCDD2", "x": 8.0, "y": 16.0, "w": 240.0})"));
    EXPECT_EQ(old["x"], 3) << "the old record is left alone";
    // An old value that is no object, be it a string or null, has no keys to keep, so the patch
    // alone is the result.
    EXPECT_EQ(mergeSpatial(Json("marker"), sectionJson(R"({"y": 8})")), sectionJson(R"({"y": 8})"));
    EXPECT_EQ(mergeSpatial(Json(), sectionJson(R"({"y": 8})")), sectionJson(R"({"y": 8})"));
}

TEST(SectionModel, MetadataFormsReadLikeTheirJson) {
    const Json attrs = sectionJson(R"({"layout": "free", "children": ["a"], "unknown": {"k": 1}})");
    EXPECT_EQ(sectionAttrsOf(jsonVariant(attrs)), attrs);
    EXPECT_EQ(sectionAttrsOf(QVariant(QStringLiteral("free"))), Json::object());
    EXPECT_EQ(sectionAttrsOf(jsonVariant(sectionJson("[1]"))), Json::object());
    EXPECT_EQ(rawFreeCardBoxOf(jsonVariant(sectionJson(R"({"x": 1, "y": 2, "w": 3})"))), FreeCardBox(1, 2, 3));
    EXPECT_FALSE(rawFreeCardBoxOf(spatialTombstone()).has_value());
}

namespace {

Json sectionPayload(const Json &blocks, const Json &root) {
    return Json{{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"updated_at", 1},
                {"doc", Json{{"root", root}, {"blocks", blocks}}}};
}

} // namespace

TEST(SectionModel, HostileSectionRecordsSaveBackUnchangedAndRemovedMembersLeave) {
    const Json section = Json::parse(R"({"id": "s", "type": "spatial_section", "content": {},
        "attrs": {"layout": "columns", "column_count": "3", "children": ["a", "zz", "a", 7, null, "s", "b"],
                  "edges": [{"from": "a", "to": "zz"}, {"from": "a", "to": "b"}, "junk"], "mystery": {"k": [1, 2]}}})");
    // A braced list whose items are pairs starting with a string becomes a JSON object, so blocks
    // is keyed by id and can be indexed by "b" below.
    const Json blocks = {
        {"s", section},
        {"a", Json::parse(R"({"id": "a", "type": "paragraph", "content": {"text": "first", "spans": []}, "attrs": {"spatial": {"column": 0}}})")},
        {"b", Json::parse(R"({"id": "b", "type": "paragraph", "content": {"text": "second", "spans": []}, "attrs": {"spatial": {"column": "x"}}})")}};
    const Json payload = sectionPayload(blocks, Json::array({"s", "a", "b"}));
    ManualClock clock;
    RichDocEditorState reader(clock);
    auto nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payload);
    ASSERT_TRUE(nodes);
    RichDocEditorState state(clock);
    DocumentOpen::OpenOptions o;
    o.skipMathNormalize = true;
    state.open().initEditorWithNodes(*nodes, o);
    auto out = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(out);
    // Comparing dumps is stricter than comparing values: 1 and 1.0 are equal as JSON numbers but
    // differ as text, so a rewritten number would show.
    EXPECT_EQ(out->map()["doc"]["blocks"]["s"].dump(), section.dump()) << "not edited: written back as stored";
    EXPECT_EQ(out->map()["doc"]["blocks"]["b"]["attrs"].dump(), blocks["b"]["attrs"].dump());

    // The user deletes member b: it leaves the list and its connector goes; the rest stays.
    state.editor()->execute(std::make_shared<folivane::DeleteNodeRequest>(QStringLiteral("b")));
    out = state.drafts().assembleIncrementalDraftJson(false);
    ASSERT_TRUE(out);
    const Json written = out->map()["doc"]["blocks"]["s"]["attrs"];
    // The odd entries are not tidied up by the edit: the repeated a, the absent zz, 7, null and
    // the section's own id keep their places. Of the edges, the one from a to b goes because it
    // names b.
    EXPECT_EQ(written["children"].dump(), R"(["a","zz","a",7,null,"s"])");
    EXPECT_EQ(written["edges"].dump(), R"([{"from":"a","to":"zz"},"junk"])");
    EXPECT_EQ(written["mystery"].dump(), R"({"k":[1,2]})");
}
