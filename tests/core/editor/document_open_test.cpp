// Opening a note: payload or Markdown, immediate or in the background, and the warm-up; the
// edit request handlers installed at open.
#include "codec_test_support.h"
#include "core/editor/edit_request_handlers.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace folivane;

using zd::test::Z;

namespace {

Json payloadOfParagraphs(int n) {
    Json root = Json::array(), blocks = Json::object();
    for (int i = 0; i < n; ++i) {
        const std::string id = "p" + std::to_string(i);
        root.push_back(id);
        blocks[id] = Json{{"id", id}, {"type", "paragraph"}, {"content", Json{{"text", "line " + std::to_string(i)}, {"spans", Json::array()}}}};
    }
    return Json{{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"updated_at", 1},
                {"doc", Json{{"root", root}, {"blocks", blocks}}}};
}

TEST(DocumentOpen, SmallPayloadOpensAtOnceAndWarmsUpInSlices) {
    // Delayed work runs when the test advances this clock, so checks can be placed exactly between
    // two steps of an open.
    ManualClock clock;
    RichDocEditorState state(clock);
    DocumentOpen::OpenInput in;
    // 200 blocks is the highest count that opens at once. The test with 201 blocks further down
    // takes the delayed path, so the two together pin the limit.
    in.draftMap = std::make_shared<const Json>(payloadOfParagraphs(200));
    state.open().startUp(in);
    EXPECT_FALSE(state.open().isOpening());
    ASSERT_TRUE(state.tryGetDocumentOrNull());
    EXPECT_EQ(state.tryGetDocumentOrNull()->nodeCount(), 200);
    clock.advance(0); // post-load after the first frame
    // The payload that was opened becomes the last draft text unchanged.
    EXPECT_EQ(state.drafts().lastDraftText().toStdString(), in.draftMap->dump());
    ASSERT_TRUE(state.open().warmupJob());
    EXPECT_FALSE(state.drafts().mdDirty());
    // The job works in slices, and each round gives it 4 ms more. The bound of 1000 rounds ends
    // the loop if the job never finishes, and the check after it then fails.
    for (int i = 0; i < 1000 && state.open().warmupJob(); ++i)
        clock.advance(4);
    EXPECT_FALSE(state.open().warmupJob());
    EXPECT_EQ(state.drafts().blockCacheSize(), 200);
    EXPECT_EQ(state.markdownWriter().lastExported(), state.markdownWriter().exportMarkdown());
    // The warm cache serves the first assembly without serialising again.
    auto p = state.drafts().assembleIncrementalDraftJson(false);
    ASSERT_TRUE(p);
    // Just the doc part is compared, because the envelope around it carries an updated_at that a
    // new assembly need not keep.
    EXPECT_EQ(p->map()["doc"], (*in.draftMap)["doc"]);
}

TEST(DocumentOpen, TheTimersOfAClosedStateNeverReachTheNextOne) {
    // A note closed right after opening, the next one's state made where the first one was
    // (as an allocator may): the first one's pending open work must not act on the second.
    ManualClock clock;
    // Placement new into one buffer gives both states the same address, so a timer still holding a
    // pointer to the first would hit the second. The buffer needs the type's alignment, and both
    // destructors have to be called by hand. The clock is declared earlier and outlives both
    // states.
    alignas(RichDocEditorState) unsigned char storage[sizeof(RichDocEditorState)];
    auto *first = new (storage) RichDocEditorState(clock);
    DocumentOpen::OpenInput forced;
    forced.markdown = QStringLiteral("first note");
    forced.forceInitialDraftEmit = true;
    first->open().startUp(forced);
    // Without pending work at this point the rest of the test would prove nothing.
    ASSERT_GT(clock.pendingTimers(), 0);
    first->~RichDocEditorState();

    auto *second = new (storage) RichDocEditorState(clock);
    int drafts = 0;
    second->onDraftPayloadChanged = [&](const DraftPayload &) { ++drafts; };
    DocumentOpen::OpenInput plain;
    plain.markdown = QStringLiteral("second note");
    second->open().startUp(plain);
    clock.advance(100);
    // The second note asked for no initial draft; only the first one's timer would send one.
    EXPECT_EQ(drafts, 0);
    EXPECT_EQ(second->markdownWriter().exportMarkdown().trimmed(), QStringLiteral("second note"));
    second->~RichDocEditorState();
    // The buffer now holds no live state, so this step checks that the second one left no timer
    // that still uses it.
    clock.advance(100);
}

TEST(DocumentOpen, LargePayloadShowsTheLoadingParagraphFirst) {
    ManualClock clock;
    RichDocEditorState state(clock);
    DocumentOpen::OpenInput in;
    // One block more than the count that opens at once.
    in.draftMap = std::make_shared<const Json>(payloadOfParagraphs(201));
    in.markdown = QStringLiteral("fallback");
    state.open().startUp(in);
    EXPECT_TRUE(state.open().isOpening());
    ASSERT_EQ(state.tryGetDocumentOrNull()->nodeCount(), 1);
    EXPECT_EQ(nodeAs<ParagraphNode>(state.tryGetDocumentOrNull()->first())->text().text(),
              QStringLiteral("Loading document (201 blocks)..."));
    // While the load is pending no draft can be assembled and the export returns the Markdown
    // passed in. The loading paragraph therefore reaches neither output.
    EXPECT_FALSE(state.drafts().assembleIncrementalDraftJson(true).has_value());
    EXPECT_EQ(state.markdownWriter().exportMarkdown(), QStringLiteral("fallback"));
    // The load is due 50 ms after the start: it is still pending at 49 and done one step later.
    clock.advance(49);
    EXPECT_TRUE(state.open().isOpening());
    clock.advance(1);
    EXPECT_FALSE(state.open().isOpening());
    EXPECT_EQ(state.tryGetDocumentOrNull()->nodeCount(), 201);
}

TEST(DocumentOpen, UnreadablePayloadFallsBackToMarkdown) {
    ManualClock clock;
    RichDocEditorState state(clock);
    DocumentOpen::OpenInput in;
    // The text starts like a draft but breaks off inside a key, so it does not parse as JSON.
    in.draftText = QStringLiteral("{\"format\":\"qxnote.draft\",\"doc\":{\"ro");
    in.markdown = QStringLiteral("# Title\n\n- item");
    state.open().startUp(in);
    // Two Markdown blocks give three nodes, the last being a paragraph with just the zero-width
    // space. The heading is a paragraph whose h1_body span has an inclusive end: the five letters
    // of "Title" are 0-4.
    EXPECT_EQ(zd::test::dumpNodeShapes(state.bodyNodes().getCurrentBodyNodes()).toStdString(),
              "paragraph \"Title\" {h1_body 0-4} | blockType=\"paragraph\" qxHeadingLevel=1\n"
              "list.unordered indent=0 \"item\" | blockType=\"listItem\"\n"
              "paragraph \"\\u200B\" | blockType=\"paragraph\"");
    clock.advance(0);
    EXPECT_EQ(state.markdownWriter().lastExported().toStdString(), "# Title\n- item\n\u200B\n");
    // The stored draft is in the block format from here on, although the input could not be read
    // as one.
    EXPECT_TRUE(isBlocksV1SubDraft(state.drafts().lastDraftText()));
}

TEST(DocumentOpen, MarkdownWithLostRulesWins) {
    ManualClock clock;
    RichDocEditorState state(clock);
    Json payload = payloadOfParagraphs(2);
    // The two block paragraphs contain no rule, while the raw Markdown stored beside them does. An
    // hr_line in the body can therefore come only from the Markdown, which shows that it was
    // preferred to the blocks.
    payload["doc"]["root"].push_back("_raw_md");
    payload["doc"]["blocks"]["_raw_md"] = Json{{"id", "_raw_md"}, {"type", "raw"}, {"content", Json{{"raw_kind", "markdown"}, {"raw", "a\n\n---\n\nb"}}}};
    DocumentOpen::OpenInput in;
    in.draftMap = std::make_shared<const Json>(payload);
    state.open().startUp(in);
    const QString dump = zd::test::dumpNodeShapes(state.bodyNodes().getCurrentBodyNodes());
    EXPECT_TRUE(dump.contains(QStringLiteral("hr_line"))) << dump.toStdString();
}

TEST(DocumentOpen, PayloadInspection) {
    // Text that is not JSON must give false or an empty result from all three checks, not an
    // exception.
    EXPECT_FALSE(isBlocksV1SubDraft(QStringLiteral("not json")));
    EXPECT_FALSE(DocumentOpen::hasStructuredBlocksInDraft(QStringLiteral("not json")));
    EXPECT_FALSE(DocumentOpen::extractMarkdownFromDraftJson(QStringLiteral("not json")).has_value());
    ManualClock clock;
    RichDocEditorState state(clock);
    const QString mdOnly = state.drafts().wrapMarkdownAsDraftJson(QStringLiteral("# x"));
    EXPECT_TRUE(isBlocksV1SubDraft(mdOnly));
    // The wrapped form counts as a block draft but not as one with structured blocks, since its
    // single block is raw Markdown. An open relies on this difference to choose its source.
    EXPECT_FALSE(DocumentOpen::hasStructuredBlocksInDraft(mdOnly));
    EXPECT_EQ(DocumentOpen::extractMarkdownFromDraftJson(mdOnly), QStringLiteral("# x"));
    EXPECT_TRUE(DocumentOpen::hasStructuredBlocksInDraft(QString::fromStdString(payloadOfParagraphs(1).dump())));
    // The whole string is compared, so key order and the updated_at value are part of the expected
    // format.
    EXPECT_EQ(mdOnly.toStdString(),
              R"({"format":"qxnote.draft","schema_version":1,"payload_kind":"blocks_v1_sub","updated_at":1700000000000,"doc":{"root":["b0"],"blocks":{"b0":{"id":"b0","type":"raw","content":{"raw_kind":"markdown","raw":"# x"}}}}})");
}

TEST(EditorWiring, EditsThroughTheEditorMarkTheDraftDirty) {
    ManualClock clock;
    RichDocEditorState state(clock);
    std::vector<QString> emitted;
    state.onDraftPayloadChanged = [&](const DraftPayload &p) { emitted.push_back(p.text); };
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("hello world"))});
    // The first frame's step has to run before the edit, because it clears a dirty mark that was
    // set earlier.
    clock.advance(0);
    ASSERT_TRUE(state.editor());
    // Read after the first frame, so that the difference below counts this one edit.
    const qint64 before = state.drafts().editCounter();
    state.textNodes().applyInlineAttributions(state.tryGetDocumentOrNull()->getNodeById("p"), 0, 5, {named("bold")});
    EXPECT_EQ(state.drafts().editCounter(), before + 1);
    EXPECT_TRUE(state.drafts().mdDirty());
    // The draft is sent after a delay, and 120 ms is enough for it. One edit must give exactly one
    // emission.
    clock.advance(120);
    ASSERT_EQ(emitted.size(), 1u);
    // The call takes an exclusive end and the payload stores an inclusive one: the range 0 to 5 is
    // saved as start 0, end 4.
    EXPECT_TRUE(emitted[0].contains(QStringLiteral("{\"kind\":\"bold\",\"start\":0,\"end\":4}")));
    // Restyling a range replaces the inline styles there; outside parts of a highlight stay.
    state.textNodes().applyInlineAttributions(state.tryGetDocumentOrNull()->getNodeById("p"), 0, 11,
                                  {folivane::makeAttribution<HighlightAttribution>("#FFEB3B")});
    state.textNodes().applyInlineAttributions(state.tryGetDocumentOrNull()->getNodeById("p"), 3, 5, {named("italics")});
    auto p = nodeAs<ParagraphNode>(state.tryGetDocumentOrNull()->getNodeById("p"));
    // The bold from the first edit is gone because the highlight was applied over the full range 0
    // to 11. The italics on 3 to 5 then cut that highlight into 0-2 and 5-10.
    EXPECT_EQ(zd::test::dumpText(p->text()).toStdString(),
              "\"hello world\" {QxHighlightAttribution(#FFEB3B) 0-2, QxHighlightAttribution(#FFEB3B) 5-10, italics 3-4}");
    // An empty range must leave the text and its spans as they were.
    state.textNodes().applyInlineAttributions(p, 2, 2, {named("bold")});
    EXPECT_TRUE(nodeAs<ParagraphNode>(state.tryGetDocumentOrNull()->getNodeById("p"))->text() == p->text());
}

TEST(EditHandlers, BackspaceOnAtomicBlocks) {
    ManualClock clock;
    RichDocEditorState state(clock);
    // The two atomic blocks stand next to each other between two text paragraphs. They differ in
    // isDeletable, so the same request must remove one and keep the other.
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("a", AttributedText("above")),
                               std::make_shared<ParagraphNode>("dk", AttributedText(Z), QVariantMap{{"qxBlockType", "deck"}}),
                               std::make_shared<ParagraphNode>("sec", AttributedText(Z),
                                                               QVariantMap{{"qxBlockType", "spatial_section"}, {"isDeletable", false}}),
                               std::make_shared<ParagraphNode>("b", AttributedText("below"))});
    // Edits change this document in place, so the pointer stays usable across the requests below.
    auto *doc = state.tryGetDocumentOrNull();
    state.editor()->execute(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(doc->getNodeById("sec")));
    EXPECT_TRUE(doc->getNodeById("sec")) << "a protected block is never removed";
    state.editor()->execute(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(doc->getNodeById("dk")));
    EXPECT_FALSE(doc->getNodeById("dk"));
    ASSERT_TRUE(state.composer()->selection());
    // The caret goes to the text paragraph above the removed block, not to the protected block
    // that now follows it.
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), QStringLiteral("a"));
    EXPECT_TRUE(state.drafts().mdDirty());
}

TEST(EditHandlers, RunCommandRequestRunsItsCommand) {
    ManualClock clock;
    RichDocEditorState state(clock);
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("a", AttributedText("x")), std::make_shared<ParagraphNode>("b", AttributedText("y"))});
    // The request carries a ready-made command. That node b is gone shows that the installed
    // handler ran it.
    state.editor()->execute(std::make_shared<RunCommandRequest>(std::make_shared<DeleteNodePlaceCaretCommand>("b")));
    EXPECT_FALSE(state.tryGetDocumentOrNull()->getNodeById("b"));
}

} // namespace

namespace {

TEST(LegacyRepairsOnOpen, LinkMarkupBecomesNativeAndTheCaretFollows) {
    ManualClock clock;
    RichDocEditorState state(clock);
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("see [[Plan|the plan]] and [site](a_(b)) end")),
                               std::make_shared<ParagraphNode>("h", AttributedText("[[a]]", {{named("h1_body"), 0, 4}}),
                                                               QVariantMap{{"qxHeadingLevel", 1}})});
    auto *doc = state.tryGetDocumentOrNull();
    // Offset 42 lies just before the "d" of "end". The wiki link shrinks from 17 characters to 8
    // and the other link from 13 to 4, so the caret has to move back by 18, to 24.
    state.composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(42))), SelectionReason::userInteraction);
    state.legacyRepairs().normalizeLegacyLinksToNativeInParagraphOnLoad(doc->getNodeById("p"));
    // The link's target keeps its inner parentheses: the markup ends at the matching bracket, not
    // at the first closing one.
    EXPECT_EQ(zd::test::dumpText(nodeAs<ParagraphNode>(doc->getNodeById("p"))->text()).toStdString(),
              "\"see the plan and site end\" {link(a_(b)) 17-20, wiki(Plan) 4-11}");
    EXPECT_TRUE(state.legacyRepairs().legacyLinksConverted());
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 24);
    // Headings are left alone.
    state.legacyRepairs().normalizeLegacyLinksToNativeInParagraphOnLoad(doc->getNodeById("h"));
    EXPECT_EQ(nodeAs<ParagraphNode>(doc->getNodeById("h"))->text().text(), QStringLiteral("[[a]]"));
}

TEST(LegacyRepairsOnOpen, HiddenMarkersBecomeCleanText) {
    ManualClock clock;
    RichDocEditorState state(clock);
    // The bold markers become hidden characters in the text, which the repair must drop while it
    // keeps the bold span.
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", toDisplayWithStyling("a **bc** d"))});
    // Raw offset 4 lies after "a", the blank, the hidden sentinel and "b": visibly after "a b".
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(4))),
                                             SelectionReason::userInteraction);
    state.legacyRepairs().normalizeLegacyLinksToNativeInParagraphOnLoad(state.tryGetDocumentOrNull()->getNodeById("p"));
    auto p = nodeAs<ParagraphNode>(state.tryGetDocumentOrNull()->getNodeById("p"));
    EXPECT_EQ(zd::test::dumpText(p->text()).toStdString(), "\"a bc d\" {bold 2-3}");
    // One hidden character lay before the caret, so the raw offset 4 becomes 3, still just after
    // the "b".
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 3);
}

TEST(CodeBlockSplit, OneParagraphPerLine) {
    ManualClock clock;
    RichDocEditorState state(clock);
    // The empty line in the middle checks that a line without text still gets a paragraph of its
    // own.
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("c", MarkdownReader::buildCodeBlockText("one\n\nthree"),
                                                               QVariantMap{{"blockType", "code_block"}, {"qxBlockType", "code_block"}, {"language", "go"}}),
                               std::make_shared<ParagraphNode>("e", AttributedText("end"))});
    state.markdownReader().splitOneCodeBlockToParagraphs(state.tryGetDocumentOrNull()->getNodeById("c"), 0);
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    ASSERT_EQ(body.size(), 4u);
    // The first line keeps the id of the code block.
    EXPECT_EQ(body[0]->id(), QStringLiteral("c"));
    QStringList shapes;
    // The id is cut off before comparing, because the paragraphs made for the later lines get new
    // ones.
    for (const auto &n : body)
        shapes << zd::test::dumpNode(n).section(QLatin1Char(' '), 1);
    // The empty line is stored as a zero-width space, and the code block's qxBlockType and
    // language are gone from the new paragraphs.
    EXPECT_EQ(shapes.join('\n').toStdString(),
              "paragraph \"one\" | blockType=\"paragraph\"\nparagraph \"\\u200B\" | blockType=\"paragraph\"\n"
              "paragraph \"three\" | blockType=\"paragraph\"\nparagraph \"end\" | blockType=\"paragraph\"");
    // Offset 3 is the end of the first line, "one".
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 3);
    EXPECT_TRUE(state.drafts().mdDirty());
    EXPECT_TRUE(state.markdownWriter().lastExported().isEmpty());
}

} // namespace

namespace {

TEST(DocumentOpen, InitialDraftFromMarkdownWhenTheDraftHeldNoBlocks) {
    ManualClock clock;
    RichDocEditorState state(clock);
    std::vector<DraftPayload> emitted;
    state.onDraftPayloadChanged = [&](const DraftPayload &p) { emitted.push_back(p); };
    DocumentOpen::OpenInput in;
    // This draft is in the block format but holds just raw Markdown, so the blocks have to be
    // built from that text and then sent once as a full draft.
    in.draftText = state.drafts().wrapMarkdownAsDraftJson(QStringLiteral("- one\n- two"));
    state.open().startUp(in);
    clock.advance(0);
    ASSERT_EQ(emitted.size(), 1u);
    const Json &doc = emitted[0].map()["doc"];
    EXPECT_EQ(doc["root"].size(), 4u); // two items, the caret paragraph and the raw Markdown
    EXPECT_EQ(doc["root"].back(), "_raw_md");
    // The raw Markdown is exported from the new body, so it ends with the zero-width space of the
    // added caret paragraph.
    EXPECT_EQ(doc["blocks"]["_raw_md"]["content"]["raw"], "- one\n- two\n\u200B\n");
    // A payload with blocks opens without an initial emission.
    RichDocEditorState other(clock);
    std::vector<DraftPayload> none;
    other.onDraftPayloadChanged = [&](const DraftPayload &p) { none.push_back(p); };
    DocumentOpen::OpenInput blocks;
    // Here the draft already holds what the editor shows, so there is nothing new to send.
    blocks.draftText = QString::fromStdString(payloadOfParagraphs(2).dump());
    other.open().startUp(blocks);
    clock.advance(0);
    EXPECT_TRUE(none.empty());
}

} // namespace

namespace {

TEST(EditHandlers, TypingOverASelectedSurfaceParksTheText) {
    ManualClock clock;
    RichDocEditorState state(clock);
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("cv", AttributedText(Z), QVariantMap{{"qxBlockType", "canvas"}}),
                               std::make_shared<ParagraphNode>("e", AttributedText("end"))});
    // The range 0 to 1 covers the surface's whole text, a single zero-width space. Replacing it in
    // the usual way would put the typed letter into the surface block.
    state.composer()->setSelectionWithReason(DocumentSelection(DocumentPosition("cv", TextNodePosition(0)), DocumentPosition("cv", TextNodePosition(1))),
                                             SelectionReason::userInteraction);
    state.editor()->execute(std::make_shared<InsertPlainTextAtCaretRequest>("x"));
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0]->id(), QStringLiteral("cv"));
    // The surface keeps its id and its text. The letter lands in a new paragraph between it and
    // "end", and the caret moves there.
    EXPECT_EQ(nodeAs<ParagraphNode>(body[0])->text().text(), Z);
    EXPECT_EQ(nodeAs<ParagraphNode>(body[1])->text().text(), QStringLiteral("x"));
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), body[1]->id());
}

} // namespace

namespace {

TEST(DocumentOpen, FirstFramePushesInitAndTheRestoreKeepsItsDirtyMark) {
    for (const bool skipInit : {false, true}) {
        SCOPED_TRACE(skipInit);
        ManualClock clock;
        RichDocEditorState state(clock);
        std::vector<std::string> calls;
        // The hooks are set before the open, so the calls made by the first frame are recorded in
        // order.
        state.history().hooks.syncHistoryState = [&](const WysUndoState &) { calls.push_back("publish"); };
        state.saveHooks.refreshFooterWordCount = [&] { calls.push_back("footer"); };
        DocumentOpen::OpenOptions o;
        o.skipInitSnapshot = skipInit;
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("x"))}, o);
        state.drafts().setMdDirty(true); // what a restore's cleanup does before the first frame
        // Opening alone publishes nothing: history state and word count wait for the first frame.
        EXPECT_TRUE(calls.empty());
        clock.advance(0);
        // With the init snapshot the frame clears the dirty mark and pushes one undo entry.
        // Without it the mark stays and the undo stack remains empty, so the expected mark equals
        // skipInit.
        EXPECT_EQ(state.drafts().mdDirty(), skipInit);
        EXPECT_EQ(state.history().undoStack().size(), skipInit ? 0u : 1u);
        // The init push publishes once itself; every open publishes once more.
        if (skipInit)
            EXPECT_EQ(calls, (std::vector<std::string>{"publish", "footer"}));
        else
            EXPECT_EQ(calls, (std::vector<std::string>{"publish", "publish", "footer"}));
    }
}

// The last draft text the first frame leaves: the init snapshot's assembly when it is taken,
// else the draft wrapping the note's Markdown beside its blocks.
TEST(DocumentOpen, FirstFrameLeavesTheDraftTheInitSnapshotTookOrTheWrappedOne) {
    // A case combines the open option with the history phase, the two things that can keep the
    // init snapshot from being taken.
    struct Case {
        const char *name;
        bool skipInit;
        UndoPhase phase; // the history's phase when the frame runs; restoring refuses the push
    };
    for (const Case &c : {Case{"init snapshot", false, UndoPhase::idle}, Case{"no init snapshot", true, UndoPhase::idle},
                          Case{"history refuses the init", false, UndoPhase::restoring}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        RichDocEditorState state(clock);
        // The quotes in the address test the escaping: whichever way the draft text was made, it
        // must contain them as \" at the end.
        const auto link = folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://e.test/\"q\""));
        const auto wiki = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Note"));
        DocumentOpen::OpenOptions o;
        o.skipInitSnapshot = c.skipInit;
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("see a link and Note", {{link, 4, 9}, {wiki, 15, 18}})),
                                          std::make_shared<ParagraphNode>("q", AttributedText("x"))},
                                         o);
        // The phase is set after the open but before the frame, because the push happens in the
        // frame.
        state.history().setUndoPhase(c.phase);
        clock.advance(0);
        const QString last = state.drafts().lastDraftText();
        ASSERT_FALSE(last.isEmpty());
        // This holds for the first case alone; the other two each fail one half of the condition.
        const bool snapshotTaken = !c.skipInit && c.phase == UndoPhase::idle;
        EXPECT_EQ(state.history().undoStack().size(), snapshotTaken ? 1u : 0u);
        if (snapshotTaken) {
            EXPECT_FALSE(last.contains(QStringLiteral("\"_raw_md\""))) << last.toStdString();
            // Nothing has changed since the frame, so a new assembly must give the same text,
            // character for character.
            const auto assembled = state.drafts().assembleIncrementalDraftJson(true);
            ASSERT_TRUE(assembled);
            EXPECT_EQ(last.toStdString(), assembled->text.toStdString());
        } else {
            // Without a snapshot the last draft is built from the exported Markdown, so wrapping
            // that export again must reproduce it.
            EXPECT_EQ(last.toStdString(),
                      state.drafts().wrapMarkdownAsBlocksV1SubDraftJson(state.markdownWriter().lastExported()).toStdString());
        }
        EXPECT_TRUE(last.contains(QStringLiteral("https://e.test/\\\"q\\\""))) << last.toStdString();
    }
}

// Keys that reach the editor before its first frame keep their edit to be saved: the first
// frame's step clears only the marks the open made itself.
TEST(DocumentOpen, KeysBeforeTheFirstFrameStayToBeSaved) {
    ManualClock clock;
    RichDocEditorState state(clock);
    std::vector<QString> drafts;
    state.onDraftPayloadChanged = [&](const DraftPayload &p) { drafts.push_back(p.text); };
    // No widget has focus in this test, so the hook answers for it.
    state.keys().keyHooks.hasPrimaryFocus = [] { return true; };
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("x"))});
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    state.keys().onKeyEvent(key);
    // The text change is made directly on the document, so the result does not depend on how the
    // key event itself is handled.
    state.tryGetDocumentOrNull()->replaceNodeById(QStringLiteral("p"), std::make_shared<ParagraphNode>("p", AttributedText("xa")));
    clock.advance(0);
    // The mark must survive the frame here, whereas in the next test, where nothing was changed,
    // the same step clears it.
    EXPECT_TRUE(state.drafts().mdDirty());
    // Five seconds leave ample time for the delayed draft. The last one sent must hold the edited
    // text.
    clock.advance(5000);
    ASSERT_FALSE(drafts.empty());
    EXPECT_TRUE(drafts.back().contains(QStringLiteral("xa"))) << drafts.back().toStdString();
}

// An open with nothing changed before its first frame leaves nothing to save: opening a note
// writes no draft.
TEST(DocumentOpen, AnOpenWithoutChangesLeavesNothingToSave) {
    ManualClock clock;
    RichDocEditorState state(clock);
    int drafts = 0;
    state.onDraftPayloadChanged = [&](const DraftPayload &) { ++drafts; };
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("x"))});
    clock.advance(0);
    EXPECT_FALSE(state.drafts().mdDirty());
    // A draft still waiting on a timer would be sent during this time and show up in the count.
    clock.advance(5000);
    EXPECT_EQ(drafts, 0);
}

TEST(DocumentOpen, TeardownReleasesTheOldDocumentAfterTheFrame) {
    ManualClock clock;
    RichDocEditorState state(clock);
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("x"))});
    clock.advance(0);
    // Taken before the teardown, so the checks below can follow the old document through the
    // frame.
    auto *doc = state.tryGetDocumentOrNull();
    state.open().teardownDoc();
    // Until the frame the old document still tells its listeners (the state's dirty mark).
    ASSERT_EQ(doc, state.tryGetDocumentOrNull());
    state.editor()->execute(std::make_shared<ReplaceNodeRequest>("p", std::make_shared<ParagraphNode>("p", AttributedText("y"))));
    EXPECT_TRUE(state.drafts().mdDirty());
    // The mark is reset so that the last check reacts to the second edit alone.
    state.drafts().setMdDirty(false);
    clock.advance(0);
    state.editor()->execute(std::make_shared<ReplaceNodeRequest>("p", std::make_shared<ParagraphNode>("p", AttributedText("z"))));
    // The edit still reaches the document, so it is alive and editable. What ended with the frame
    // is the state's listening, which is why the dirty mark stays off.
    EXPECT_EQ(nodeAs<ParagraphNode>(doc->getNodeById("p"))->text().text(), QStringLiteral("z"));
    EXPECT_FALSE(state.drafts().mdDirty());
}

} // namespace
