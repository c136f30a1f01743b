// The drop cap and the first-line indent in the real rich editor, driven with real keys: the
// cap holds the opening quote and the first letter over three lines with the text beside it
// and under it, the arrow keys walk the caret through the cap, typing keeps it, a window too
// narrow shows a plain paragraph; the first line of every other body paragraph starts two
// font sizes in, and the caret, clicks and arrows keep the node's own offsets.
#include "views/editor/drop_cap_builder.h"
#include "views/editor/first_line_indent_builder.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

// The curly quote is offset 0 and the H offset 1, so the cap covers offsets 0 to 2 and the text
// beside it starts at 2. The text must stay long enough to run past the cap, or the checks on the
// lines below it have nothing to measure.
const QString kOpening = QStringLiteral("“Hello world,” she said, and the paragraph went on long enough to run beside "
                                        "the large letter for three whole lines and then under it at the full width "
                                        "of the page, with a few more words so that the text below the cap has "
                                        "several lines of its own to show.");
// Must wrap in an 800 px window. Its word "second" lies at node offsets 4 to 10, which the
// selection test relies on.
const QString kSecond = QStringLiteral("The second paragraph is long enough to wrap: its first line starts two font sizes "
                                       "in and the lines after it start at the left edge of the text column again.");

DocumentNodePtr para(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// Drives a shown editor through its state, its layout and its input widget. Each test calls open()
// first, since the helpers dereference the view and the composer. Components are rebuilt as the
// document changes, so a component pointer should be fetched again after an edit or a caret move.
class DropCapEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;

    // Shows an editor with the given nodes and returns once the first one is laid out, so the list
    // must not be empty. A rhythm value gives the true cap, and no value gives the simple form. A
    // second call within a test replaces the editor, and with it every component fetched before.
    void open(NodeList nodes, bool dropCap, bool indent, std::optional<int> rhythm = 3, int width = 800) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.fontSize = 16;
        // Black on white, so that the darkness threshold in inkIn() separates letters from paper.
        params.fontColor = QStringLiteral("#000000");
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.dropCapEnabled = dropCap;
        params.firstLineIndent = indent;
        params.blockRhythm = rhythm;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(width, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // The nodes replace the one-letter markdown that the editor was created with.
        editor->state().open().initEditorWithNodes(nodes);
        // A failed assertion here only leaves open(); the test body itself goes on.
        ASSERT_TRUE(test::waitUntil([&] {
            return editor->editorView() && editor->editorView()->documentLayout().componentRect(nodes.front()->id());
        }));
        // Lets work still queued after the first layout run before the focus is set and anything
        // is measured.
        QTest::qWait(30);
        editor->activateWindow();
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    SingleColumnDocumentLayout &layout() { return editor->editorView()->documentLayout(); }
    MutableDocumentComposer &composer() { return *editor->state().composer(); }
    // Null when the block has no component or one of another kind, so the tests also use it to ask
    // which builder served a node.
    template <typename T> T *component(const QString &id) { return dynamic_cast<T *>(layout().getViewComponentByNodeId(id)); }

    void caret(const QString &id, int offset) {
        composer().setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(offset))));
        // Lets the view follow the new selection before the next key or measurement.
        QApplication::processEvents();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(editor->inputWidget(), Qt::Key(k), m);
        QApplication::processEvents();
    }
    // "id:offset" of a collapsed caret, else "range" or "none".
    QString where() {
        const auto s = composer().selection();
        if (!s)
            return QStringLiteral("none");
        // A collapsed selection on something other than text also counts as "range", because it
        // has no text offset to print.
        if (!s->isCollapsed() || !s->extent().nodePosition().isText())
            return QStringLiteral("range");
        return s->extent().nodeId() + QLatin1Char(':') + QString::number(s->extent().nodePosition().asText().offset());
    }
    // The caret's box at a node offset, relative to the block's own box.
    QRectF caretBox(const QString &id, int offset, TextAffinity affinity = TextAffinity::downstream) {
        // The affinity matters where one offset has two places: the end of one line and the start
        // of the next, or the right edge of the cap and the start of the text beside it. Upstream
        // picks the former, downstream the latter.
        const auto rect = layout().getRectForPosition(DocumentPosition(id, TextNodePosition(offset, affinity)));
        const auto block = layout().componentRect(id);
        if (!rect || !block)
            return QRectF();
        // Taking off the block's corner makes x = 0 the left edge of the text column, wherever the
        // block stands on the page.
        return rect->translated(-block->topLeft());
    }
    QString text(const QString &id) {
        auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(id));
        // An empty string also comes back for a node that is not text, so it does not prove that
        // the node is there and empty.
        return t ? t->text().text() : QString();
    }
    // The rows and columns of dark pixels inside a box of a block, in logical pixels.
    struct Ink {
        // The limits start inside out so that the first dark pixel sets all four. With no dark
        // pixel they keep these values, so check the pixel count before using them.
        double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
        int pixels = 0;
    };
    // Grabs the viewport and looks for dark pixels in a box given relative to the block. The block
    // has to be laid out, and whatever lies outside the visible viewport is not counted.
    Ink inkIn(const QString &id, QRectF box) {
        const QRectF block = *layout().componentRect(id);
        const QRectF shown = editor->editorView()->documentToViewport(box.translated(block.topLeft()));
        const QImage shot = editor->editorView()->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const double dpr = shot.devicePixelRatio();
        // The grab is in device pixels, so the box is scaled up first: at a ratio of 2, a box 100
        // wide covers 200 pixels. Cutting it to the image keeps pixel() within range.
        const QRect r = QRectF(shown.topLeft() * dpr, shown.size() * dpr).toAlignedRect().intersected(shot.rect());
        Ink ink;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 100) {
                    ++ink.pixels;
                    // Counted from the box's corner and scaled back: at a ratio of 2, a pixel 30
                    // rows down gives 15.
                    ink.top = std::min(ink.top, (y - r.top()) / dpr);
                    ink.bottom = std::max(ink.bottom, (y - r.top()) / dpr);
                    ink.left = std::min(ink.left, (x - r.left()) / dpr);
                    ink.right = std::max(ink.right, (x - r.left()) / dpr);
                }
        return ink;
    }
};

TEST_F(DropCapEditorTest, CapHoldsTheQuoteAndTheLetterOverThreeLines) {
    open({para("p1", kOpening), para("p2", QStringLiteral("After."))}, true, false);
    auto *cap = component<TrueDropCapComponent>("p1");
    ASSERT_NE(cap, nullptr) << "the first content paragraph gets the true drop cap";
    ASSERT_TRUE(cap->metrics().has_value());
    EXPECT_EQ(cap->metrics()->linesBeside, 3);
    EXPECT_EQ(component<TrueDropCapComponent>("p2"), nullptr) << "no other paragraph gets a cap";

    // The caret before the quote, between quote and letter and after the letter: in the cap.
    const QRectF capBox = cap->capBox();
    // Offset 2 is measured here with upstream affinity, at the right edge of the cap. The same
    // offset downstream, used further down, is the start of the text beside it.
    const QRectF before = caretBox("p1", 0), between = caretBox("p1", 1), after = caretBox("p1", 2, TextAffinity::upstream);
    EXPECT_LT(before.left(), between.left());
    EXPECT_LT(between.left(), after.left());
    // Offset 10 lies in the ordinary text beside the cap, so its caret height stands for one line.
    EXPECT_GT(between.height(), 2.5 * caretBox("p1", 10).height()) << "the cap is about three lines tall";
    // The text beside starts right of the cap on the first line; the text below at the left edge under it.
    const QRectF beside = caretBox("p1", 2);
    EXPECT_GE(beside.left(), capBox.left() + after.left() - 1);
    EXPECT_NEAR(beside.top(), 0, 1);
    // The offset where the text below the cap begins: offsets 2 up to this one stand beside the
    // cap. It has to fall inside the text for both parts to exist.
    const int wrap = cap->wrapEnd();
    ASSERT_GT(wrap, 2);
    ASSERT_LT(wrap, kOpening.size());
    const QRectF below = caretBox("p1", wrap);
    EXPECT_NEAR(below.left(), 0, 1);
    EXPECT_GE(below.top(), cap->metrics()->capBoxHeight - 1);
    EXPECT_GT(caretBox("p1", wrap - 1).left(), beside.left()) << "the last character beside the cap stands right of it";

    // The painted cap: ink left of the text beside it, reaching over about three lines.
    const Ink ink = inkIn("p1", QRectF(0, 0, cap->metrics()->indent, cap->metrics()->capBoxHeight + 10));
    // Comes first, because without ink the limits compared below would still be their starting
    // values.
    ASSERT_GT(ink.pixels, 100);
    const double lineHeight = caretBox("p1", 10).height();
    // The factor is lower than for the caret box, since ink leaves out the empty space above the
    // capital and below the baseline.
    EXPECT_GT(ink.bottom - ink.top, 1.7 * lineHeight) << "the capital spans from the first line's top to the third baseline";
    EXPECT_LT(ink.left, 6) << "the quote mark comes first";
}

TEST_F(DropCapEditorTest, ArrowKeysWalkTheCaretThroughTheCapAndTypingKeepsIt) {
    open({para("p1", kOpening), para("p2", QStringLiteral("After."))}, true, false);
    ASSERT_NE(component<TrueDropCapComponent>("p1"), nullptr);
    caret("p1", 3);
    // Each press moves one offset, so the quote and the letter are separate stops although they
    // are drawn as one cap.
    for (const QString expected : {QStringLiteral("p1:2"), QStringLiteral("p1:1"), QStringLiteral("p1:0")}) {
        key(Qt::Key_Left);
        ASSERT_EQ(where(), expected);
    }
    key(Qt::Key_Left);
    EXPECT_EQ(where(), QStringLiteral("p1:0")) << "nothing lies before the cap";
    for (const QString expected : {QStringLiteral("p1:1"), QStringLiteral("p1:2"), QStringLiteral("p1:3")}) {
        key(Qt::Key_Right);
        ASSERT_EQ(where(), expected);
    }
    // Home from the first line beside the cap goes before the cap; End stays on that line.
    key(Qt::Key_Home);
    EXPECT_EQ(where(), QStringLiteral("p1:0"));
    // Down from the cap: the second line beside it.
    key(Qt::Key_Down);
    const auto *cap = component<TrueDropCapComponent>("p1");
    const QRectF second = caretBox("p1", composer().selection()->extent().nodePosition().asText().offset());
    // A top beyond 10 px means that the caret left the first line, and the left edge checked next
    // means that it is beside the cap and not under it.
    EXPECT_GT(second.top(), 10) << where().toStdString();
    EXPECT_GT(second.left(), cap->metrics()->indent - 1);

    // Typing in the text beside the cap: the cap stays and shows the typed text.
    caret("p1", 2);
    // Five characters typed at offset 2 turn "“Hello" into "“Hey, hello" and leave the caret at 2
    // + 5 = 7.
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("ey, h"));
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return text("p1").startsWith(QStringLiteral("“Hey, hello world")); }))
        << text("p1").left(20).toStdString();
    EXPECT_EQ(where(), QStringLiteral("p1:7"));
    // Typing may build the block anew, so the component is looked up again on each poll.
    ASSERT_TRUE(test::waitUntil([&] { return component<TrueDropCapComponent>("p1") != nullptr; }));
    EXPECT_TRUE(component<TrueDropCapComponent>("p1")->metrics().has_value());
    EXPECT_GT(caretBox("p1", 7).left(), component<TrueDropCapComponent>("p1")->metrics()->indent);
}

TEST_F(DropCapEditorTest, ANarrowWindowShowsAPlainParagraphAndWideningBringsTheCapBack) {
    open({para("p1", kOpening), para("p2", QStringLiteral("After."))}, true, false);
    ASSERT_TRUE(component<TrueDropCapComponent>("p1")->metrics().has_value());
    // 16 px text: less than three font sizes beside the cap leaves no room for it.
    editor->resize(120, 700);
    // The limit is 3 × 16 = 48 px beside the cap. The block keeps its drop-cap component and only
    // loses the metrics, so the test asks for those and not for another type. The width condition
    // makes sure that the narrow layout is the one measured.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *c = component<TrueDropCapComponent>("p1");
        return c && !c->metrics().has_value() && layout().componentRect("p1")->width() < 120;
    }));
    QTest::qWait(30);
    const QRectF first = caretBox("p1", 0), next = caretBox("p1", 1);
    // Without metrics the first caret sits at the column edge, and the arrows below step through
    // the quote and the letter like through any other text.
    EXPECT_NEAR(first.left(), 0, 1);
    EXPECT_NEAR(next.height(), first.height(), 0.5) << "the quote is body text now";
    caret("p1", 3);
    key(Qt::Key_Left);
    EXPECT_EQ(where(), QStringLiteral("p1:2"));
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(where(), QStringLiteral("p1:4"));
    key(Qt::Key_Down);
    EXPECT_GT(caretBox("p1", composer().selection()->extent().nodePosition().asText().offset()).top(), first.top());

    editor->resize(800, 700);
    // The metrics come back from the resize alone, without an edit to the paragraph.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *c = component<TrueDropCapComponent>("p1");
        return c && c->metrics().has_value();
    }));
}

TEST_F(DropCapEditorTest, TheCapLandsOnTheFirstContentParagraphOnly) {
    QVariantMap heading{{QStringLiteral("blockType"), QStringLiteral("header2")}};
    // The nodes before p1 are each passed over for a reason of their own: a heading, an empty
    // paragraph, one of blanks only, and one holding just a zero-width space.
    open({para("h", QStringLiteral("Title"), heading), para("e", QString()), para("w", QStringLiteral("   ")),
          para("z", QString(QChar(0x200B))), para("p1", QStringLiteral("Then the text starts here and goes on.")),
          para("p2", QStringLiteral("More text."))},
         true, false);
    EXPECT_EQ(component<TrueDropCapComponent>("h"), nullptr);
    EXPECT_EQ(component<TrueDropCapComponent>("w"), nullptr);
    auto *cap = component<TrueDropCapComponent>("p1");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->metrics()->linesBeside, 1) << "a short paragraph takes the two-line cap";
    // The cap takes up two lines although the text fills only one, so the lines reserved and the
    // lines of text beside the cap are separate figures.
    EXPECT_EQ(cap->metrics()->wrapLines, 2);
    // A wrap end equal to the text's length means that nothing is left to go below the cap.
    EXPECT_EQ(cap->wrapEnd(), int(text("p1").size())) << "all of it stands beside the cap";
    EXPECT_EQ(component<TrueDropCapComponent>("p2"), nullptr);
}

TEST_F(DropCapEditorTest, SimpleFormKeepsTheLetterInAColumnOfItsOwn) {
    open({para("p1", QStringLiteral("The simple form sets the first letter beside the paragraph."))}, true, false,
         std::nullopt);
    auto *simple = component<DropCapParagraphComponent>("p1");
    ASSERT_NE(simple, nullptr) << "without the block rhythm the simple form serves";
    EXPECT_EQ(simple->capText(), QStringLiteral("T"));
    // Comes to 51.2 × 0.85 + 8 = 51.52 px at the 16 px font size.
    EXPECT_NEAR(simple->capColumn().width(), 16 * 3.2 * 0.85 + 8, 1e-6);
    // Comes to 25.6 × 3 = 76.8 px.
    EXPECT_NEAR(simple->capColumn().height(), 16 * 1.6 * 3, 1e-6);
    // The letter stays in the text at next to no width: the caret after it is at the column's edge.
    EXPECT_NEAR(caretBox("p1", 1).left(), simple->capColumn().width(), 2.5);
    // Two steps lead from offset 2 to 0, so the letter still counts as one character although it
    // is drawn in the column.
    caret("p1", 2);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(where(), QStringLiteral("p1:0"));
    // Selecting from the start fills the column; from offset 1 it does not.
    composer().setSelectionWithReason(DocumentSelection(DocumentPosition("p1", TextNodePosition(0)),
                                                        DocumentPosition("p1", TextNodePosition(5))));
    // Waits, because the component learns of the selection only when the view catches up with the
    // composer.
    ASSERT_TRUE(test::waitUntil([&] { return component<DropCapParagraphComponent>("p1")->isDropCapSelected(); }));
    composer().setSelectionWithReason(DocumentSelection(DocumentPosition("p1", TextNodePosition(1)),
                                                        DocumentPosition("p1", TextNodePosition(5))));
    ASSERT_TRUE(test::waitUntil([&] { return !component<DropCapParagraphComponent>("p1")->isDropCapSelected(); }));
}

TEST_F(DropCapEditorTest, FirstLineIndentIndentsTheFirstLineOfBodyParagraphs) {
    QVariantMap heading{{QStringLiteral("blockType"), QStringLiteral("header1")}};
    QVariantMap quote{{QStringLiteral("blockType"), QStringLiteral("blockquote")}};
    // The editor's own headings: a heading level, and a heading-body run over their text.
    AttributedText headingText(QStringLiteral("Chapter"));
    // "Chapter" has seven letters, so the range ends on the last letter, offset 6, and not behind
    // it.
    headingText.addAttribution(namedAttribution(QStringLiteral("h2_body")), SpanRange{0, 6});
    const QVariantMap level{{QStringLiteral("qxHeadingLevel"), 2}};
    open({para("p1", kOpening), para("p2", kSecond), para("h", QStringLiteral("A heading"), heading),
          std::make_shared<ParagraphNode>("h2", headingText, level), para("h0", QString(), level),
          para("q", QStringLiteral("A quote"), quote), para("e", QString())},
         true, true);
    // This node has no header block type. Its heading level alone must keep the indent away, as it
    // does for the empty heading below.
    EXPECT_EQ(component<FirstLineIndentParagraphComponent>("h2"), nullptr);
    EXPECT_EQ(component<FirstLineIndentParagraphComponent>("h0"), nullptr) << "an empty heading is no body paragraph";
    // Both settings are on here, and the cap wins for the first paragraph.
    EXPECT_NE(component<TrueDropCapComponent>("p1"), nullptr) << "the drop-cap paragraph gets no indent";
    auto *indented = component<FirstLineIndentParagraphComponent>("p2");
    ASSERT_NE(indented, nullptr);
    // The indent is a placeholder put into the shown text in front of the node's own. Offsets have
    // to be translated between the two, which the caret and arrow checks below verify.
    EXPECT_TRUE(indented->hasInjectedPlaceholder());
    EXPECT_NEAR(caretBox("p2", 0).left(), 32, 1) << "two font sizes of 16";
    // The second line starts at the edge.
    const auto down = indented->getPositionOneLineDown(TextNodePosition(0));
    ASSERT_TRUE(down.has_value());
    // Moving down keeps the caret near the indent's x, so the start of that line is looked up
    // before its left edge is measured.
    EXPECT_NEAR(caretBox("p2", indented->getPositionAtStartOfLine(*down).offset()).left(), 0, 1);
    EXPECT_EQ(component<FirstLineIndentParagraphComponent>("h"), nullptr);
    EXPECT_EQ(component<FirstLineIndentParagraphComponent>("q"), nullptr);

    // Arrows: left at offset 0 leaves the paragraph; Home goes to offset 0 and stays.
    caret("p2", 5);
    key(Qt::Key_Home);
    EXPECT_EQ(where(), QStringLiteral("p2:0"));
    key(Qt::Key_Left);
    // The caret lands behind the last character of p1, whose offset equals the text's length.
    EXPECT_EQ(where(), QStringLiteral("p1:") + QString::number(kOpening.size()));
    key(Qt::Key_Right);
    EXPECT_EQ(where(), QStringLiteral("p2:0"));
    key(Qt::Key_Right);
    EXPECT_EQ(where(), QStringLiteral("p2:1"));

    // A click inside the indent puts the caret at offset 0.
    const QRectF block = *layout().componentRect("p2");
    // Ten pixels in is well inside the 32 px indent, where no character of the node stands.
    const QPointF inIndent = editor->editorView()->documentToViewport(block.topLeft() + QPointF(10, caretBox("p2", 0).center().y()));
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, inIndent.toPoint());
    QApplication::processEvents();
    EXPECT_EQ(where(), QStringLiteral("p2:0"));

    // An empty paragraph shows its caret at the indent; its first character appears there.
    auto *empty = component<FirstLineIndentParagraphComponent>("e");
    ASSERT_NE(empty, nullptr);
    // With no text there is no placeholder, yet the caret still stands at 32 px, so the empty
    // paragraph gets its indent in another way.
    EXPECT_FALSE(empty->hasInjectedPlaceholder());
    EXPECT_NEAR(caretBox("e", 0).left(), 32, 1);
    caret("e", 0);
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("W"));
    ASSERT_TRUE(test::waitUntil([&] { return text("e") == QStringLiteral("W"); }));
    // Waited for separately from the text: the node changes first, and the block that shows it
    // follows.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *c = component<FirstLineIndentParagraphComponent>("e");
        return c && c->hasInjectedPlaceholder();
    }));
    EXPECT_EQ(where(), QStringLiteral("e:1"));
    EXPECT_NEAR(caretBox("e", 0).left(), 32, 1);
    // The caret after the W lies clearly right of 32 px, so the letter was drawn behind the indent
    // and not within it.
    EXPECT_GT(caretBox("e", 1).left(), 34);
}

TEST_F(DropCapEditorTest, IndentedSelectionAndWordsKeepNodeOffsets) {
    open({para("p2", kSecond)}, false, true);
    auto *indented = component<FirstLineIndentParagraphComponent>("p2");
    ASSERT_NE(indented, nullptr);
    // "The second": node offsets 4 to 10 cover "second".
    const QRectF chars = indented->getRectForSelection(TextNodePosition(4), TextNodePosition(10));
    // The rectangle's edges must match the carets at the same node offsets. If the placeholder
    // were counted, the rectangle would sit one character off.
    EXPECT_NEAR(chars.left(), caretBox("p2", 4).left(), 0.5);
    EXPECT_NEAR(chars.right(), caretBox("p2", 10).left(), 0.5);
    // Offset 6 lies within "second". The answer has to be 4 to 10 in node offsets; with the
    // placeholder left in, it would be 5 to 11.
    const TextNodeSelection word = indented->getWordSelectionAt(TextNodePosition(6));
    EXPECT_EQ(word.start(), 4);
    EXPECT_EQ(word.end(), 10);
    const TextNodeSelection all = indented->getContiguousTextSelectionAt(TextNodePosition(6));
    // The whole text is reported without the placeholder: it starts at 0 and is no longer than the
    // node's own text.
    EXPECT_EQ(all.start(), 0);
    EXPECT_EQ(all.end(), int(kSecond.size()));
    // A double click on the word selects its node range.
    const QRectF block = *layout().componentRect("p2");
    const QPointF at = editor->editorView()->documentToViewport(block.topLeft() + caretBox("p2", 6).center());
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    // The first click already places the caret, which proves that the hit test translates its
    // offset, before the second click widens it to the word.
    EXPECT_EQ(where(), QStringLiteral("p2:6"));
    QTest::qWait(60); // the second press of a double click comes a moment after the first
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QApplication::processEvents();
    const auto s = composer().selection();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->base().nodePosition().asText().offset() + s->extent().nodePosition().asText().offset(), 14)
        << "4 and 10, in either direction: " << s->base().nodePosition().asText().offset() << "," << s->extent().nodePosition().asText().offset();
}

TEST_F(DropCapEditorTest, SwitchingTheSettingsRebuildsTheBlocks) {
    open({para("p1", kOpening), para("p2", kSecond)}, false, false);
    EXPECT_EQ(component<TrueDropCapComponent>("p1"), nullptr);
    EXPECT_EQ(component<FirstLineIndentParagraphComponent>("p2"), nullptr);
    // Starts from a copy of the current parameters, so that only the two switches differ when they
    // are set again.
    RichDocEditorParams params = editor->params();
    params.dropCapEnabled = true;
    params.firstLineIndent = true;
    editor->setParams(std::move(params));
    // The view is checked on every poll, since it may be absent for a while as the new settings
    // are applied.
    ASSERT_TRUE(test::waitUntil([&] {
        return editor->editorView() && component<TrueDropCapComponent>("p1") && component<FirstLineIndentParagraphComponent>("p2");
    }));
    params = editor->params();
    params.firstLineIndent = false;
    editor->setParams(std::move(params));
    ASSERT_TRUE(test::waitUntil([&] { return editor->editorView() && component<FirstLineIndentParagraphComponent>("p2") == nullptr; }));
    // Back at the edge of the column, so the placeholder went away together with its component.
    EXPECT_NEAR(caretBox("p2", 0).left(), 0, 1);
}

TEST_F(DropCapEditorTest, TheCapMovesWithTheFirstContentParagraph) {
    open({para("e", QString()), para("p1", kOpening)}, true, false);
    ASSERT_NE(component<TrueDropCapComponent>("p1"), nullptr);
    caret("e", 0);
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("Now"));
    ASSERT_TRUE(test::waitUntil([&] { return text("e") == QStringLiteral("Now"); }));
    // Both halves belong in one wait: the cap depends on the whole document, so typing into one
    // paragraph must also rebuild the other.
    ASSERT_TRUE(test::waitUntil([&] {
        return component<TrueDropCapComponent>("e") != nullptr && component<TrueDropCapComponent>("p1") == nullptr;
    })) << "the typed paragraph takes the cap and the one after it gives it up";
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Backspace);
    // The emptied paragraph may hold a zero-width space instead of no text at all. Either form
    // counts as empty and hands the cap back.
    ASSERT_TRUE(test::waitUntil([&] { return text("e").isEmpty() || text("e") == QString(QChar(0x200B)); }));
    EXPECT_TRUE(test::waitUntil([&] { return component<TrueDropCapComponent>("p1") != nullptr; }));
    EXPECT_EQ(component<TrueDropCapComponent>("e"), nullptr);
}

TEST_F(DropCapEditorTest, UpAndDownCrossBetweenTheTextBesideAndBelowTheCap) {
    // Long enough for full lines under the cap.
    open({para("p1", kOpening + QLatin1Char(' ') + kSecond + QLatin1Char(' ') + kSecond)}, true, false);
    auto *cap = component<TrueDropCapComponent>("p1");
    ASSERT_TRUE(cap && cap->metrics());
    const int wrap = cap->wrapEnd();
    // Three characters before the wrap end is on the last line beside the cap, so a single Down
    // has to cross to the text below.
    const QRectF lastBeside = caretBox("p1", wrap - 3);
    // The component is asked directly first, and the key must then land on the same offset. This
    // shows that the editor uses the component's own movement across its pieces.
    const auto direct = cap->movePositionDown(TextNodePosition(wrap - 3));
    ASSERT_TRUE(direct.has_value());
    caret("p1", wrap - 3);
    key(Qt::Key_Down);
    EXPECT_EQ(where(), QStringLiteral("p1:") + QString::number(direct->asText().offset())) << "wrap " << wrap;
    const int below = composer().selection()->extent().nodePosition().asText().offset();
    EXPECT_GE(below, wrap) << "into the first line under the cap";
    const QRectF down = caretBox("p1", below);
    EXPECT_GE(down.top(), cap->metrics()->capBoxHeight - 1);
    // Character edges on two lines seldom line up, so about a letter's width either way is
    // allowed.
    EXPECT_NEAR(down.left(), lastBeside.left(), 20) << "near the same x";
    key(Qt::Key_Up);
    const int back = composer().selection()->extent().nodePosition().asText().offset();
    EXPECT_LT(back, wrap);
    EXPECT_NEAR(caretBox("p1", back).top(), lastBeside.top(), 1) << "back on the last line beside the cap";
    EXPECT_NEAR(caretBox("p1", back).left(), lastBeside.left(), 20);

    // A selection from inside the cap to the text below covers all three pieces (the caret's
    // moves built the block anew).
    cap = component<TrueDropCapComponent>("p1");
    ASSERT_TRUE(cap && cap->metrics());
    // Offset 1 is inside the cap and wrap + 5 in the text below, so the rectangle must start left
    // of the text beside, reach the top of the block and end under the cap.
    const QRectF all = cap->getRectForSelection(TextNodePosition(1), TextNodePosition(wrap + 5));
    EXPECT_LT(all.left(), cap->metrics()->indent);
    EXPECT_GE(all.bottom(), caretBox("p1", wrap + 5).bottom() - 0.5);
    EXPECT_LE(all.top(), 0.5);
}

TEST_F(DropCapEditorTest, ADoubleClickOnTheCapSelectsTheWholeWord) {
    open({para("p1", QStringLiteral("The cap letter belongs to its word, and a double click on it selects all of it "
                                    "across the cap and the text beside it, as in any paragraph of the note."))},
         true, false);
    auto *cap = component<TrueDropCapComponent>("p1");
    ASSERT_TRUE(cap && cap->metrics());
    const QRectF block = *layout().componentRect("p1");
    // This text opens without a quote mark, so the middle of the cap is on the letter T.
    const QPointF at = editor->editorView()->documentToViewport(block.topLeft() + cap->capBox().center());
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    // A short pause, so that the second press counts as the second half of a double click.
    QTest::qWait(60);
    QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QApplication::processEvents();
    const auto s = composer().selection();
    ASSERT_TRUE(s.has_value());
    // The selection may run in either direction, so the smaller and the larger offset are
    // compared. The word is 0 to 3, although only its first letter is in the cap.
    const int a = s->base().nodePosition().asText().offset(), b = s->extent().nodePosition().asText().offset();
    EXPECT_EQ(std::min(a, b), 0);
    EXPECT_EQ(std::max(a, b), 3) << "\"The\", cap and text beside it";
}

TEST_F(DropCapEditorTest, ABlockOfTheProductsOwnKindFirstTakesTheCapsPlace) {
    QVariantMap rule{{QStringLiteral("qxBlockType"), QStringLiteral("hr")}};
    // The rule's text is a lone zero-width space, which an ordinary paragraph would be passed over
    // for. Here the block type makes it count as content.
    open({para("r", QString(QChar(0x200B)), rule), para("p1", kOpening)}, true, false);
    EXPECT_EQ(component<TrueDropCapComponent>("r"), nullptr);
    EXPECT_EQ(component<TrueDropCapComponent>("p1"), nullptr) << "the block is the note's first content; no paragraph gets the cap";
}

TEST_F(DropCapEditorTest, TheBuildersStandBeforeTheStockParagraphsDropCapFirst) {
    // Gives the position of the first builder that the probe accepts, or -1. It reads the editor
    // when called, so it still works after the second open() has replaced that editor.
    auto indexOf = [&](auto probe) {
        const auto &builders = editor->editorView()->config().componentBuilders;
        for (size_t i = 0; i < builders.size(); ++i)
            if (probe(builders[i].get()))
                return int(i);
        return -1;
    };
    auto isDropCap = [](const ComponentBuilder *b) { return dynamic_cast<const DropCapParagraphBuilder *>(b) != nullptr; };
    auto isIndent = [](const ComponentBuilder *b) { return dynamic_cast<const FirstLineIndentParagraphBuilder *>(b) != nullptr; };
    auto isStock = [](const ComponentBuilder *b) { return dynamic_cast<const ParagraphComponentBuilder *>(b) != nullptr; };
    open({para("p1", kOpening)}, true, true);
    const int cap = indexOf(isDropCap), indent = indexOf(isIndent), stock = indexOf(isStock);
    ASSERT_GE(cap, 0);
    // The cap's builder comes directly before the indent's, in line with a cap paragraph getting
    // no indent when both are on.
    EXPECT_EQ(indent, cap + 1);
    EXPECT_GT(stock, indent);
    open({para("p1", kOpening)}, false, false);
    // With the settings off the two builders are missing from the list altogether, instead of
    // standing there and declining every node.
    EXPECT_EQ(indexOf(isDropCap), -1);
    EXPECT_EQ(indexOf(isIndent), -1);
}

} // namespace
} // namespace zd
