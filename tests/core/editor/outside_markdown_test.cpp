// Markdown from outside (insert, append, replace-all), the echo guard, and the steps of
// copying blocks between notes.
#include "editor_state_fixture.h"

#include "core/editor/resource_blocks.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Shares its name with the class under test. Inside these tests the plain name means the fixture,
// so static methods of the editor class need the zd:: prefix.
class OutsideMarkdown : public EditorStateFixture {
public:
    // Markdown passed to the change hook, in order. It fills only in tests that install the hook,
    // either directly or through openWithFooter; in the others it stays empty.
    QStringList markdownChanges;
    // Starts the editor from Markdown with a footer node behind the body. The texts are joined by
    // blank lines so that each becomes a paragraph of its own. Both hooks are set before the
    // start, and the draft list is emptied once the work due now has run.
    void openWithFooter(const QStringList &texts) {
        DocumentOpen::OpenInput in;
        in.footer = std::make_shared<ParagraphNode>(kVirtualFooterId, AttributedText("f"));
        QStringList md;
        for (const QString &t : texts)
            md << t;
        in.markdown = md.join(QStringLiteral("\n\n"));
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.viewHooks.onMarkdownChanged = [this](const QString &m) { markdownChanges << m; };
        state.open().startUp(in);
        clock.advance(0);
        emitted.clear();
    }
    QString nodeIdAt(int bodyIndex) const { return state.bodyNodes().getCurrentBodyNodes()[size_t(bodyIndex)]->id(); }
};

// Where inserted blocks go depends on the paragraph with the caret: an empty one is replaced, one
// with text is left whole and the blocks follow it, and at the end of the document an extra empty
// paragraph is added.
TEST_F(OutsideMarkdown, InsertAtTheCaret) {
    struct Case {
        const char *name;
        QStringList start;
        int caretBlock;
        QStringList expect;
    };
    const QString blank = QStringLiteral("\u200B  ");
    // `caretBlock` is an index into `start`. In the first case the empty block 1 disappears in
    // favour of "A" and "B"; in the last one the zero-width space is the added paragraph, so there
    // is a place to go on typing.
    const std::vector<Case> cases{
        {"in an empty paragraph: it is replaced", {"one", "", "two"}, 1, {"one", "A", "B", "two"}},
        {"in a paragraph with text: after it", {"one", "two"}, 0, {"one", "A", "B", "two"}},
        {"in the last block: a caret paragraph follows", {"one", "two"}, 1, {"one", "two", "A", "B", "\u200B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the editor opens, so the count of one further down also shows that
        // opening reports no Markdown change.
        markdownChanges.clear();
        NodeList nodes;
        for (int i = 0; i < c.start.size(); ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(c.start[i])));
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.viewHooks.onMarkdownChanged = [this](const QString &m) { markdownChanges << m; };
        state.open().initEditorWithNodes(nodes);
        clock.advance(0);
        emitted.clear();
        // Counted after the opening, so the history entries it made are not credited to the
        // insertion.
        const size_t entries = state.history().undoStack().size();
        // The caret is at offset 0 even in paragraphs with text. The blocks still go behind the
        // whole paragraph, neither before it nor into the middle.
        caret(QStringLiteral("p%1").arg(c.caretBlock), 0);
        state.outside().insertMarkdownAtCursorFromOutside(QStringLiteral("A\n\nB"));
        EXPECT_EQ(bodyTexts(), c.expect);
        const auto sel = state.composer()->selection();
        ASSERT_TRUE(sel);
        // The caret ends behind the last inserted text: in "B" at offset 1, its length. This holds
        // in the last case too, where the added empty paragraph does not get the caret.
        EXPECT_EQ(textOf(sel->extent().nodeId()), QStringLiteral("B"));
        EXPECT_EQ(sel->extent().nodePosition().asText().offset(), 1);
        EXPECT_EQ(markdownChanges.size(), 1);
        // The Markdown given to the hook and the one remembered as last exported must be the same
        // text.
        EXPECT_EQ(state.markdownWriter().lastExported(), markdownChanges.value(0));
        // One insertion of two blocks writes one draft, and does so without the clock moving.
        EXPECT_EQ(emitted.size(), 1u);
        EXPECT_GE(state.history().undoStack().size(), entries); // "template_snippet" pushed before
    }
    // A paragraph of a zero-width space and blanks counts as empty.
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("x", AttributedText(blank)), std::make_shared<ParagraphNode>("y", AttributedText("y"))});
    clock.advance(0);
    // Zero-width space and two blanks: the insertion must replace this paragraph, leaving "A" and
    // "y" with no remainder between them.
    caret("x", 0);
    state.outside().insertMarkdownAtCursorFromOutside(QStringLiteral("A"));
    EXPECT_EQ(bodyTexts(), (QStringList{"A", "y"}));
}

// Without a selection the text is added at the end of the body. The footer has to stay the last
// node, so the end of the body is not the end of the document.
TEST_F(OutsideMarkdown, AppendAndNothingParsed) {
    openWithFooter({"one"});
    // Removes the caret so that the insertion has no place to go by; the last check shows that it
    // does not set one either.
    state.composer()->clearSelection();
    state.outside().insertMarkdownAtCursorFromOutside(QStringLiteral("tail"));
    // The new block is last in the body, so the empty paragraph follows it here as well.
    EXPECT_EQ(bodyTexts().mid(0, 3), (QStringList{"one", "tail", "\u200B"}));
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeAt(state.tryGetDocumentOrNull()->nodeCount() - 1)->id(), kVirtualFooterId);
    EXPECT_FALSE(state.composer()->selection().has_value());
}

// One undo after a complete replacement must bring back the document as it was just before,
// including what had been typed, and not the document as first opened.
TEST_F(OutsideMarkdown, ReplaceAllThenOneUndo) {
    open({"before the template", "second"});
    // More than two seconds pass before and after the typing, which keeps it apart in time from
    // both the opening and the replacement.
    clock.advance(2100);
    typeAt("p0", 0, ">> ");
    clock.advance(2100);
    // Includes the typed ">> ", so going back too far would show.
    const QStringList before = bodyTexts();
    state.outside().replaceAllMarkdownFromOutside(QStringLiteral("# Template\n\nbody"));
    // The heading's text no longer has its "# ". Just the first two blocks are compared, which
    // leaves room for an empty paragraph after them.
    EXPECT_EQ(bodyTexts().mid(0, 2), (QStringList{"Template", "body"}));
    EXPECT_TRUE(state.history().redoStack().empty());
    // The Markdown is remembered exactly as it was given, not as a new export of the parsed
    // blocks.
    EXPECT_EQ(state.markdownWriter().lastExported(), QStringLiteral("# Template\n\nbody"));
    EXPECT_EQ(markdownChanges.size(), 0); // no hook set in this test
    clock.advance(0); // the new document's "init" lands on top
    state.history().undo();
    EXPECT_EQ(bodyTexts(), before);
}

// The draft handed on after a whole-Markdown change: its map and its text are the same
// document (the map is not read back from the text), holding the new blocks in order and the
// Markdown as the last, raw block.
TEST_F(OutsideMarkdown, ReplaceAllHandsOnAMapThatMatchesItsText) {
    open({"old text"});
    std::vector<DraftPayload> payloads;
    // Replaces the fixture's hook after the document is open, so the list holds only what the
    // replacement hands on.
    state.onDraftPayloadChanged = [&payloads](const DraftPayload &p) { payloads.push_back(p); };
    // The accented letter and the quotes have to be encoded or escaped in JSON, so a map and a
    // text produced in different ways would easily differ here.
    const QString md = QStringLiteral("# Title \u00e9\n\n- item \"quoted\"\n\nlast line");
    state.outside().replaceAllMarkdownFromOutside(md);
    // The clock has not moved, so the payload is handed on within the call itself, and exactly
    // once.
    ASSERT_EQ(payloads.size(), 1u);
    const Json &map = payloads[0].map();
    EXPECT_EQ(map, Json::parse(payloads[0].text.toStdString()));
    const Json &root = map["doc"]["root"];
    const Json &blocks = map["doc"]["blocks"];
    ASSERT_TRUE(root.is_array());
    // Heading, list item, last line and the raw block make four; further blocks are allowed.
    ASSERT_GE(root.size(), 4u);
    EXPECT_EQ(root.back(), "_raw_md");
    EXPECT_EQ(blocks["_raw_md"]["content"]["raw"], md.toStdString());
    // Equal sizes, together with the lookup of each root id below, tie the list of ids to the
    // table of blocks.
    ASSERT_EQ(blocks.size(), root.size());
    QStringList texts;
    for (size_t i = 0; i < root.size(); ++i) {
        const Json &b = blocks[root[i].get<std::string>()];
        ASSERT_TRUE(b.is_object()) << i;
        // Blocks without a text field are passed over, so the list holds readable text alone.
        if (b.contains("content") && b["content"].contains("text"))
            texts << QString::fromStdString(b["content"]["text"].get<std::string>());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Title \u00e9"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("item \"quoted\""))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("last line"))) << texts.join('|').toStdString();
}

TEST(LoopGuard, Normalising) {
    struct Case {
        QString in, out;
    };
    // Both kinds of carriage return become line feeds, and the result ends with a single one, even
    // for empty input. Blanks after a table row are cut, but not inside a code fence, which may be
    // indented; after the fence closes, cutting resumes. Lines holding a zero-width space, as the
    // character or spelled out, become empty lines, and these are kept: "a" and "b" still have two
    // between them.
    const std::vector<Case> cases{
        {"a\r\nb\r\n\r\n", "a\nb\n"},
        {"a\rb", "a\nb\n"},
        {"| x | y |  \t", "| x | y |\n"},
        {"```\n| x |  \t\n```", "```\n| x |  \t\n```\n"},
        {"   ```\n| x |  \n   ```\n| y |  ", "   ```\n| x |  \n   ```\n| y |\n"},
        {"a\n<ZWSP>\n\u200B\nb", "a\n\n\nb\n"},
        {"", "\n"},
    };
    // The zd:: prefix is needed because the fixture above has the same name.
    for (const Case &c : cases)
        EXPECT_EQ(zd::OutsideMarkdown::normalizeMarkdownForLoopGuard(c.in), c.out) << c.in.toStdString();
}

// The mark for an expected echo lasts less than 180 seconds. Another text leaves it in place, a
// match uses it up, and at 180 seconds it is dropped even though the text is equal.
TEST_F(OutsideMarkdown, EchoGuardWindow) {
    open({"x"});
    // Set so that the match has something to clear.
    state.drafts().setMdDirty(true);
    // Marked with a line ending that the returned text lacks; the two still match, as the
    // comparison works on normalised text.
    state.outside().markPendingExternalMdEcho(QStringLiteral("mine\r\n"));
    clock.advance(179'000);
    EXPECT_FALSE(state.outside().swallowExternalMdEcho(QStringLiteral("other"))); // fresh, not equal: kept
    EXPECT_TRUE(state.outside().pendingExternalMdEcho().has_value());
    // A match clears the dirty flag and remembers the returned text as the last export, so "mine"
    // is expected there without the marked line ending.
    EXPECT_TRUE(state.outside().swallowExternalMdEcho(QStringLiteral("mine")));
    EXPECT_FALSE(state.drafts().mdDirty());
    EXPECT_EQ(state.markdownWriter().lastExported(), QStringLiteral("mine"));
    EXPECT_FALSE(state.outside().pendingExternalMdEcho().has_value());
    state.outside().markPendingExternalMdEcho(QStringLiteral("mine"));
    // Exactly at the limit, which already counts as too late.
    clock.advance(180'000);
    EXPECT_FALSE(state.outside().swallowExternalMdEcho(QStringLiteral("mine")));
    EXPECT_FALSE(state.outside().pendingExternalMdEcho().has_value());
}

// The pane hands the editor's own Markdown back after the user typed on: the words typed
// since are not in that text, so they stay to be saved and the next poll writes them.
TEST_F(OutsideMarkdown, EchoOfAnEarlierExportKeepsTheWordsTypedSince) {
    open({"first"});
    // Exported before the words are typed, so this text is older than the document by the time it
    // comes back.
    const QString handedOut = state.markdownWriter().exportMarkdown();
    state.outside().markPendingExternalMdEcho(handedOut);
    clock.advance(1000);
    // Offset 5 is the end of "first", so the paragraph then reads "first words".
    typeAt(QStringLiteral("p0"), 5, QStringLiteral(" words"));
    state.drafts().markMdDirty();
    EXPECT_FALSE(state.outside().outsideMarkdownNeedsReload(handedOut)) << "the echo rebuilds nothing";
    // The mark is used up although the document has moved on; the older text is still recognised
    // as the editor's own.
    EXPECT_FALSE(state.outside().pendingExternalMdEcho().has_value());
    // Differs from the window test above, where nothing was typed after marking and the match
    // cleared the flag. Clearing it here would lose the new words, which the echoed text does not
    // contain.
    EXPECT_TRUE(state.drafts().mdDirty()) << "the typed words are still to be saved";
    // Time for the poll to notice the flag and write the draft.
    clock.advance(2000);
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("first words"))) << emitted.back().toStdString();
}

// Markdown from outside shortly after a table change is taken for the table's echo and not
// loaded; the words typed meanwhile are still saved.
TEST_F(OutsideMarkdown, TableEchoKeepsTheWordsTypedMeanwhile) {
    open({"first"});
    // Set by hand; the time of the change is what matters, and the document needs no table for it.
    state.lastTableMutationAt = clock.nowMs();
    clock.advance(1000);
    typeAt(QStringLiteral("p0"), 5, QStringLiteral(" words"));
    state.drafts().markMdDirty();
    // This Markdown has a table that the document lacks, and no echo was marked, so the recent
    // table change is what this test sets up to hold back the reload.
    EXPECT_FALSE(state.outside().outsideMarkdownNeedsReload(QStringLiteral("first\n\n| a |\n| - |\n| b |\n")));
    EXPECT_TRUE(state.drafts().mdDirty());
    clock.advance(2000);
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("first words"))) << emitted.back().toStdString();
}

// Cuts a copied block down to the selected part of its text and moves its spans to match. Blocks
// strictly inside the selection stay whole, and so does a block of which no text would be left.
TEST(BlockTransfer, TrimToTheSelection) {
    // Trimming changes the record in place, so each case gets a fresh one. Span ends are
    // inclusive: bold covers "hello" at 0 to 4. The string among the spans is there to show what
    // happens to an entry that is no span.
    auto record = [] {
        return Json{{"id", "b"}, {"type", "paragraph"},
                    {"content", Json{{"text", "hello world"}, {"spans", Json::array({Json{{"start", 0}, {"end", 4}, {"kind", "bold"}},
                                                                                       Json{{"start", 4}, {"end", 8}, {"kind", "italic"}},
                                                                                       "junk"})}}}};
    };
    auto at = [](int o) { return DocumentPosition("b", TextNodePosition(o)); };
    // A position without a text offset, as the end of a selection in a block that is not text.
    const DocumentPosition edge("b", UpstreamDownstreamNodePosition::upstream());
    struct Case {
        const char *name;
        // The index of the block being trimmed, then those of the first and last selected blocks.
        // The start position matters for the first block and the end position for the last.
        int b, f, l;
        DocumentPosition ps, pe;
        QString text;
        QString spans;
    };
    // From offset 6, bold 0 to 4 falls away and italic 4 to 8 becomes 0 to 2: its start is cut to
    // 6 and both ends move back by 6. Up to offset 5, italic keeps the one character at 4. The
    // middle block ignores offsets 3 and 2, which belong to other blocks. Untrimmed blocks keep
    // all three span entries, while trimming drops the string.
    const std::vector<Case> cases{
        {"from offset 6 to the end", 0, 0, 0, at(6), at(11), "world", R"([{"start":0,"end":2,"kind":"italic"}])"},
        {"middle block keeps everything", 1, 0, 2, at(3), at(2), "hello world", ""},
        {"first block from its very end", 0, 0, 1, at(11), edge, "hello world", ""},
        {"last block up to its start", 1, 0, 1, at(0), at(0), "hello world", ""},
        {"last block up to offset 5", 1, 0, 1, at(0), at(5), "hello", R"([{"start":0,"end":4,"kind":"bold"},{"start":4,"end":4,"kind":"italic"}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json r = record();
        BlockTransfer::trimDraftBlockToSelectionRange(r, c.b, c.f, c.l, c.ps, c.pe);
        EXPECT_EQ(fromStd(r["content"]["text"].get<std::string>()), c.text);
        if (!c.spans.isEmpty())
            EXPECT_EQ(fromStd(r["content"]["spans"].dump()), c.spans);
        else
            EXPECT_EQ(r["content"]["spans"].size(), 3u);
    }
    // A block without content, such as this image, must come through unchanged and gain no empty
    // fields.
    Json noContent{{"type", "image"}};
    BlockTransfer::trimDraftBlockToSelectionRange(noContent, 0, 0, 0, at(1), at(2));
    EXPECT_EQ(noContent, (Json{{"type", "image"}}));
}

// Pasting into another note gives resources new references. The url field holds a percent-encoded
// reference, while an image's resource_id holds the plain name, so one replacement has to be
// written in two ways.
TEST(BlockTransfer, RewriteReferences) {
    // Covers an image with both fields, one with a url alone, and two assets that keep their
    // reference in the attributes. The last entry is a plain string, which the rewrite must step
    // over.
    Json doc = Json::parse(R"({"root":["i1","i2","a1","a2"],"blocks":{
        "i1":{"type":"image","content":{"resource_id":"old name.png","url":"att://old%20name.png"}},
        "i2":{"type":"image","content":{"url":"file:///tmp/x.png"}},
        "a1":{"type":"asset","attrs":{"resource_id":"att://doc.pdf"}},
        "a2":{"type":"asset","attrs":{"resource_id":"keep.pdf"}},
        "x":"not a block"}})");
    const QHash<QString, QString> map{{"att://old%20name.png", "att://n%C3%A9w%20one.png"},
                                      {"file:///tmp/x.png", "att://x2.png"},
                                      {"att://doc.pdf", "att://doc2.pdf"},
                                      {"keep.pdf", "https://elsewhere/keep.pdf"}};
    BlockTransfer::rewriteResourceUrlsInDraftDoc(doc, map);
    EXPECT_EQ(doc["blocks"]["i1"]["content"]["url"], "att://n%C3%A9w%20one.png");
    // Decoded from the new reference: the prefix is gone, and the escapes have become the accented
    // letter and the space.
    EXPECT_EQ(fromStd(doc["blocks"]["i1"]["content"]["resource_id"].get<std::string>()), QStringLiteral("néw one.png"));
    EXPECT_EQ(doc["blocks"]["i2"]["content"]["url"], "att://x2.png");
    // The url is replaced, but a resource_id the block never had is not added.
    EXPECT_FALSE(doc["blocks"]["i2"]["content"].contains("resource_id"));
    EXPECT_EQ(doc["blocks"]["a1"]["attrs"]["resource_id"], "att://doc2.pdf"); // found under the reference itself
    // The map does have an entry for this id, but its target is a web address and not an
    // attachment reference, and the id stays as it was.
    EXPECT_EQ(doc["blocks"]["a2"]["attrs"]["resource_id"], "keep.pdf");
}

// The clipboard text is the reference, "@@" and the percent-encoded name. The name is added for
// attachment references alone, and a missing name or a blank reference has its own result.
TEST(BlockTransfer, ClipboardTextOfAResource) {
    // Blanks around the reference are cut, while the one inside the name is kept as %20.
    EXPECT_EQ(BlockTransfer::encodeInternalResourceClipboardText(QStringLiteral("my file.pdf"), QStringLiteral(" att://r1 ")),
              QStringLiteral("att://r1@@my%20file.pdf"));
    // These punctuation marks stay unescaped in the name, and the longer attachment prefix is
    // accepted like the short one.
    EXPECT_EQ(BlockTransfer::encodeInternalResourceClipboardText(QStringLiteral("(a)!*'~"), QStringLiteral("attachment://r")),
              QStringLiteral("attachment://r@@(a)!*'~"));
    // A web address is returned alone, with the name left out.
    EXPECT_EQ(BlockTransfer::encodeInternalResourceClipboardText(QStringLiteral("n"), QStringLiteral("https://x")),
              QStringLiteral("https://x"));
    EXPECT_EQ(BlockTransfer::encodeInternalResourceClipboardText(std::nullopt, QStringLiteral("att://r")), QStringLiteral("att://r"));
    // A reference of blanks gives no value at all, which a caller can tell apart from an empty
    // text.
    EXPECT_FALSE(BlockTransfer::encodeInternalResourceClipboardText(QStringLiteral("n"), QStringLiteral("  ")).has_value());
}

// Removes image and asset blocks whose resource the current note cannot read, along with captions
// that point to them. The answers arrive one by one through callbacks, and the count is reported
// when they are in.
TEST(BlockTransfer, DropUnreadableBlocksWithTheirCaptions) {
    ManualClock clock;
    RichDocEditorState state(clock);
    // Held by a shared pointer because the document is changed only after the call has returned,
    // once the answers arrive. Caption "c1" belongs to "i1" through its for_node_id.
    auto doc = std::make_shared<Json>(Json::parse(R"({"root":["p","i1","c1","i2","a1","i3"],"blocks":{
        "p":{"type":"paragraph","content":{"text":"t"}},
        "i1":{"type":"image","content":{"resource_id":"gone.png","url":"att://gone.png"}},
        "c1":{"type":"paragraph","attrs":{"for_node_id":"i1"},"content":{"text":"caption"}},
        "i2":{"type":"image","content":{"url":"att://known.png"}},
        "a1":{"type":"asset","attrs":{"resource_id":"att://fails"}},
        "i3":{"type":"image","content":{"resource_id":"here.png"}}}})"));
    QStringList asked;
    // Stands in for reading a resource. One reference throws at once and the others answer after
    // 10 ms, so both kinds of outcome have to be counted before the result is complete.
    state.transfer().resourceReadableInCurrentNote = [&](const QString &ref, std::function<void(bool)> answer) {
        asked << ref;
        if (ref == QStringLiteral("att://fails"))
            throw std::runtime_error("cannot read");
        // Answered later, as a real read would.
        clock.startTimer(10, [ref, answer] { answer(ref == QStringLiteral("here.png")); });
    };
    std::optional<int> dropped;
    // The reference given here is known to be available, so the block "i2" is kept without being
    // asked about.
    state.transfer().dropUnavailableResourceBlocks(doc, {QStringLiteral("att://known.png")}, [&](int n) { dropped = n; });
    // No answer has come yet, so there must be no result either.
    EXPECT_FALSE(dropped.has_value());
    clock.advance(100);
    ASSERT_TRUE(dropped.has_value());
    // The image "i1", its caption "c1" and the asset "a1". A caption counts as a dropped block,
    // and a check that throws is treated like an unreadable resource.
    EXPECT_EQ(*dropped, 3);
    // "i1" is asked about by its resource_id although it also has a url, and the reference of "i2"
    // does not appear.
    EXPECT_EQ(asked, (QStringList{"gone.png", "att://fails", "here.png"}));
    EXPECT_EQ((*doc)["root"], Json::parse(R"(["p","i2","i3"])"));
    // The caption has to leave the block table as well as the root list, or it would remain as an
    // entry that nothing refers to.
    EXPECT_FALSE((*doc)["blocks"].contains("c1"));
    // A document without blocks gives 0 at once.
    auto empty = std::make_shared<Json>(Json::object());
    // The value is still 3 from before and the clock does not move, so a 0 shows that the callback
    // ran within the call.
    state.transfer().dropUnavailableResourceBlocks(empty, {}, [&](int n) { dropped = n; });
    EXPECT_EQ(*dropped, 0);
}

} // namespace
