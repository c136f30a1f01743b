// Merging a note changed elsewhere into the open editor: the user's edits, the caret and the
// history after a merge, and every refusal that sends the pane to a full reload.
#include "editor_state_fixture.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Paragraphs are matched across the base, the open editor and the remote version by id, so the
// same id with another text stands for an edit of that block.
DocumentNodePtr p(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

class Reload : public EditorStateFixture {
public:
    // The stored document as another editor would write it.
    Json remote(const NodeList &nodes) {
        // A second editor with its own clock opens the nodes and writes them out, so the payload
        // has the real stored form and the clock of the editor under test does not move. The
        // result is returned by value and outlives that second editor.
        ManualClock otherClock;
        RichDocEditorState other(otherClock);
        other.open().initEditorWithNodes(nodes);
        return other.drafts().assembleIncrementalDraftJson(true)->map();
    }
    // Puts a fresh paragraph in place of the old one, so metadata the block had is not carried
    // over. The change does not pass through typing, hence the explicit noteEdit afterwards.
    void edit(const QString &id, const QString &text) {
        run(std::make_shared<ReplaceNodeRequest>(id, p(id, text)));
        state.input().noteEdit();
    }
    // The result is dereferenced unchecked, so this may be called only where a capture succeeds; a
    // body of 151 blocks, for example, yields none. Called after a local edit it still gives the
    // state before that edit, which the conflict case below depends on.
    ReloadBase base() { return *state.reload().captureReloadBase(nullptr); }
};

// The merge compares three versions by block. Here p0 differs from the base only remotely and p1
// only locally, so each side contributes its own change and neither is lost.
TEST_F(Reload, RemoteAndLocalEditsOfDifferentBlocksMerge) {
    open({"alpha", "beta", "gamma"});
    const ReloadBase b = base();
    edit("p1", "beta, edited here");
    caret("p1", 6);
    // The pointer is kept to check identity later: a rebuilt node with equal text would not
    // satisfy the comparison.
    const DocumentNodePtr local = state.tryGetDocumentOrNull()->getNodeById("p1");
    // The remote p1 still reads "beta" as in the base, so it counts as unchanged there and does
    // not overwrite the local text.
    const auto r = state.reload().applyReloadInPlace(remote({p("p0", "alpha, edited elsewhere"), p("p1", "beta"), p("p2", "gamma")}), b);
    ASSERT_TRUE(r);
    // Only p0 was taken from the remote side, hence replaced=1. The generation is compared with
    // the edit counter as it stands after the merge.
    EXPECT_EQ(r->toString(), QStringLiteral("ReloadInPlaceResult(userEditsKept=true, replaced=1, inserted=0, deleted=0, gen=%1)")
                                 .arg(state.drafts().editCounter()));
    EXPECT_EQ(bodyTexts(), (QStringList{"alpha, edited elsewhere", "beta, edited here", "gamma"}));
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeById("p1"), local); // the local node object stays
    EXPECT_EQ(state.composer()->selection()->extent(), DocumentPosition("p1", TextNodePosition(6)));
    // One "init" entry, undo shown unavailable, and the merged document is dirty for the next save.
    EXPECT_EQ(state.history().undoStack().size(), 1u);
    EXPECT_FALSE(state.history().historyState().canUndo);
    EXPECT_TRUE(state.drafts().mdDirty());
    // Moving the clock on gives the draft of the merged document time to be emitted; it must hold
    // the changes of both sides.
    clock.advance(500);
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("alpha, edited elsewhere")));
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("beta, edited here")));
    // The next reload merges against the merged document.
    ASSERT_TRUE(state.reload().reloadBodySnapshot());
    // The snapshot must follow the merged document, or the next reload would compare with an
    // outdated base and take merged text for a new edit.
    EXPECT_EQ(state.reload().reloadBodySnapshot()->ids, (QStringList{"p0", "p1", "p2"}));
}

TEST_F(Reload, DeletionsAndInsertions) {
    struct Case {
        const char *name;
        // Runs after the base was captured and before the merge, so whatever it does counts as the
        // user's own change.
        std::function<void(Reload &)> local;
        NodeList remote;
        QStringList expect;
        bool userEditsKept;
        // These count what the merge applied from the remote side. Blocks that the user inserted
        // or deleted, and remote deletions that were held back, are not in them.
        int replaced, inserted, deleted;
    };
    // An unchanged side gives way to the changed one. When a deletion meets an edit, the edit wins
    // in both directions: "b local" survives the remote deletion, and "b remote" returns after the
    // local one, counted as an insertion with userEditsKept false. A block inserted here keeps its
    // place, so "m" stays between p0 and p1 while p0 is replaced.
    const std::vector<Case> cases{
        {"remote deletion of an untouched block", [](Reload &) {}, {p("p0", "a"), p("p2", "c")}, {"a", "c"}, false, 0, 0, 1},
        {"remote deletion of a block edited here keeps it after its predecessor",
         [](Reload &f) { f.edit("p1", "b local"); }, {p("p0", "a"), p("p2", "c")}, {"a", "b local", "c"}, true, 0, 0, 0},
        {"local deletion of a block unchanged remotely stands",
         [](Reload &f) { f.run(std::make_shared<DeleteNodeRequest>("p1")); }, {p("p0", "a"), p("p1", "b"), p("p2", "c")}, {"a", "c"}, true, 0, 0, 0},
        {"local deletion of a block changed remotely brings it back",
         [](Reload &f) { f.run(std::make_shared<DeleteNodeRequest>("p1")); }, {p("p0", "a"), p("p1", "b remote"), p("p2", "c")},
         {"a", "b remote", "c"}, false, 0, 1, 0},
        {"remote insertion", [](Reload &) {}, {p("p0", "a"), p("new", "n"), p("p1", "b"), p("p2", "c")}, {"a", "n", "b", "c"}, false, 0, 1, 0},
        {"local insertion survives", [](Reload &f) { f.run(std::make_shared<InsertNodeAtIndexRequest>(1, p("mine", "m"))); },
         {p("p0", "a remote"), p("p1", "b"), p("p2", "c")}, {"a remote", "m", "b", "c"}, true, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open({"a", "b", "c"});
        // Captured before the local step, so that the step shows up as a difference from the base.
        const ReloadBase b = base();
        c.local(*this);
        const auto r = state.reload().applyReloadInPlace(remote(c.remote), b);
        ASSERT_TRUE(r);
        EXPECT_EQ(bodyTexts(), c.expect);
        EXPECT_EQ(r->userEditsKept, c.userEditsKept);
        EXPECT_EQ(r->replaced, c.replaced);
        EXPECT_EQ(r->inserted, c.inserted);
        EXPECT_EQ(r->deleted, c.deleted);
    }
}

// A refusal must come before any change is applied: the texts, the history size and the snapshot
// ids are compared with their values from just before the attempt.
TEST_F(Reload, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        const char *name;
        QStringList open;
        std::function<void(Reload &)> local;
        std::function<NodeList()> remote;
        // Built after the local step has run. Cases that use the ordinary base still get the state
        // from before that step, while the code block case takes a snapshot of the body as it is
        // now.
        std::function<ReloadBase(Reload &)> base;
    };
    auto ordinaryBase = [](Reload &f) { return f.base(); };
    const std::vector<Case> cases{
        {"the same block edited on both sides", {"a", "b"}, [](Reload &f) { f.edit("p0", "a local"); },
         [] { return NodeList{p("p0", "a remote"), p("p1", "b")}; }, ordinaryBase},
        {"a remote edit of a block kind", {"a", "b"}, [](Reload &f) {
             // The block becomes code first and the base is taken afterwards, so the local side
             // counts as unchanged. What remains is a remote edit of a code block, which is
             // refused although the same edit of a plain paragraph would merge.
             f.run(std::make_shared<ReplaceNodeRequest>("p1", p("p1", "x = 1", {{"qxBlockType", "code_block"}})));
             f.state.reload().truncateHistoryAfterReload();
         },
         [] { return NodeList{p("p0", "a"), p("p1", "x = 2", {{"qxBlockType", "code_block"}})}; },
         [](Reload &f) { return *f.state.reload().snapshotBodyForReload(); }},
        {"two blocks swapped remotely", {"a", "b", "c"}, [](Reload &) {}, [] { return NodeList{p("p1", "b"), p("p0", "a"), p("p2", "c")}; },
         ordinaryBase},
        {"a base sharing no id", {"a", "b"}, [](Reload &) {}, [] { return NodeList{p("p0", "a x"), p("p1", "b")}; },
         [](Reload &) {
             // The base knows a single foreign id, so none of the open blocks can be compared with
             // an earlier version.
             ReloadBase b;
             b.add("elsewhere", "{}");
             return b;
         }},
        {"151 blocks remotely", {"a"}, [](Reload &) {}, [] {
             // One block above the accepted 150. The first keeps the id "p0", so the versions do
             // share a block and the size is what sets this case apart.
             NodeList many;
             for (int i = 0; i < 151; ++i)
                 many.push_back(p(i == 0 ? QStringLiteral("p0") : QStringLiteral("r%1").arg(i), "x"));
             return many;
         },
         ordinaryBase},
        {"a composition open in a replaced block", {"a", "b"}, [](Reload &f) {
             // The composing region covers the first character of p0, the very block the remote
             // version wants to replace; replacing it would pull the text away from under the
             // input method.
             f.state.composer()->setComposingRegion(DocumentRange(DocumentPosition("p0", TextNodePosition(0)), DocumentPosition("p0", TextNodePosition(1))));
         },
         [] { return NodeList{p("p0", "a remote"), p("p1", "b")}; }, ordinaryBase},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.open);
        c.local(*this);
        // The order matters: the local step has to run before the base is built, and the
        // comparison values below are taken after both.
        const ReloadBase b = c.base(*this);
        const QStringList before = bodyTexts();
        const size_t history = state.history().undoStack().size();
        const auto snapshot = state.reload().reloadBodySnapshot();
        EXPECT_FALSE(state.reload().applyReloadInPlace(remote(c.remote()), b).has_value());
        EXPECT_EQ(bodyTexts(), before);
        EXPECT_EQ(state.history().undoStack().size(), history);
        EXPECT_EQ(state.reload().reloadBodySnapshot()->ids, snapshot->ids);
        // Ends the composition that one of the cases opened, so it does not reach into the next
        // case.
        state.composer()->setComposingRegion(std::nullopt);
    }
}

// The check looks at a single node and its metadata, so it needs no editor and no fixture.
TEST(ReloadGuard, SpatialOrInkOverlayNodes) {
    struct Case {
        const char *name;
        QVariantMap meta;
        bool expected;
    };
    // The presence of a key decides, not its content: an empty object or array is enough. Under
    // qxSpatial a record, a map or a tombstone counts but plain text does not. In the raw
    // attributes both keys count, in the raw block extras just the ink overlay.
    const std::vector<Case> cases{
        {"plain paragraph", {}, false},
        {"spatial record", {{"qxSpatial", jsonVariant(Json{{"x", 10}, {"y", 20}})}}, true},
        {"spatial map", {{"qxSpatial", QVariantMap{{"x", 1}}}}, true},
        {"spatial tombstone", {{"qxSpatial", spatialTombstone()}}, true},
        {"spatial text", {{"qxSpatial", QStringLiteral("x")}}, false},
        {"raw attrs with spatial", {{"_rawAttrs", jsonVariant(Json{{"spatial", Json::object()}})}}, true},
        {"raw attrs with ink overlay", {{"_rawAttrs", jsonVariant(Json{{"ink_overlay", Json::object()}})}}, true},
        {"raw attrs with something else", {{"_rawAttrs", jsonVariant(Json{{"align", "left"}})}}, false},
        {"raw extras with ink overlay", {{"_rawBlockExtras", jsonVariant(Json{{"ink_overlay", Json::array()}})}}, true},
        {"raw extras with spatial", {{"_rawBlockExtras", jsonVariant(Json{{"spatial", Json::object()}})}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReloadInPlace::hasSpatialOrInkOverlay(p("n", "t", c.meta)), c.expected) << c.name;
}

TEST_F(Reload, RefusedWhileABlockHoldsInkOverlay) {
    open({"a", "b"});
    // The overlay sits in p1 while the remote text edit is in p0: one such block in the open
    // document is enough to decline the merge as a whole.
    run(std::make_shared<ReplaceNodeRequest>(
        "p1", p("p1", "b", {{"_rawBlockExtras", jsonVariant(Json{{"ink_overlay", Json{{"strokes", Json::array()}}}})}})));
    state.reload().truncateHistoryAfterReload();
    // Taken with the overlay already in place, so the overlay itself is not a local change against
    // the base.
    const ReloadBase b = *state.reload().snapshotBodyForReload();
    const QStringList before = bodyTexts();
    EXPECT_FALSE(state.reload().applyReloadInPlace(remote({p("p0", "a remote"), p("p1", "b")}), b).has_value());
    EXPECT_EQ(bodyTexts(), before);
}

// The limit is inclusive and holds for both sides: 150 blocks merge, and one more in the open
// document stops both the capture and the merge. The refusal table above covers 151 blocks on the
// remote side.
TEST_F(Reload, LimitsOfOneHundredFifty) {
    QStringList texts;
    for (int i = 0; i < 150; ++i)
        texts << QStringLiteral("line %1").arg(i);
    open(texts);
    NodeList same;
    for (int i = 0; i < 150; ++i)
        same.push_back(p(QStringLiteral("p%1").arg(i), i == 3 ? QStringLiteral("changed") : texts[i]));
    EXPECT_TRUE(state.reload().applyReloadInPlace(remote(same), base()).has_value());
    EXPECT_EQ(textOf("p3"), QStringLiteral("changed"));
    // Brings the open document to 151 blocks while the remote version stays at 150.
    run(std::make_shared<InsertNodeAtIndexRequest>(0, p("extra", "x")));
    EXPECT_FALSE(state.reload().captureReloadBase(nullptr).has_value());
    // An empty base is passed because the capture above no longer yields one for a document of
    // this size.
    EXPECT_FALSE(state.reload().applyReloadInPlace(remote(same), ReloadBase()).has_value());
}

TEST_F(Reload, CaretClampedAndListenersToldWhenItsBlockIsReplaced) {
    open({"a paragraph that is clearly longer than forty characters", "b"});
    const ReloadBase b = base();
    // Offset 40 exists in the long text but not in the replacement "ten chars!", so the caret must
    // end at 10, its length.
    caret("p0", 40);
    EXPECT_TRUE(state.reload().applyReloadInPlace(remote({p("p0", "ten chars!"), p("p1", "b")}), b));
    EXPECT_EQ(state.composer()->selection()->extent(), DocumentPosition("p0", TextNodePosition(10)));

    open({"first", "second"});
    const ReloadBase b2 = base();
    // Offset 2 is valid in both the old and the new text, so the selection keeps its value.
    // Listeners must still be told, because the node under the caret has been replaced.
    caret("p0", 2);
    int told = 0;
    // Added after the caret was placed, so that move is not counted and the merge alone has to
    // account for the single notification.
    state.composer()->selectionNotifier().addListener([&] { ++told; });
    EXPECT_TRUE(state.reload().applyReloadInPlace(remote({p("p0", "fiRST"), p("p1", "second")}), b2));
    EXPECT_EQ(state.composer()->selection()->extent(), DocumentPosition("p0", TextNodePosition(2)));
    EXPECT_EQ(told, 1);
}

TEST_F(Reload, NothingChangedStillResetsTheHistory) {
    open({"a", "b"});
    edit("p0", "a2");
    // Adds an entry so that the history holds something to reset; otherwise the check for a single
    // entry would prove little.
    state.history().pushHistorySnapshot("formatting");
    // The snapshot already contains "a2", and so does the remote version, so all three versions
    // agree and the merge finds nothing to apply.
    const ReloadBase b = *state.reload().snapshotBodyForReload();
    emitted.clear();
    const int nodesBefore = state.tryGetDocumentOrNull()->nodeCount();
    const auto r = state.reload().applyReloadInPlace(remote({p("p0", "a2"), p("p1", "b")}), b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replaced + r->inserted + r->deleted, 0);
    EXPECT_EQ(state.tryGetDocumentOrNull()->nodeCount(), nodesBefore);
    EXPECT_EQ(state.history().undoStack().size(), 1u);
    EXPECT_FALSE(state.history().historyState().canUndo);
}

TEST_F(Reload, TrailingCaretParagraphStaysLast) {
    auto table = std::make_shared<ImageNode>("img", "att://a.png");
    // The document ends with an image, in which no text can be typed, so the opening appends an
    // empty paragraph behind it. That is why three ids are expected from two nodes.
    state.open().initEditorWithNodes({p("p0", "a"), table});
    clock.advance(0);
    const QStringList ids = bodyIds();
    ASSERT_EQ(ids.size(), 3); // the caret paragraph after the image
    const ReloadBase b = base();
    const Json payload = remote({p("p0", "a remote"), std::make_shared<ImageNode>("img", "att://a.png")});
    // The other side wrote its own caret paragraph; drop it so the reload lacks one.
    Json trimmed = payload;
    // A reference into the copied payload, so the assignment after the loop changes trimmed
    // itself. Just the list of ids is filtered, and it is replaced once the loop has finished
    // reading it.
    Json &root = trimmed["doc"]["root"];
    Json kept = Json::array();
    for (const Json &id : root)
        if (id == "p0" || id == "img")
            kept.push_back(id);
    root = kept;
    const auto r = state.reload().applyReloadInPlace(trimmed, b);
    ASSERT_TRUE(r);
    // By the ordinary rules a block that is missing remotely and untouched here would be deleted.
    // The trailing caret paragraph is exempt and keeps both its id and its last place.
    EXPECT_EQ(bodyIds(), ids);
    EXPECT_EQ(textOf("p0"), QStringLiteral("a remote"));
}

// Two rules meet here: the open editor keeps what the user typed over a change made elsewhere
// (merge), while the stored side wins where both changed the same block (the merge declines
// and the pane reloads the stored version in full, restoring the caret from the anchor).
TEST_F(Reload, WhereTheEditorAndTheStoreMeet) {
    open({"shared", "mine", "theirs"});
    // Taken before the typing, so p1 differs from it locally and p2 remotely, and the two changes
    // do not meet.
    const ReloadBase b = base();
    edit("p1", "mine, typed");
    caret("p1", 11);
    auto merged = state.reload().applyReloadInPlace(remote({p("p0", "shared"), p("p1", "mine"), p("p2", "theirs, synced")}), b);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->userEditsKept);
    EXPECT_EQ(bodyTexts(), (QStringList{"shared", "mine, typed", "theirs, synced"}));

    // Now the same block on both sides: declined, the editor untouched until the pane reloads.
    const ReloadBase b2 = *state.reload().reloadBodySnapshot();
    edit("p0", "shared, typed");
    caret("p0", 13);
    // The anchor has to be taken before the reload, while the old document still exists. It holds
    // the selection and, as a fallback, the index of its block in the body.
    const auto anchor = state.reload().captureReloadAnchor();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->bodyIndex, 0);
    const Json stored = remote({p("p0", "shared, synced"), p("p1", "mine, typed"), p("p2", "theirs, synced")});
    EXPECT_FALSE(state.reload().applyReloadInPlace(stored, b2));
    EXPECT_EQ(textOf("p0"), QStringLiteral("shared, typed"));
    // The pane's full reload: the stored version is built and the caret comes back clamped.
    const auto nodes = state.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(stored, false);
    ASSERT_TRUE(nodes);
    state.open().initEditorWithNodes(*nodes);
    clock.advance(0);
    // Resolved against the newly built document, where p0 has the same id. Offset 13 was the end
    // of "shared, typed" and fits into the 14 characters of "shared, synced", so it is kept as it
    // is.
    const auto sel = resolveReloadSelection(*state.tryGetDocumentOrNull(), anchor->bodyIndex, anchor->selection);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->extent(), DocumentPosition("p0", TextNodePosition(13)));
    EXPECT_EQ(textOf("p0"), QStringLiteral("shared, synced"));
}

TEST(ReloadSelection, ClampAndFallback) {
    // The header is left out when body nodes are counted, so index 0 is "a", 1 is the image and 2
    // is "b".
    MutableDocument d({std::make_shared<ParagraphNode>("__qx_virtual_header__", AttributedText("h")),
                       std::make_shared<ParagraphNode>("a", AttributedText("abc")), std::make_shared<ImageNode>("img", "u"),
                       std::make_shared<ParagraphNode>("b", AttributedText("xy"))});
    struct Case {
        const char *name;
        DocumentPosition in;
        std::optional<DocumentPosition> out;
    };
    // Text offsets are limited to the range from 0 to the length, so in "abc" 9 becomes 3 and -4
    // becomes 0. A position of the wrong kind for its node falls back to the start of that node,
    // and a missing node gives no position.
    const std::vector<Case> cases{
        {"inside", DocumentPosition("a", TextNodePosition(2)), DocumentPosition("a", TextNodePosition(2))},
        {"past the end", DocumentPosition("a", TextNodePosition(9)), DocumentPosition("a", TextNodePosition(3))},
        {"before the start", DocumentPosition("a", TextNodePosition(-4)), DocumentPosition("a", TextNodePosition(0))},
        {"edge in a text node", DocumentPosition("a", UpstreamDownstreamNodePosition::downstream()), DocumentPosition("a", TextNodePosition(0))},
        {"text offset in a block", DocumentPosition("img", TextNodePosition(3)), DocumentPosition("img", UpstreamDownstreamNodePosition::upstream())},
        {"gone", DocumentPosition("zz", TextNodePosition(0)), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clampPosition(d, c.in), c.out);
    }
    // No selection: the body node at the index (clamped), without the virtual header.
    EXPECT_EQ(resolveReloadSelection(d, 0, std::nullopt)->extent(), DocumentPosition("a", TextNodePosition(0)));
    // Index 9 is past the last body node and is limited to 2, which is "b".
    EXPECT_EQ(resolveReloadSelection(d, 9, std::nullopt)->extent(), DocumentPosition("b", TextNodePosition(0)));
    // A negative index is not raised to 0 but gives no selection.
    EXPECT_FALSE(resolveReloadSelection(d, -1, std::nullopt));
    // A selection whose node is gone falls back to the index.
    EXPECT_EQ(resolveReloadSelection(d, 1, DocumentSelection::collapsed(DocumentPosition("zz", TextNodePosition(1))))->extent(),
              DocumentPosition("img", UpstreamDownstreamNodePosition::upstream()));
}

} // namespace

// The reload snapshot holds each block's record as its dumped text, and as the record read
// back from a stored draft of the same document is dumped: on blocks of every kind and on
// text that needs escaping, a merge compares equal texts for unchanged blocks.
TEST_F(Reload, SnapshotRecordsAreTheDumpedRecords) {
    using zd::test::para;
    using zd::test::styledText;
    const auto bold = named(QStringLiteral("bold")), italics = named(QStringLiteral("italics"));
    // Quotes, an ampersand and a backslash in the target make the record depend on correct
    // escaping inside attributes, not just in the text.
    const auto url = folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://x.test/a?b=\"c\"&d=\\e"));
    const auto wiki = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Some \"Note\""));
    const auto mark = folivane::makeAttribution<HighlightAttribution>(QStringLiteral("#ffeb3b"));
    QString many;
    std::vector<AttributionSpan> manySpans;
    // Builds 300 words with one span on each, alternating between links at even and wiki links at
    // odd numbers. A span stops before the trailing space: "w0 " at 0 brings the size to 3, so its
    // span is 0-1, and "w1 " at 3 gets 3-4.
    for (int i = 0; i < 300; ++i) {
        const int at = int(many.size());
        many += QStringLiteral("w%1 ").arg(i);
        // Both branches are converted to the base pointer because the conditional operator needs
        // one common type.
        const AttributionPtr a = i % 2 ? AttributionPtr(folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("w%1").arg(i)))
                                       : AttributionPtr(folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://e.test/%1").arg(i)));
        manySpans.push_back({a, at, int(many.size()) - 2});
    }
    // The nodes cover empty text, a lone zero-width space, overlapping spans, control characters,
    // lists, tasks, tables and raw attributes. Offsets count UTF-16 units: the emoji in "u" takes
    // two, so bold on 1-2 covers exactly that character.
    const NodeList nodes{
        para("e", AttributedText()),
        para("z", AttributedText(QString(QChar(0x200B)))),
        para("o", styledText(QStringLiteral("one two three"), {{bold, 0, 6}, {italics, 4, 12}, {bold, 12, 12}})),
        para("l", styledText(QStringLiteral("see the link and [[note]] here"), {{url, 4, 11}, {wiki, 17, 24}, {mark, 0, 2}})),
        para("u", styledText(QStringLiteral("a\U0001F600b\u4E2D tab\t\"q\" back\\slash \x01 nl\nx"), {{bold, 1, 2}, {italics, 5, 9}})),
        para("h", styledText(QStringLiteral("# title **b**"), {{named(QStringLiteral("header_prefix")), 0, 1}, {bold, 8, 12}})),
        para("s", styledText(QStringLiteral("a\u2062b\u2062c"), {{bold, 0, 4}})),
        para("m", AttributedText(QStringLiteral("many"))),
        std::make_shared<ListItemNode>(QStringLiteral("i"), ListItemType::ordered, styledText(QStringLiteral("first"), {{bold, 0, 4}}),
                                       QVariantMap{}, 1),
        std::make_shared<TaskNode>(QStringLiteral("k"), AttributedText(QStringLiteral("task")), true),
        std::make_shared<TableNode>(QStringLiteral("t"), std::vector<TableNode::Row>{{styledText(QStringLiteral("a"), {{bold, 0, 0}}),
                                                                                      AttributedText(QStringLiteral("b\""))}}),
        para("x", AttributedText(QStringLiteral("raw")), {{"_rawAttrs", jsonVariant(Json{{"extra", "\u00E9"}})}}),
        para("w", AttributedText(many, manySpans)),
    };
    state.onDraftPayloadChanged = [this](const DraftPayload &d) { emitted.push_back(d.text); };
    state.open().initEditorWithNodes(nodes);
    clock.advance(0);
    const auto snapshot = state.reload().snapshotBodyForReload();
    ASSERT_TRUE(snapshot);
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    ASSERT_EQ(snapshot->ids.size(), qsizetype(body.size()));
    for (const auto &n : body) {
        // Each block is serialized again as an independent reference for the text held in the
        // snapshot.
        const auto record = state.blockWriter().serializeNodeToBlock(n);
        ASSERT_TRUE(record) << n->id().toStdString();
        // The arguments give compact output, leave non-ASCII characters unescaped and replace
        // invalid UTF-8 instead of throwing. The texts are compared as strings, so a difference in
        // these settings alone would make an unchanged block look edited.
        EXPECT_EQ(snapshot->json.value(n->id()).toStdString(), record->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace))
            << n->id().toStdString();
    }
    // One entry per span is expected, 150 of each kind, which shows that no span was dropped or
    // joined with its neighbour.
    EXPECT_EQ(snapshot->json.value(QStringLiteral("w")).count(QStringLiteral("\"kind\":\"wiki\"")) +
                  snapshot->json.value(QStringLiteral("w")).count(QStringLiteral("\"kind\":\"link\"")),
              300);
    const auto stored = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(stored);
    const Json map = stored->map();
    // Given a stored map, the base is read from that map and not from the open editor. The map is
    // a named local, so its address stays valid during the call.
    const auto fromStore = state.reload().captureReloadBase(&map);
    ASSERT_TRUE(fromStore);
    EXPECT_EQ(fromStore->ids, snapshot->ids);
    // This equality lets a base read from the store be compared with the live document: a mere
    // difference in formatting would otherwise count as an edit.
    for (const QString &id : snapshot->ids)
        EXPECT_EQ(fromStore->json.value(id).toStdString(), snapshot->json.value(id).toStdString()) << id.toStdString();
}
