// The paste chain: plain text, tab-separated tables, Markdown, display math and the rich
// record between notes, each pasted through the edit pipeline.
#include "clipboard_fixture.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;
using folivane::ImageNode;
using folivane::ListItemNode;

namespace {

// Adds nothing to the fixture beyond a suite name of its own; the document state, the clipboard,
// the vault and the collected toasts come from there. Several tests read ops.lastPasteHandler()
// after a paste: it names the special handler that took the content and is empty when the text
// went in as plain text.
class PasteTest : public ClipboardFixture {};

TEST_F(PasteTest, PlainTextLinesBecomeNodesOfTheCaretKind) {
    open({QStringLiteral("XY")});
    caret(QStringLiteral("p0"), 1);
    clip.setText(QStringLiteral("a\nb\nc"));
    ops.handleCtrlVPaste();
    // The caret sits between X and Y. The tail "Y" stays with the first pasted line instead of
    // moving behind the last one, so a, b, c give "XaY", "b", "c". Nodes after these three are
    // left unchecked.
    EXPECT_EQ(bodyTexts().mid(0, 3), (QStringList{QStringLiteral("XaY"), QStringLiteral("b"), QStringLiteral("c")}));
    const auto sel = state.composer()->selection();
    ASSERT_TRUE(sel);
    // The caret ends behind the last pasted line: in node "c", at offset 1, its full length.
    EXPECT_EQ(textOf(sel->extent().nodeId()), QStringLiteral("c"));
    EXPECT_EQ(sel->extent().nodePosition().asText().offset(), 1);

    // In an ordered item the further lines are ordered items of the same indent.
    openNodes({std::make_shared<ListItemNode>(QStringLiteral("l0"), folivane::ListItemType::ordered, AttributedText(QStringLiteral("one")),
                                              QVariantMap{}, 1)});
    // The clipboard still holds "a\nb\nc" from above, so "a" joins "one" and the other two lines
    // need nodes of their own.
    caret(QStringLiteral("l0"), 3);
    ops.handleCtrlVPaste();
    const QString s = shapes();
    // Only the first item has its place checked; "b" and "c" may stand anywhere in the dump.
    EXPECT_TRUE(s.startsWith(QStringLiteral("list.ordered indent=1 \"onea\"")));
    EXPECT_TRUE(s.contains(QStringLiteral("list.ordered indent=1 \"b\"")));
    EXPECT_TRUE(s.contains(QStringLiteral("list.ordered indent=1 \"c\"")));

    // A heading mark stays text.
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.setText(QStringLiteral("# not a heading"));
    ops.handleCtrlVPaste();
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("# not a heading"));
}

TEST_F(PasteTest, TextIntoCodeBlockStaysThere) {
    // The code block comes from the Markdown reader, so its id is not known beforehand and is read
    // back from the body.
    openNodes(state.markdownReader().markdownToParagraphNodes(QStringLiteral("```\nint x;\n```")));
    const QString codeId = bodyIds().front();
    // Without a real code block here the rest would test a paste into an ordinary node, so the
    // test stops at once.
    ASSERT_TRUE(BlockClassification::isCodeBlockNode(state.tryGetDocumentOrNull()->getNodeById(codeId))) << shapes().toStdString();
    caret(codeId, textOf(codeId).size());
    // Both forms of one copy are offered. The HTML holds a heading and a list, so taking it would
    // bring in other blocks; the plain text opens with a line break, which puts "int y;" on a line
    // of its own.
    clip.set({{QStringLiteral("text/plain"), QByteArray("\nint y;\nint z;")},
              {QStringLiteral("text/html"), QByteArray("<h1>Title</h1><ul><li>a</li></ul>")}});
    ops.handleCtrlVPaste();
    EXPECT_TRUE(ops.lastPasteHandler().isEmpty());
    EXPECT_TRUE(textOf(codeId).endsWith(QStringLiteral("int x;\nint y;\nint z;"))) << textOf(codeId).toStdString();
    // Inside code a line break stays a character: three lines, still one node. In the paragraph
    // and list item above, the same kind of text became one node per line.
    EXPECT_EQ(state.bodyNodes().getCurrentBodyNodes().size(), size_t(1)) << shapes().toStdString();
}

TEST_F(PasteTest, TabSeparatedTables) {
    // Rows 1 to 3 are tables: trailing blank lines add no row, and a short row is filled with
    // empty cells up to the widest one. Four tabbed lines out of five still make a table, with
    // "note" filled up to two cells; three out of five do not. Two cells against five in the next
    // line is no table either, and neither is a single line.
    const struct {
        const char *text;
        const char *want; // empty: not a table
    } cases[] = {
        {"a\tb\nc\td\n\n", "table [\"a\" | \"b\" / \"c\" | \"d\"]"},
        {"a\tb\tc\nd\te\tf\ng\th", "table [\"a\" | \"b\" | \"c\" / \"d\" | \"e\" | \"f\" / \"g\" | \"h\" | \"\"]"},
        {"1\t2\n3\t4\n5\t6\n7\t8\nnote", "table [\"1\" | \"2\" / \"3\" | \"4\" / \"5\" | \"6\" / \"7\" | \"8\" / \"note\" | \"\"]"},
        {"1\t2\n3\t4\n5\t6\nx\ny", ""},
        {"a\tb\nc\td\te\tf\tg", ""},
        {"only\tone line\n", ""},
    };
    for (const auto &c : cases) {
        // Each case starts from a new document, so a table left by the case before cannot satisfy
        // the search in the dump.
        open({QString()});
        caret(QStringLiteral("p0"), 0);
        clip.setText(QString::fromUtf8(c.text));
        // The handler is called directly instead of through the chain, so its result tells whether
        // this step takes the text, whatever a later step would do with it. An empty want has a
        // zero first character and therefore expects false.
        EXPECT_EQ(ops.handleTsvTablePaste(*clip.read()), *c.want != 0) << c.text;
        if (*c.want) {
            EXPECT_TRUE(shapes().contains(QString::fromUtf8(c.want))) << c.text << "\n" << shapes().toStdString();
        }
    }
    // Merged cells from the HTML form of the same copy: regions beyond the grid are ignored.
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    // The plain text gives a grid of two columns. "A" spans columns 0 to 1 and fits. "d" starts in
    // column 1 and with colspan 4 would reach column 4, so its region is dropped, leaving one
    // merged region whose endCol is 1.
    clip.set({{QStringLiteral("text/plain"), QByteArray("A\t\nc\td\n")},
              {QStringLiteral("text/html"),
               QByteArray("<table><tr><td colspan=2>A</td></tr><tr><td>c</td><td colspan=4>d</td></tr></table>")}});
    ops.handleCtrlVPaste();
    // This paste runs through the whole chain, so the name shows that the table step takes a copy
    // that carries HTML as well.
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("TsvTablePaste"));
    const auto table = nodeAs<TableNode>(state.bodyNodes().getCurrentBodyNodes().front());
    ASSERT_TRUE(table) << shapes().toStdString();
    const QVariantList merged = table->metadata().value(QStringLiteral("mergedCells")).toList();
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.front().toMap().value(QStringLiteral("endCol")).toInt(), 1);
    // An empty paragraph follows the table and takes the caret.
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), bodyIds().at(1));

    // The same text pasted as plain text stays text.
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.setText(QStringLiteral("a\tb\nc\td"));
    ops.pasteAsPlainText();
    // Each line becomes a paragraph of its own and keeps the tab as a character.
    EXPECT_EQ(bodyTexts().mid(0, 2), (QStringList{QStringLiteral("a\tb"), QStringLiteral("c\td")}));
}

TEST_F(PasteTest, MarkdownAndDisplayMath) {
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.setText(QStringLiteral("$$x^2$$"));
    ops.handleCtrlVPaste();
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("MarkdownTextPaste"));
    // The node is taken by position and its id read from it, so the test does not depend on
    // whether the paste kept p0 or replaced it.
    const auto math = state.bodyNodes().getCurrentBodyNodes().front();
    // A math block is recognised by its metadata value. Its text is the bare formula: the dollar
    // signs mark the block and do not become content.
    EXPECT_EQ(math->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("math_block")) << shapes().toStdString();
    EXPECT_EQ(textOf(math->id()), QStringLiteral("x^2"));

    open({QStringLiteral("start")});
    caret(QStringLiteral("p0"), 5);
    // The caret stands at the end of "start", so the pasted blocks have to follow that paragraph.
    clip.setText(QStringLiteral("## Title\n\n- first\n- second\n\nSee [site](https://example.org)"));
    ops.handleCtrlVPaste();
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("MarkdownTextPaste"));
    const QString s = shapes();
    // The closing quote in the expected text matters: it proves that the first pasted block was
    // not joined onto "start".
    EXPECT_TRUE(s.startsWith(QStringLiteral("paragraph \"start\""))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("list.unordered indent=0 \"first\""))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("link(https://example.org)"))) << s.toStdString();

    // Two lines with one sign are left to the plain-text paste.
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.setText(QStringLiteral("just **bold**\nand more"));
    ops.handleCtrlVPaste();
    EXPECT_TRUE(ops.lastPasteHandler().isEmpty());
    // The asterisks are still there, so the text went in literally, and the second line was split
    // off from p0.
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("just **bold**"));
}

TEST_F(PasteTest, OneParagraphMergesIntoTheCaretKeepingStyles) {
    const auto bold = folivane::Attributions::bold();
    // Bold starts at index 1 and still covers index 3, so the caret at 3 lies inside the styled
    // stretch.
    openNodes({para("p0", styledText(QStringLiteral("abcdef"), {{bold, 1, 4}}))});
    caret(QStringLiteral("p0"), 3);
    // This skips the clipboard and hands over parsed nodes directly. A single paragraph is merged
    // into the caret's node, so p0 keeps its id and n1 does not become a block.
    ops.insertParsedNodesAtCaret({para("n1", AttributedText(QStringLiteral("XY")))});
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("abcXYdef"));
    const auto p = nodeAs<folivane::TextNode>(state.tryGetDocumentOrNull()->getNodeById(QStringLiteral("p0")));
    // In "abcXYdef" index 4 is the pasted Y and index 5 the old d, moved from 3 by the two new
    // characters. Both must be bold: the insertion widens the stretch instead of leaving a plain
    // gap in it.
    EXPECT_TRUE(p->text().hasAttributionAt(4, bold));
    EXPECT_TRUE(p->text().hasAttributionAt(5, bold));
    // The caret moves behind the inserted text: 3 + 2 = 5.
    EXPECT_EQ(state.composer()->selection()->extent().nodePosition().asText().offset(), 5);
}

// Copy in one note, paste in another: blocks come back with new ids, the image is imported
// once and points at the new attachment; a resource that cannot be read is dropped with a toast.
TEST_F(PasteTest, RichRecordBetweenNotes) {
    // Only cat.png is stored for noteA. The node i2 below points at gone.png, which has no entry
    // and stands for the resource that cannot be read.
    vault.attachments[QStringLiteral("noteA")].insert(QStringLiteral("att://cat.png"), QByteArray("\x89PNG-cat", 8));
    openNodes({para("p0", AttributedText(QStringLiteral("Heading text"))),
               std::make_shared<ImageNode>(QStringLiteral("i1"), QStringLiteral("att://cat.png"), QStringLiteral("Grey cat")),
               std::make_shared<ImageNode>(QStringLiteral("i2"), QStringLiteral("att://gone.png"), QStringLiteral("gone")),
               para("p3", AttributedText(QStringLiteral("end")))});
    select(QStringLiteral("p0"), 0, QStringLiteral("p3"), 3);
    ASSERT_TRUE(ops.copySelectionToClipboardFromContextMenu());
    // In the text form an image is its address, "@@" and the percent-encoded caption. This text
    // also ties the clipboard to the rich record: the record applies only while the clipboard text
    // still matches it.
    EXPECT_EQ(clip.text(), QStringLiteral("Heading text\natt://cat.png@@Grey%20cat\natt://gone.png@@gone\nend"));

    // A second editor with its own clock and state plays the other note. It shares the clipboard
    // with the first, and its host works for noteB, so imports go there.
    ManualClock clockB{1'700'000'000'000};
    RichDocEditorState stateB{clockB};
    EditorClipboard opsB{stateB, clip, makeHost(stateB, QStringLiteral("noteB"))};
    stateB.open().initEditorWithNodes({para("q0", AttributedText())});
    clockB.advance(0);
    // The caret is placed through stateB's own editor, because the paste below works on that state
    // and not on the fixture's.
    stateB.editor()->execute(std::make_shared<folivane::ChangeSelectionRequest>(
        folivane::DocumentSelection::collapsed(folivane::DocumentPosition(QStringLiteral("q0"), folivane::TextNodePosition(0))),
        folivane::SelectionChangeType::placeCaret));
    // The record is held by InternalRichClipboard itself and reached through static calls, so opsB
    // finds what ops copied.
    opsB.handleCtrlVPaste();
    EXPECT_EQ(opsB.lastPasteHandler(), QStringLiteral("InternalRichClipboard"));
    const QString s = dumpNodeShapes(stateB.bodyNodes().getCurrentBodyNodes());
    EXPECT_TRUE(s.contains(QStringLiteral("image <att://noteB-cat.png>"))) << s.toStdString();
    // The caption follows the pasted image, not the one it was copied from.
    const NodeList body = stateB.bodyNodes().getCurrentBodyNodes();
    // The order is heading text, image, caption, at indexes 0, 1 and 2. The size has to be certain
    // before body[2] is read.
    ASSERT_GE(body.size(), 3u);
    EXPECT_EQ(body[2]->getMetadataValue(QStringLiteral("_captionFor")).toString(), body[1]->id());
    // "gone" occurs in both the address and the caption of the second image, so neither may be
    // left behind.
    EXPECT_FALSE(s.contains(QStringLiteral("gone"))) << s.toStdString();
    EXPECT_EQ(vault.imports, 1);
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("Some images were not copied")));
    // No pasted block may carry an id from the source note, or ids would no longer tell the copies
    // apart. i2 is not in the list because that image was dropped.
    for (const auto &n : stateB.bodyNodes().getCurrentBodyNodes())
        EXPECT_FALSE(QStringList({"p0", "i1", "p3"}).contains(n->id()));

    // The same record pastes again in the source note without importing anything.
    caret(QStringLiteral("p3"), 3);
    ops.handleCtrlVPaste();
    EXPECT_EQ(vault.imports, 1);
    // One image is the original, the other the pasted copy. Both use the same address, since the
    // attachment already belongs to this note.
    EXPECT_EQ(shapes().count(QStringLiteral("image <att://cat.png>")), 2) << shapes().toStdString();

    // A lock clears the record: the same text is pasted as text.
    InternalRichClipboard::clear();
    // The clipboard text has not changed, so the missing match comes from the cleared record
    // alone.
    EXPECT_FALSE(InternalRichClipboard::matches(clip.text()));
}

TEST_F(PasteTest, LargeResourcesAreReadAgainAtPaste) {
    // One byte above the limit, the smallest size that must not be kept in memory.
    const QByteArray big(int(InternalRichClipboard::kMaxCachedBytes) + 1, 'x');
    vault.attachments[QStringLiteral("noteA")].insert(QStringLiteral("att://big.bin"), big);
    openNodes({para("p0", AttributedText(QStringLiteral("a"))),
               std::make_shared<ImageNode>(QStringLiteral("i1"), QStringLiteral("att://big.bin")),
               para("p2", AttributedText(QStringLiteral("b")))});
    select(QStringLiteral("p0"), 0, QStringLiteral("p2"), 1);
    ASSERT_TRUE(ops.copySelectionToClipboardFromContextMenu());
    // The copy succeeds all the same; the resource is left out of the cache as a whole, not cut to
    // fit.
    EXPECT_EQ(InternalRichClipboard::cachedByteCount(), 0);
    // With nothing cached, these bytes can only come from reading the attachment again. The full
    // size shows that the limit applies to keeping bytes and not to delivering them.
    const auto bytes = InternalRichClipboard::getResourceBytes(clip.text());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->value(QStringLiteral("att://big.bin")).size(), big.size());
}

TEST_F(PasteTest, NewerCopyWinsAndOtherTextIsIgnored) {
    open({QStringLiteral("first words"), QStringLiteral("second words")});
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    ops.copySelectionToClipboardFromContextMenu();
    select(QStringLiteral("p1"), 0, QStringLiteral("p1"), 6);
    ops.copySelectionToClipboardFromContextMenu();
    // One record exists at a time: copying "second" has replaced the record for "first".
    EXPECT_TRUE(InternalRichClipboard::matches(QStringLiteral("second")));
    EXPECT_FALSE(InternalRichClipboard::matches(QStringLiteral("first")));
    clip.setText(QStringLiteral("from another application"));
    // The handler declines when the clipboard text is not that of the record, even though the
    // record still exists. Otherwise an old copy would be pasted in place of newer text from
    // elsewhere.
    EXPECT_FALSE(ops.handleInternalRichClipboardPaste(*clip.read()));
}

} // namespace
