// Blocks inserted next to the caret through the edit pipeline.
#include "clipboard_fixture.h"

#include "core/clipboard/block_insertion.h"

using namespace zd;
using namespace zd::test;

namespace {

// The fixture supplies the document, the caret helpers and the emitted texts. Tests call one
// insertion at a time and compare the resulting body nodes and the caret's node.
class BlockInsertionTest : public ClipboardFixture {
public:
    // Bound to the state of the base class, which is constructed before this member.
    BlockInsertion blocks{state};
    // Dereferences the selection, so a caret must have been placed before the call.
    QString caretNode() const { return state.composer()->selection()->extent().nodeId(); }
};

TEST_F(BlockInsertionTest, BlocksAfterTheCaretKeepTheCaretBlockWhole) {
    open({QStringLiteral("before caret"), QStringLiteral("next")});
    // Offset 3 lies inside the word "before". The paragraph must not be split there: the new block
    // goes after the whole of it.
    caret(QStringLiteral("p0"), 3);
    blocks.insertAssetBlockNodeAtCaret(QStringLiteral("report.pdf"), BlockInsertion::guessMimeFromName(QStringLiteral("report.PDF")),
                                       QStringLiteral("att://report.pdf"), 1234);
    clock.advance(0);
    NodeList body = state.bodyNodes().getCurrentBodyNodes();
    // Two paragraphs became four blocks: the insertion adds the asset and one more block behind it
    // to take the caret.
    ASSERT_EQ(body.size(), 4u) << shapes().toStdString();
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("before caret"));
    EXPECT_TRUE(BlockInsertion::isAssetBlockNode(body[1]));
    EXPECT_EQ(body[1]->getMetadataValue(QStringLiteral("mime")).toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(body[1]->getMetadataValue(QStringLiteral("size_bytes")).toLongLong(), 1234);
    EXPECT_EQ(caretNode(), body[2]->id());
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("att://report.pdf")));

    // The caret is now in body[2], so the formula lands at index 3 and the caret moves on to index
    // 4.
    blocks.insertMathBlockNodeAtCaret(QStringLiteral("E=mc^2"));
    clock.advance(0);
    body = state.bodyNodes().getCurrentBodyNodes();
    EXPECT_EQ(body[3]->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("math_block"));
    EXPECT_EQ(textOf(body[3]->id()), QStringLiteral("E=mc^2"));
    EXPECT_EQ(caretNode(), body[4]->id());
}

TEST_F(BlockInsertionTest, ImagesAndTablesReplaceAnEmptyParagraph) {
    open({QStringLiteral("text"), QString(), QStringLiteral("after")});
    // An empty paragraph under the caret is replaced, so its id disappears from the body instead
    // of staying above the image.
    caret(QStringLiteral("p1"), 0);
    blocks.insertImageNodeAtCaret(QStringLiteral("att://cat.png"));
    clock.advance(0);
    QString s = shapes();
    EXPECT_TRUE(s.startsWith(QStringLiteral("paragraph \"text\""))) << s.toStdString();
    EXPECT_FALSE(bodyIds().contains(QStringLiteral("p1")));
    EXPECT_TRUE(s.contains(QStringLiteral("image <att://cat.png>"))) << s.toStdString();
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("att://cat.png")));

    // Not empty: the image follows, and the plain paragraph after it takes the caret.
    caret(QStringLiteral("p0"), 2);
    blocks.insertImageNodeAtCaret(QStringLiteral("att://dog.png"));
    clock.advance(0);
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    // The dump also pins the defaults of a new image: empty alt text, left alignment and a width
    // of 400.
    EXPECT_EQ(dumpNodeShapes({body[1]}), QStringLiteral("image <att://dog.png> alt=\"\" | align=\"left\" blockType=\"image\" width=400.0"));
    EXPECT_EQ(caretNode(), body[2]->id());

    open({QString()});
    caret(QStringLiteral("p0"), 0);
    // Columns come first, then rows: 3 and 2 give two rows of three cells in the dump.
    blocks.insertTableNodeAtCaret(3, 2);
    clock.advance(0);
    EXPECT_TRUE(shapes().startsWith(QStringLiteral("table [\"\" | \"\" | \"\" / \"\" | \"\" | \"\"]"))) << shapes().toStdString();
    // The table took the place of the only paragraph at index 0, so the caret is in the block
    // right after it.
    EXPECT_EQ(caretNode(), bodyIds().at(1));
}

TEST_F(BlockInsertionTest, RulesInlineMathAndConvertedParagraphs) {
    open({QStringLiteral("abc xyz")});
    caret(QStringLiteral("p0"), 1);
    // Unlike the other blocks, a rule leaves the caret where it was, in p0, though a third block
    // is still added to the body.
    blocks.insertHrBlock();
    EXPECT_TRUE(isHrNode(state.bodyNodes().getCurrentBodyNodes()[1]));
    EXPECT_EQ(caretNode(), QStringLiteral("p0"));
    EXPECT_EQ(state.bodyNodes().getCurrentBodyNodes().size(), 3u) << shapes().toStdString();

    // Offsets 4 to 7 cover "xyz", which the formula must replace and not just follow.
    select(QStringLiteral("p0"), 4, QStringLiteral("p0"), 7);
    // The enclosing dollar signs are delimiters and are stripped, so the placeholder holds only
    // "x_1".
    blocks.insertMathInlineAtCaret(QStringLiteral("$x_1$"));
    const auto p = nodeAs<folivane::TextNode>(state.tryGetDocumentOrNull()->getNodeById(QStringLiteral("p0")));
    ASSERT_EQ(p->text().placeholders().size(), 1);
    EXPECT_EQ(p->text().placeholders().first().value<InlineMathPlaceholder>().latex, QStringLiteral("x_1"));
    EXPECT_FALSE(p->text().text().contains(QStringLiteral("xyz")));

    open({QStringLiteral("ink"), QStringLiteral("other")});
    // Two texts for the same anchor keep their list order, so "one" stands before "two" after p0.
    // A text whose anchor does not exist is not dropped but goes to the end of the document, and
    // the caret ends in the last one inserted.
    blocks.insertParagraphsAfterBlocks({{QStringLiteral("p0"), QStringLiteral("one")}, {QStringLiteral("p0"), QStringLiteral("two")},
                                        {QStringLiteral("missing"), QStringLiteral("three")}},
                                       true);
    clock.advance(0);
    EXPECT_EQ(bodyTexts(), (QStringList{"ink", "one", "two", "other", "three"}));
    EXPECT_EQ(textOf(caretNode()), QStringLiteral("three"));
}

TEST_F(BlockInsertionTest, TodoSkeletonOnce) {
    open({Z});
    blocks.appendTodoSkeleton();
    QString s = shapes();
    // The skeleton is three empty tasks, and the block that was there before is gone.
    EXPECT_EQ(s.count(QStringLiteral("task indent=0 \"\"")), 3) << s.toStdString();
    EXPECT_FALSE(bodyIds().contains(QStringLiteral("p0")));
    // A second call adds nothing while the first skeleton is still in place, so the count stays at
    // 3.
    blocks.appendTodoSkeleton();
    EXPECT_EQ(shapes().count(QStringLiteral("task indent")), 3);
}

TEST_F(BlockInsertionTest, MimeGuessesAndImageResources) {
    // The extension is compared without case, "heif" shares the type of HEIC, and a name without
    // an extension falls back to the generic binary type.
    const std::pair<const char *, const char *> cases[] = {
        {"a.PNG", "image/png"}, {"b.jpeg", "image/jpeg"}, {"c.heif", "image/heic"}, {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"e.md", "text/markdown"}, {"noext", "application/octet-stream"}};
    for (const auto &[name, mime] : cases)
        EXPECT_EQ(BlockInsertion::guessMimeFromName(QString::fromLatin1(name)), QString::fromLatin1(mime)) << name;
    openNodes({std::make_shared<folivane::ImageNode>(QStringLiteral("i0"), QStringLiteral("att://a%20b.png")),
               std::make_shared<folivane::ImageNode>(QStringLiteral("i1"), QStringLiteral("https://x.org/c.png")),
               std::make_shared<folivane::ImageNode>(QStringLiteral("i2"), QStringLiteral("qx://asset/doc.pdf")),
               std::make_shared<folivane::ImageNode>(QStringLiteral("i3"), QStringLiteral("att://x"),
                                                     QString(), QVariantMap{{QStringLiteral("resource_id"), QStringLiteral(" pic.gif ")}})});
    // Two of the four images are reported, in document order: the web image and the pdf are left
    // out. The name from an att address keeps its percent encoding. For i3 the resource_id in the
    // metadata takes precedence over the address "x" and is trimmed, and its extension gives the
    // type image/gif.
    EXPECT_EQ(blocks.getImageResources(), (std::vector<ImageResource>{{QStringLiteral("image/png"), QStringLiteral("a%20b.png")},
                                                                       {QStringLiteral("image/gif"), QStringLiteral("pic.gif")}}));
}

} // namespace
