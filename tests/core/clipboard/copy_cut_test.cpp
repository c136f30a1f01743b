// Selection text, copy and cut through the edit pipeline, with the clipboard written first.
#include "clipboard_fixture.h"

using namespace zd;
using namespace zd::test;
using folivane::ImageNode;
using folivane::ListItemNode;

namespace {

class CopyCutTest : public ClipboardFixture {};

// The selections are passed as arguments instead of being set in the editor. In the first case
// "Hello world" from offset 6 gives "world" and "item text" up to 4 gives "item", joined by one
// line break.
TEST_F(CopyCutTest, SelectionTextAcrossNodes) {
    openNodes({para("p0", AttributedText(QStringLiteral("Hello world"))),
               std::make_shared<ListItemNode>(QStringLiteral("l1"), folivane::ListItemType::unordered,
                                              AttributedText(QStringLiteral("item text"))),
               para("p2", AttributedText(QStringLiteral("tail"))),
               std::make_shared<ImageNode>(QStringLiteral("i3"), QStringLiteral("att://cat.png"), QStringLiteral("Grey cat")),
               std::make_shared<ImageNode>(QStringLiteral("i4"), QStringLiteral("att://cat.png")),
               std::make_shared<ImageNode>(QStringLiteral("i5"), QStringLiteral("https://example.org/a.png")),
               para("p6", AttributedText(Z + Z))});
    using folivane::DocumentPosition;
    using folivane::DocumentSelection;
    using folivane::TextNodePosition;
    using folivane::UpstreamDownstreamNodePosition;
    auto text = [](const QString &id, int o) { return DocumentPosition(id, TextNodePosition(o)); };
    // A pair of false and true on the same id covers the whole block.
    auto block = [](const QString &id, bool down) {
        return DocumentPosition(id, down ? UpstreamDownstreamNodePosition::downstream() : UpstreamDownstreamNodePosition::upstream());
    };
    // An absent value in want means there is nothing to copy, which is not the same as an empty
    // string. For attachment images the text is the reference, "@@" and a percent-encoded label:
    // "Grey cat" becomes Grey%20cat, and without alt text the label is cat.png, taken from the
    // reference itself. A web address stands alone, without a label.
    const struct {
        const char *name;
        DocumentSelection sel;
        std::optional<QString> want;
    } cases[] = {
        {"paragraph tail and item head, no bullet", {text("p0", 6), text("l1", 4)}, QStringLiteral("world\nitem")},
        {"reversed selection gives the same text", {text("l1", 4), text("p0", 6)}, QStringLiteral("world\nitem")},
        {"from the very end gives no leading break", {text("p0", 11), text("l1", 4)}, QStringLiteral("item")},
        {"ending at offset 0 leaves no trailing break", {text("p0", 6), text("p2", 0)}, QStringLiteral("world\nitem text")},
        {"image with alt", {block("i3", false), block("i3", true)}, QStringLiteral("att://cat.png@@Grey%20cat")},
        {"image without alt takes the host", {block("i4", false), block("i4", true)}, QStringLiteral("att://cat.png@@cat.png")},
        {"web image is its address", {block("i5", false), block("i5", true)}, QStringLiteral("https://example.org/a.png")},
        {"zero-width text copies nothing", {text("p6", 0), text("p6", 2)}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ops.plainTextFromSelection(c.sel), c.want) << c.name;
}

TEST_F(CopyCutTest, CopyWritesTextThenToastAndRecord) {
    open({QStringLiteral("alpha beta"), QStringLiteral("gamma")});
    caret(QStringLiteral("p0"), 3);
    // True here means the command was handled, not that something was copied: a bare caret only
    // brings up the hint.
    ASSERT_TRUE(ops.copySelectionToClipboardFromContextMenu());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Select text to copy first")});
    EXPECT_EQ(clip.writes, 0);

    // "alpha beta" from offset 6 gives "beta", and "gamma" up to offset 3 gives "gam".
    select(QStringLiteral("p0"), 6, QStringLiteral("p1"), 3);
    // The hint from the first call must go, since the next check compares the whole list.
    toasts.clear();
    ASSERT_TRUE(ops.copySelectionToClipboardFromContextMenu());
    EXPECT_EQ(clip.text(), QStringLiteral("beta\ngam"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied to clipboard")});
    // The record is compared without regard to outer whitespace: the two leading spaces and the
    // trailing break are not in the copied text, yet it still matches.
    EXPECT_TRUE(InternalRichClipboard::matches(QStringLiteral("  beta\ngam\n")));
    const auto doc = InternalRichClipboard::getDraftDoc(QStringLiteral("beta\ngam"));
    ASSERT_TRUE(doc);
    // One root entry for each paragraph the selection touches, here p0 and p1.
    EXPECT_EQ((*doc)["root"].size(), 2u);
}

TEST_F(CopyCutTest, FailedClipboardWriteChangesNothing) {
    open({QStringLiteral("keep every word"), QStringLiteral("second")});
    select(QStringLiteral("p0"), 0, QStringLiteral("p1"), 3);
    clip.failWrites = true;
    // A failed copy reports itself only through the return value and shows no toast, unlike the
    // failed cut below.
    EXPECT_FALSE(ops.copySelectionToClipboardFromContextMenu());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(InternalRichClipboard::isEmpty());

    // The selection still stands from the copy. Deleting it without a successful write would lose
    // the text, so both paragraphs must come through whole.
    ops.cutSelectionToClipboardFromContextMenu();
    // Only the two opened paragraphs are compared, so a further node after them would not matter.
    EXPECT_EQ(bodyTexts().mid(0, 2), (QStringList{QStringLiteral("keep every word"), QStringLiteral("second")}));
    EXPECT_TRUE(InternalRichClipboard::isEmpty());
    ASSERT_EQ(toasts.size(), 1);
    // Only the start of the message is fixed, which leaves its ending free to change.
    EXPECT_TRUE(toasts.front().startsWith(QStringLiteral("Could not write to the clipboard")));
}

TEST_F(CopyCutTest, CutDeletesAfterWriteAndSparesProtectedText) {
    open({QStringLiteral("one two"), QStringLiteral("three")});
    // Takes "two" from "one two" and "th" from "three". What is left, "one " and "ree", is joined
    // in the first paragraph, which keeps its id p0.
    select(QStringLiteral("p0"), 4, QStringLiteral("p1"), 2);
    ops.cutSelectionToClipboardFromContextMenu();
    EXPECT_EQ(clip.text(), QStringLiteral("two\nth"));
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("one ree"));
    EXPECT_EQ(toasts.last(), QStringLiteral("Cut to clipboard"));

    // A protected paragraph is not cut and the caret leaves it.
    openNodes({para("p0", AttributedText(QStringLiteral("locked"))).get()->copyWithAddedMetadata({{QStringLiteral("isDeletable"), false}}),
               para("p1", AttributedText(QStringLiteral("free")))});
    // The range "ock" lies wholly inside the protected paragraph, so nothing remains to cut and
    // the user gets the hint to select text.
    select(QStringLiteral("p0"), 1, QStringLiteral("p0"), 4);
    toasts.clear();
    ops.cutSelectionToClipboardFromContextMenu();
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("locked"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Select text to cut first")});
}

TEST_F(CopyCutTest, LoneTableCutTravelsAsMarkdownAndPastesBack) {
    openNodes({para("p0", AttributedText(QStringLiteral("before"))),
               std::make_shared<TableNode>(QStringLiteral("t1"), std::vector<TableNode::Row>{{AttributedText(QStringLiteral("a")), AttributedText(QStringLiteral("b"))},
                                                                                              {AttributedText(QStringLiteral("c")), AttributedText(QStringLiteral("d"))}}),
               para("p2", AttributedText(QStringLiteral("after")))});
    // Copying a lone table writes nothing.
    selectBlock(QStringLiteral("t1"));
    // Copy and cut differ for a lone table: the copy leaves the clipboard untouched, while the cut
    // below, on the same selection, writes the table out before removing it.
    ops.copySelectionToClipboardFromContextMenu();
    EXPECT_EQ(clip.writes, 0);

    ops.cutSelectionToClipboardFromContextMenu();
    EXPECT_EQ(toasts.last(), QStringLiteral("Cut to clipboard"));
    EXPECT_FALSE(shapes().contains(QStringLiteral("table")));
    EXPECT_TRUE(clip.text().contains(QStringLiteral("| a | b |"))) << clip.text().toStdString();
    // The rich record is looked up by the clipboard's plain text, so the two must agree for the
    // paste below to restore a real table instead of Markdown text.
    EXPECT_TRUE(InternalRichClipboard::matches(clip.text()));

    // The paste restores the table with a new id, through the rich record.
    caret(QStringLiteral("p2"), 5);
    // Nothing is put on the clipboard by hand here; the paste reads what the cut wrote.
    ops.handleCtrlVPaste();
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("InternalRichClipboard"));
    EXPECT_TRUE(shapes().contains(QStringLiteral("table [\"a\" | \"b\" / \"c\" | \"d\"]"))) << shapes().toStdString();
    EXPECT_FALSE(bodyIds().contains(QStringLiteral("t1")));
}

TEST_F(CopyCutTest, CutRecordIsTakenBeforeTheDelete) {
    open({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
    // Covers "rst", all of "second" and "th", so that "fi" and "ird" remain and merge into
    // "fiird".
    select(QStringLiteral("p0"), 2, QStringLiteral("p2"), 2);
    ops.cutSelectionToClipboardFromContextMenu();
    const auto doc = InternalRichClipboard::getDraftDoc(clip.text());
    ASSERT_TRUE(doc);
    // Three entries show that the record was built from the untouched document. After the delete
    // the three paragraphs are one, and a record taken then could not hold them all.
    EXPECT_EQ((*doc)["root"].size(), 3u);
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("fiird"));
}

} // namespace
