// The tag, backlink, resource and canvas builders over notes' index documents, one note
// at a time and all at once.
#include "core/derived/index_builders.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// The text has to be valid JSON, since the result of parseJson is dereferenced on the spot.
NoteDocumentRef note(const QString &id, const char *json, qint64 updated = 5) {
    return NoteDocumentRef{id, updated, std::make_shared<const Json>(*parseJson(QByteArray(json)))};
}

// Gives one string per entry, in the map's own order and then list order, so a comparison pins the
// order too. Tag a on n1, dynamic with confidence 0.5, reads "a:n1:d:0.5".
QStringList describe(const TagMap &map) {
    QStringList out;
    for (const auto &[tag, list] : map)
        for (const TagIndexEntry &e : list)
            out << tag + ':' + e.noteId + (e.isStatic ? ":s" : ":d") +
                       (e.confidence ? ':' + QString::number(*e.confidence) : QString());
    return out;
}

// Gives source->target|ref id|kind|context|via note, with the target taken from the map key. An
// absent optional prints as "-" and an empty string as nothing, so edge e3 with its empty label
// reads "canvas_edge||n".
QStringList describe(const BacklinkMap &map) {
    QStringList out;
    for (const auto &[target, list] : map)
        for (const BacklinkIndexEntry &e : list)
            out << e.noteId + "->" + target + '|' + e.refId + '|' + e.kind.value_or("-") + '|' +
                       e.context.value_or("-") + '|' + e.viaNoteId.value_or("-");
    return out;
}

// Just a comes out dynamic: its kind is dynamic and confirmed is false. b has no confirmed field
// and counts as static, and c stays static although confirmed is false. The empty id and the bare
// 7 are skipped, the second c is kept as a second entry, and "legacy" is not read because there
// are assignments.
TEST(TagIndexBuilder, AssignmentsWinOverTagIdsAndKindDecidesStatic) {
    TagMap map;
    TagIndexBuilder::updateNoteInIndex(
        map, NoteTagData::from(note("n1", R"({"tags":{"assignments":[
            {"tag_id":"a","kind":"dynamic","confirmed":false,"confidence":0.5},
            {"tag_id":"b","kind":"dynamic"},
            {"tag_id":"c","kind":"static","confirmed":false},
            {"tag_id":""}, 7, {"tag_id":"c"}],
            "tag_ids":["legacy"]}})")));
    // An empty assignments list falls back to tag_ids, where the empty string and the 3 are passed
    // over.
    TagIndexBuilder::updateNoteInIndex(map, NoteTagData::from(note("n2", R"({"tags":{"assignments":[],"tag_ids":["b","",3]}})")));
    EXPECT_EQ(describe(map), (QStringList{"a:n1:d:0.5", "b:n1:s", "b:n2:s", "c:n1:s", "c:n1:s"}));

    // Tags going from {a, b, c} to {b} drop the keys no other note carries.
    TagIndexBuilder::updateNoteInIndex(map, NoteTagData::from(note("n1", R"({"tags":{"tag_ids":["b"]}})")));
    // n1 now stands behind n2 under b: an update takes the note's old entries out and appends the
    // new ones instead of editing in place.
    EXPECT_EQ(describe(map), (QStringList{"b:n2:s", "b:n1:s"}));
    TagIndexBuilder::removeNoteFromIndex(map, "n2");
    TagIndexBuilder::removeNoteFromIndex(map, "n1");
    EXPECT_TRUE(map.isEmpty());
}

TEST(TagIndexBuilder, WrongTypesRaiseAndLeaveTheMapAlone) {
    TagMap map;
    TagIndexBuilder::updateNoteInIndex(map, NoteTagData::from(note("n", R"({"tags":{"tag_ids":["keep"]}})")));
    for (const char *bad : {R"({"tags":{"assignments":{}}})", R"({"tags":{"assignments":[{"tag_id":1}]}})",
                            R"({"tags":{"assignments":[{"tag_id":"x","confirmed":"no"}]}})",
                            R"({"tags":{"tag_ids":"a"}})"}) {
        // Reading and updating both sit inside the macro, so either may throw. The bad document is
        // for the same note n, so its old entry must survive the failure.
        EXPECT_THROW(TagIndexBuilder::updateNoteInIndex(map, NoteTagData::from(note("n", bad))), FormatError) << bad;
        EXPECT_EQ(describe(map), QStringList{"keep:n:s"}) << bad;
    }
}

// The reference with an empty note_id and the one with no target give no entry, while a note's
// link to itself does. Target b comes before a in the expectation, as declared, so the keys are
// not sorted.
TEST(BacklinksBuilder, DeclaredReferencesBecomeEntriesUnderTheirTargets) {
    BacklinkMap map;
    BacklinksBuilder::updateNoteInIndex(map, NoteRefData::from(note("a", R"({"refs":{"declared":{
        "ref_a_0":{"target":{"note_id":"b","block_id":null,"heading":"Goals"},"mode":"reference","kind":"wiki",
                   "source_block":"p1","context":"see B"},
        "ref_a_1":{"target":{"note_id":""},"kind":"wiki"},
        "ref_a_2":{"kind":"wiki"},
        "ref_a_3":{"target":{"note_id":"a","block_id":"x"},"kind":"ref_block"}}}})")));
    EXPECT_EQ(describe(map), (QStringList{"a->b|ref_a_0|wiki|see B|-", "a->a|ref_a_3|ref_block|-|-"}));
    const BacklinkIndexEntry &e = map.find("b")->first();
    EXPECT_EQ(e.targetHeading, QStringLiteral("Goals"));
    EXPECT_EQ(e.sourceBlockId, QStringLiteral("p1"));
    EXPECT_FALSE(e.targetBlockId.has_value());
    EXPECT_EQ(map.find("a")->first().targetBlockId, QStringLiteral("x"));
    // This reference has no target and would otherwise be skipped, but its numeric mode still
    // raises: types are checked even where no entry would result.
    EXPECT_THROW(BacklinksBuilder::buildForNote(NoteRefData::from(note("a", R"({"refs":{"declared":{"r":{"mode":1}}}})"))),
                 FormatError);
    EXPECT_THROW(BacklinksBuilder::buildForNote(NoteRefData::from(note("a", R"({"refs":{"declared":[]}})"))), FormatError);
}

// Two cards for notes x and y and one plain text node. e1 has no label, e2 ends at the text node,
// and e3 uses from_node and to_node in place of from and to and has an empty label.
const char *kCanvasNote = R"({"doc":{"blocks":{"c1":{"type":"canvas","content":{"canvas_data":{
    "nodes":[{"id":"A","type":"note_ref","target_note_id":"x","target_title":"X"},
             {"id":"B","type":"note_ref","target_note_id":"y","target_title":"Y"},
             {"id":"T","type":"text","text":"plain"}],
    "edges":[{"id":"e1","from":"A","to":"B"},{"id":"e2","from":"A","to":"T"},{"id":"e3","from_node":"B","to_node":"A","label":""}]}}}}}})";

TEST(CanvasBacklinks, NoteCardsAndEdgesBetweenThemAreOwnedByTheCanvasNote) {
    BacklinkMap map;
    extractCanvasEdgeBacklinks("n", 9, *note("n", kCanvasNote).document, map);
    // An edge entry has the note of its first card as source and n as via note. e1 takes its
    // context from the two card titles, e3 keeps its empty label, and e2 yields nothing because T
    // is no note card.
    EXPECT_EQ(describe(map), (QStringList{"n->x|canvas_A|canvas_node|X|-", "y->x|canvas_edge_e3|canvas_edge||n",
                                          "n->y|canvas_B|canvas_node|Y|-", "x->y|canvas_edge_e1|canvas_edge|X → Y|n"}));
    // Updating or removing x keeps the edge x → y; removing n takes every canvas entry away.
    BacklinksBuilder::updateNoteInIndex(map, NoteRefData::from(note("x", R"({})")));
    // y is the target of the entries counted next. They come from n's card and from an edge on n's
    // canvas, so removing y leaves both in place.
    BacklinksBuilder::removeNoteFromIndex(map, "y");
    EXPECT_EQ(map.find("y")->size(), 2);
    BacklinksBuilder::removeNoteFromIndex(map, "n");
    EXPECT_TRUE(map.isEmpty());

    // Generated notes and blocks given as a list give no canvas entries.
    const QByteArray generated = QByteArray(kCanvasNote).replace("{\"doc\"", "{\"meta\":{\"graph_generated\":true},\"doc\"");
    EXPECT_TRUE(canvasEdgeBacklinksFor("n", 1, *parseJson(generated)).isEmpty());
    EXPECT_TRUE(canvasEdgeBacklinksFor("n", 1, *parseJson(QByteArray(R"({"doc":{"blocks":[{"type":"canvas","content":{"canvas_data":{"nodes":[{"id":"A","type":"note_ref","target_note_id":"x"}]}}}]}})"))).isEmpty());
    EXPECT_THROW(canvasEdgeBacklinksFor("n", 1, *parseJson(QByteArray(R"({"doc":{"blocks":{"c":{"type":"canvas","content":{"canvas_data":3}}}}})"))), FormatError);
}

// Blocks are read first, then the declared images, then the files, and an id already taken is
// skipped. r goes to i1, so neither i2 nor the file named r adds an entry. pic and zip are in no
// block and so have no block id.
TEST(ResourceIndexBuilder, OneEntryPerResourceFirstBlockWins) {
    const auto n = note("n", R"({"doc":{"blocks":{
        "i1":{"id":"i1","type":"image","attrs":{"resource_id":"r"}},
        "i2":{"id":"i2","type":"image","attrs":{"resource_id":"r"}},
        "i3":{"id":"i3","type":"image","attrs":{}},
        "f1":{"id":"f1","type":"file","attrs":{"resource_id":"doc"}},
        "p":{"id":"p","type":"paragraph","attrs":{"resource_id":"ignored"}}}},
      "resources":{"images":{"r":{},"pic":{}},"files":{"r":{},"zip":{}}}})");
    QStringList got;
    for (const ResourceIndexEntry &e : ResourceIndexBuilder::buildForNote(NoteResourceData::from(n)))
        got << e.resourceId + ':' + e.resourceType + ':' + e.blockId.value_or("-");
    EXPECT_EQ(got, (QStringList{"r:image:i1", "doc:file:f1", "pic:image:-", "zip:file:-"}));
    // Blocks given as an array are read the same way.
    const auto list = note("m", R"({"doc":{"blocks":[{"id":"i","type":"image","attrs":{"resource_id":"q"}}]}})");
    EXPECT_EQ(ResourceIndexBuilder::buildForNote(NoteResourceData::from(list)).size(), 1);
    EXPECT_THROW(ResourceIndexBuilder::buildForNote(
                     NoteResourceData::from(note("m", R"({"doc":{"blocks":[{"type":"image","attrs":[]}]}})"))),
                 FormatError);
}

TEST(FullBuilds, EqualNoteByNoteUpdatesInListOrder) {
    const QList<NoteDocumentRef> notes = {
        note("a", R"({"refs":{"declared":{"ref_a_0":{"target":{"note_id":"b"}}}},"tags":{"tag_ids":["t1","t2"]},
                     "resources":{"files":{"f":{}}}})"),
        note("b", R"({"refs":{"declared":{"ref_b_0":{"target":{"note_id":"a"}},"ref_b_1":{"target":{"note_id":"b"}}}},
                     "tags":{"tag_ids":["t2"]},"resources":{"files":{"f":{}}}})"),
    };
    BacklinkMap links;
    TagMap tags;
    ResourceMap res;
    QList<NoteRefData> refData;
    QList<NoteTagData> tagData;
    QList<NoteResourceData> resData;
    for (const NoteDocumentRef &n : notes) {
        BacklinksBuilder::updateNoteInIndex(links, NoteRefData::from(n));
        TagIndexBuilder::updateNoteInIndex(tags, NoteTagData::from(n));
        ResourceIndexBuilder::updateNoteInIndex(res, NoteResourceData::from(n));
        refData << NoteRefData::from(n);
        tagData << NoteTagData::from(n);
        resData << NoteResourceData::from(n);
    }
    EXPECT_EQ(BacklinksBuilder::buildFull(refData), links);
    EXPECT_EQ(TagIndexBuilder::buildFull(tagData), tags);
    EXPECT_EQ(ResourceIndexBuilder::buildFull(resData), res);
    // Key b comes first because note a, read first, links to it. Note b's link to itself joins
    // that list, although it is declared after the link to a.
    EXPECT_EQ(describe(links), (QStringList{"a->b|ref_a_0|-|-|-", "b->b|ref_b_1|-|-|-", "b->a|ref_b_0|-|-|-"}));
    EXPECT_EQ(describe(tags), (QStringList{"t1:a:s", "t2:a:s", "t2:b:s"}));
    // The same resource id in two notes gives two entries: duplicates are folded within one note
    // and not across notes.
    EXPECT_EQ(res.find("f")->size(), 2);
}

} // namespace
} // namespace zd
