// Inline formulas in the real rich editor, driven by real mouse and key events: they show in the
// text, a double press opens the formula dialog (a single one does not, nor one just after a
// dialog closed), its result is written back into the formula that was pressed, an inline
// formula switched to display becomes a math block after its paragraph, and the pane's formula
// tools and the menu's formula editor insert formulas that open in the dialog.
#include "core/editor/inline_attributions.h"
#include "core/math/math_edit_logic.h"
#include "core/editor/wys_controller.h"
#include "views/editor/inline_math_widget.h"
#include "views/editor/rich_doc_editor.h"
#include "views/math/math_edit_dialog.h"
#include "ui/common/movable_dialog.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

// The object replacement character U+FFFC holds a formula's place in the paragraph text. It takes
// one text offset, and the placeholder carrying the LaTeX source is keyed by that same offset.
const QChar kMdObj(0xFFFC);

// Checks each top-level widget itself and then its children, so the dialog is found whether it is
// a window of its own or sits inside the editor's window. Hidden dialogs are passed over, so null
// means that none is showing, not that none exists.
MathEditDialogState *mdOpenDialog() {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *state = qobject_cast<MathEditDialogState *>(top); state && state->isVisible())
            return state;
        for (auto *state : top->findChildren<MathEditDialogState *>())
            if (state->isVisible())
                return state;
    }
    return nullptr;
}

// Shared ground for the editor tests. openEditor shows a real editor on given nodes, formulaBox
// finds where a formula settled, click presses there, mdOpenDialog picks up the dialog that
// results, and latexAt reads back what the document holds. Most steps are polled with waitUntil
// because the editor and the typesetter work through the event loop.
class MathDocumentTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A dialog left open by a failed step is closed before the next test.
        if (MathEditDialogState *dialog = mdOpenDialog()) {
            QTest::keyClick(dialog->input(), Qt::Key_Escape);
            QTest::keyClick(dialog->input(), Qt::Key_Escape);
            // The result of the wait is not asserted, so a dialog that stays open does not fail
            // the test here.
            test::waitUntil([] { return mdOpenDialog() == nullptr; });
        }
    }

    // The nodes go through a scratch editor state first, which turns them into draft JSON; the
    // shown editor then loads that JSON as it would a saved draft. The editor is handed a pointer
    // to the fixture's controller and a callback that captures the fixture, so it must not outlive
    // the test object. A local in the test body meets this.
    std::unique_ptr<RichDocEditor> openEditor(const NodeList &nodes) {
        RichDocEditorState writer;
        writer.open().initEditorWithNodes(nodes);
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.fontColor = QStringLiteral("#1428A0");
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.controller = &controller;
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        editor->activateWindow();
        // The editor takes the keyboard first, as a user's first click into it gives it.
        test::waitUntil([&] { return editor->inputWidget() != nullptr; });
        if (QWidget *input = editor->inputWidget())
            input->setFocus(Qt::MouseFocusReason);
        // Lets the event loop run so that activation and focus changes are handled before a test
        // sends its first click.
        QTest::qWait(100);
        return editor;
    }

    static DocumentNodePtr paragraph(const QString &id, const AttributedText &text, QVariantMap meta = {}) {
        return std::make_shared<ParagraphNode>(id, text, meta);
    }
    // "sum " formula " and " formula.
    static AttributedText twoFormulas(const QString &first, const QString &second) {
        // The placeholder keys must match the object characters: "sum " fills offsets 0 to 3, so
        // the first formula is at 4; " and " fills 5 to 9, so the second is at 10. The text is 11
        // long. Changing the words means changing these keys and the offsets used in the tests.
        return AttributedText(QStringLiteral("sum ") + kMdObj + QStringLiteral(" and ") + kMdObj, {},
                              {{4, mathPlaceholder(first)}, {10, mathPlaceholder(second)}});
    }

    // The formula's box in the viewport once the typesetter drew it.
    static std::optional<QRectF> formulaBox(RichDocEditor &editor, const QString &id, int offset) {
        // The box is measured again on each poll until it holds still, because a click aimed at an
        // early measurement could miss once the typeset formula takes another width. Empty is
        // returned if it never settles within 20 seconds.
        std::optional<QRectF> box;
        std::optional<QRectF> first;
        QElapsedTimer stableSince;
        stableSince.start();
        const bool ready = test::waitUntil(
            [&] {
                if (!editor.editorView())
                    return false;
                // Forces the layout up to date, so that the rectangles read next belong to the
                // current text.
                editor.editorView()->ensureLaidOut();
                const auto &layout = editor.editorView()->documentLayout();
                const auto before = layout.getRectForPosition(DocumentPosition(id, TextNodePosition(offset)));
                const auto after = layout.getRectForPosition(DocumentPosition(id, TextNodePosition(offset + 1)));
                // The positions before and after the object character are joined into one
                // rectangle, which spans the formula's width. Either one may be missing while the
                // layout is not ready.
                const auto rect = before && after ? std::optional(before->united(*after)) : std::nullopt;
                // A rectangle narrower than 4 has no real room for a formula yet, so it does not
                // count as a first measurement.
                if (!rect || rect->width() < 4)
                    return false;
                // Settled: the typeset formula replaced the source shown meanwhile.
                // The source shows while the typesetter works; its result then takes another
                // width. Settled: changed once and steady since, or steady for long.
                const QRectF shown = editor.editorView()->documentToViewport(*rect);
                if (!first)
                    first = shown;
                // On the first poll box is still empty, so it differs and starts the clock. Later
                // a change in size or in place starts it again, since the comparison is of whole
                // rectangles in viewport coordinates.
                if (box != shown) {
                    box = shown;
                    stableSince.restart();
                    return false;
                }
                // For example, a box first 60 wide that turns 25 wide is accepted once it has
                // stayed so for 200 ms. A box that never changes, as when the result was there
                // from the start, is accepted after 3000 ms.
                return (shown != *first && stableSince.elapsed() >= 200) || stableSince.elapsed() >= 3000;
            },
            std::chrono::milliseconds(20000));
        return ready ? box : std::nullopt;
    }

    // Sends a plain press and release straight to the viewport. Two calls in a row make two such
    // pairs with no double-click event between them, so the editor has to recognise the double
    // press from the presses themselves.
    static void click(RichDocEditor &editor, QPointF at) {
        QTest::mousePress(editor.editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QTest::mouseRelease(editor.editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }

    static QString latexAt(RichDocEditor &editor, const QString &id, int offset) {
        const auto node = nodeAs<TextNode>(editor.state().tryGetNodeById(id));
        return node ? mathPlaceholderLatex(node->text().placeholders().value(offset)).value_or("<none>") : "<no node>";
    }

    // Clears and types through key events, so the dialog sees the change as a user's editing and
    // not as a text set from code.
    static void replaceSource(MathEditDialogState *dialog, const QString &source) {
        dialog->input()->selectAll();
        QTest::keyClick(dialog->input(), Qt::Key_Delete);
        QTest::keyClicks(dialog->input(), source);
    }

    WysController controller;
    // Text of each draft the editor reported, oldest first. A test clears it before an action to
    // see only the drafts that follow.
    std::vector<QString> drafts;
};

// Both formulas have the same source, so only the pressed position can tell them apart. An edit
// that looked the formula up by its LaTeX could change the first one and would fail here.
TEST_F(MathDocumentTest, DoublePressOnTheSecondOfTwoEqualFormulasEditsTheSecond) {
    auto editor = openEditor({paragraph("p", twoFormulas("x^2", "x^2")), paragraph("q", AttributedText("below"))});
    const auto second = formulaBox(*editor, "p", 10);
    ASSERT_TRUE(second) << "the inline formula shows in the text";
    const auto first = formulaBox(*editor, "p", 4);
    ASSERT_TRUE(first);
    EXPECT_GT(second->left(), first->right()) << "both formulas take room of their own";

    // One click only places the caret.
    click(*editor, second->center());
    // Gives a wrongly opened dialog time to appear, and keeps this click apart from the two that
    // follow.
    QTest::qWait(500);
    EXPECT_EQ(mdOpenDialog(), nullptr) << "a single click opens nothing";

    click(*editor, second->center());
    click(*editor, second->center());
    MathEditDialogState *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = mdOpenDialog()) != nullptr; })) << "a double press opens the dialog";
    EXPECT_EQ(dialog->input()->toPlainText(), QStringLiteral("x^2"));
    replaceSource(dialog, QStringLiteral("y+1"));
    // Emptied just before confirming, so that the draft checked below can only come from this
    // point on.
    drafts.clear();
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return latexAt(*editor, "p", 10) == u"y+1"; })) << "the second formula takes it";
    EXPECT_EQ(latexAt(*editor, "p", 4), QStringLiteral("x^2")) << "the first stays";
    ASSERT_FALSE(drafts.empty());
    EXPECT_TRUE(drafts.back().contains(QStringLiteral("y+1"))) << "the draft is written at once";
    // The formula takes offset 10, so the place right after it is 11, the end of the text.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto s = editor->state().composer()->selection();
        return s && s->isCollapsed() && s->extent() == DocumentPosition("p", TextNodePosition(11));
    })) << "the caret stands after the formula";

    // Within 600 ms after the dialog closed a double press does not reopen it.
    ASSERT_TRUE(test::waitUntil([&] { return mdOpenDialog() == nullptr; }));
    const auto again = formulaBox(*editor, "p", 10);
    ASSERT_TRUE(again);
    click(*editor, again->center());
    click(*editor, again->center());
    QTest::qWait(150);
    EXPECT_EQ(mdOpenDialog(), nullptr) << "no reopening right after closing";
}

// A double click as the window system delivers it (press, release, double-click, release)
// opens the formula's dialog, and the dialog's panel opens beside the formula, not over it
// nor in the middle of the window.
TEST_F(MathDocumentTest, ADoubleClickOpensTheDialogBesideTheFormula) {
    // The words before the formula are 34 characters long, which is why its placeholder is keyed
    // at 34.
    auto editor = openEditor({paragraph("p", AttributedText(QStringLiteral("a formula further along the line: ") + kMdObj + " end",
                                                            {}, {{34, mathPlaceholder("x^2")}})),
                              paragraph("q", AttributedText("below"))});
    const auto box = formulaBox(*editor, "p", 34);
    ASSERT_TRUE(box) << "the inline formula shows in the text";
    QWidget *window = editor->window();
    // The box is in viewport coordinates; it is moved into window coordinates because both the
    // double click and the panel's position below are given there.
    const QRect formula(editor->editorView()->viewport()->mapTo(window, box->topLeft().toPoint()), box->size().toSize());
    // Sent to the native window handle, not to the viewport widget, so Qt itself finds the widget
    // under the pointer, as it does for a real click.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, formula.center());
    MathEditDialogState *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = mdOpenDialog()) != nullptr; })) << "a double click opens the dialog";
    EXPECT_EQ(dialog->input()->toPlainText(), QStringLiteral("x^2"));
    auto *frame = MovableDialogFrame::of(dialog);
    ASSERT_TRUE(frame);
    // The panel's geometry is read only once the frame shows its content; before that its place
    // need not be final.
    ASSERT_TRUE(test::waitUntil([&] { return frame->contentVisible(); }));
    QApplication::processEvents();
    QWidget *panel = frame->content();
    const QRect shown(panel->mapTo(window, QPoint(0, 0)), panel->size());
    const QRect overlay(frame->mapTo(window, QPoint(0, 0)), frame->size());
    EXPECT_FALSE(shown.intersects(formula)) << "the dialog covers the formula";
    // The layout is asked in the frame's own coordinates: the formula is shifted by minus the
    // frame's corner, and the answer is shifted back. With the frame at (0, 30) and the formula at
    // (200, 100), the anchor is (200, 70), and 30 is added to the resulting y.
    const QPointF beside = AnchoredDialogLayout{QRectF(formula.translated(-overlay.topLeft()))}.place(
                               QSizeF(overlay.size()), QSizeF(panel->size())) +
                           QPointF(overlay.topLeft());
    // The computed place may be fractional while a widget sits on whole pixels, hence the
    // tolerance.
    EXPECT_NEAR(shown.left(), beside.x(), 1.5);
    EXPECT_NEAR(shown.top(), beside.y(), 1.5);
    // Where the panel's corner would be, inside the frame, if it were centred. The real corner
    // must be more than 10 pixels from it, horizontal and vertical distance added.
    const QPoint centred((overlay.width() - panel->width()) / 2, (overlay.height() - panel->height()) / 2);
    EXPECT_GT((shown.topLeft() - overlay.topLeft() - centred).manhattanLength(), 10) << "the dialog sits in the middle";
}

TEST_F(MathDocumentTest, DisplaySwitchMakesAMathBlockAfterTheParagraph) {
    auto editor = openEditor({paragraph("p", twoFormulas("a", "b")), paragraph("q", AttributedText("below"))});
    const auto box = formulaBox(*editor, "p", 10);
    ASSERT_TRUE(box);
    click(*editor, box->center());
    click(*editor, box->center());
    MathEditDialogState *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = mdOpenDialog()) != nullptr; }));
    EXPECT_FALSE(dialog->displaySegment()->isChecked()) << "an inline formula opens inline";
    QTest::mouseClick(dialog->displaySegment(), Qt::LeftButton);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    // Two nodes must follow "p" before its neighbour is examined. The document starts as "p" and
    // "q", where 0 + 2 < 2 is false, so the poll waits until nodes have been added.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto *doc = editor->state().tryGetDocumentOrNull();
        return doc && doc->getNodeIndexById("p") >= 0 && doc->getNodeIndexById("p") + 2 < doc->nodeCount() &&
               doc->getNodeAt(doc->getNodeIndexById("p") + 1)->blockType() == u"math_block";
    })) << "the formula becomes a math block after its paragraph";
    const auto *doc = editor->state().tryGetDocumentOrNull();
    const int index = doc->getNodeIndexById("p");
    EXPECT_EQ(nodeAs<ParagraphNode>(doc->getNodeAt(index + 1))->text().text(), QStringLiteral("b"));
    const DocumentNodePtr empty = doc->getNodeAt(index + 2);
    // The paragraph counts as empty although it holds one character, a zero-width space, so its
    // text is not compared with an empty string.
    EXPECT_EQ(nodeAs<ParagraphNode>(empty)->text().text(), QString(QChar(0x200B)));
    EXPECT_EQ(doc->getNodeAt(index + 3)->id(), QStringLiteral("q"));
    // Only the object character at offset 10 is gone; the space before it stays, and so does the
    // first formula at 4.
    EXPECT_EQ(nodeAs<TextNode>(editor->state().tryGetNodeById("p"))->text().text(), QStringLiteral("sum ") + kMdObj + " and ");
    EXPECT_EQ(latexAt(*editor, "p", 4), QStringLiteral("a")) << "the other formula stays";
    // Only the node is compared, so the caret may stand on either side of the zero-width space.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto s = editor->state().composer()->selection();
        return s && s->isCollapsed() && s->extent().nodeId() == empty->id();
    })) << "the empty paragraph after the block takes the caret";
}

// Runs the same steps for both insert commands, each with a new editor. The command goes through
// the fixture's controller, which reaches the editor because openEditor passed it in.
TEST_F(MathDocumentTest, PaneFormulaToolsInsertAFormulaThatOpensInTheDialog) {
    struct Case {
        const char *name;
        bool isBlock;
    };
    for (const Case &c : {Case{"inline", false}, Case{"block", true}}) {
        SCOPED_TRACE(c.name);
        auto editor = openEditor({paragraph("p", AttributedText("text")), paragraph("q", AttributedText("more"))});
        ASSERT_TRUE(test::waitUntil([&] { return editor->state().composer() != nullptr; }));
        // Offset 4 is the end of "text", so the inline formula lands at offset 4 of "p", where it
        // is read back below.
        editor->state().caretGuards().setSelection(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(4))));
        if (c.isBlock)
            controller.inserts().mathBlock(QString());
        else
            controller.inserts().mathInline(QStringLiteral("\\alpha"));
        MathEditDialogState *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = mdOpenDialog()) != nullptr; }))
            << "the new formula opens in the dialog";
        EXPECT_EQ(dialog->displaySegment()->isChecked(), c.isBlock);
        replaceSource(dialog, QStringLiteral("e+i"));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        if (c.isBlock) {
            ASSERT_TRUE(test::waitUntil([&] {
                const auto *doc = editor->state().tryGetDocumentOrNull();
                // The block is expected at index 1, between "p" and "q". Before the insertion that
                // index holds "q", so the block type is checked along with the text.
                const auto block = doc && doc->nodeCount() > 1 ? nodeAs<ParagraphNode>(doc->getNodeAt(1)) : nullptr;
                return block && block->blockType() == u"math_block" && block->text().text() == u"e+i";
            })) << "the inserted math block takes the source";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return latexAt(*editor, "p", 4) == u"e+i"; }))
                << "the inserted formula takes the source";
        }
        ASSERT_TRUE(test::waitUntil([&] { return mdOpenDialog() == nullptr; }));
        // Lets the 600 ms after a close, in which a dialog is not reopened, run out before the
        // next case opens one.
        QTest::qWait(650);
    }
}

TEST_F(MathDocumentTest, MenuFormulaEditorInsertsAtTheCaretWhatTheDialogGives) {
    struct Case {
        const char *name;
        bool selectionLost; // the caret went away while the dialog was open
    };
    for (const Case &c : {Case{"caret kept", false}, Case{"caret lost meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        auto editor = openEditor({paragraph("p", AttributedText("abc"))});
        ASSERT_TRUE(test::waitUntil([&] { return editor->state().composer() != nullptr; }));
        editor->state().caretGuards().setSelection(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(1))));
        // The hook must be set before it is called, and asserting it turns a missing hook into a
        // plain test failure.
        ASSERT_TRUE(editor->state().mathHooks.openFormulaEditorFromMenu);
        editor->state().mathHooks.openFormulaEditorFromMenu();
        MathEditDialogState *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = mdOpenDialog()) != nullptr; }));
        EXPECT_TRUE(dialog->input()->toPlainText().isEmpty()) << "a new formula starts empty";
        QTest::keyClicks(dialog->input(), QStringLiteral("k+1"));
        // With the selection gone, the insertion can no longer ask for the caret on confirming; it
        // has to use the place known when the dialog was opened. The expected result is the same
        // in both cases.
        if (c.selectionLost)
            editor->state().caretGuards().setSelection(std::nullopt);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return latexAt(*editor, "p", 1) == u"k+1"; })) << "inserted at the caret";
        // The caret was at offset 1, so the formula splits "abc" after the "a" and nothing is
        // replaced.
        EXPECT_EQ(nodeAs<TextNode>(editor->state().tryGetNodeById("p"))->text().text(), QStringLiteral("a") + kMdObj + "bc");
        ASSERT_TRUE(test::waitUntil([&] { return mdOpenDialog() == nullptr; }));
    }
}

TEST(InlineMathTypesetting, AsksEachSourceOnceAndLaysOutFarFewerTimesThanResultsArrive) {
    // Declared before the typesetting object, whose callback refers to it, so the counter is still
    // alive whenever a layout is asked for.
    int layouts = 0;
    InlineMathTypesetting typesetting([&] { ++layouts; });
    folivane::TextStyle style;
    style.fontSize = 17.25; // a size no other test typesets at: nothing is cached yet
    const int count = 40;
    for (const int pass : {0, 1}) {
        // A second builder, as a new stylesheet makes, shares what is in flight.
        const folivane::InlineWidgetBuilder builder = typesetting.builder({});
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(builder(style, mathPlaceholder(QStringLiteral("x_{%1}").arg(i))));
        // The second pass asks for the same 40 sources through another builder. The count must
        // still be 40, not 80, which shows that requests are shared between builders of one
        // object.
        EXPECT_EQ(typesetting.inFlight(), count) << "pass " << pass << ": every source asked once";
    }
    // A placeholder that is not a formula gets no widget, which leaves it open to other builders.
    EXPECT_FALSE(typesetting.builder({})(style, QVariant(QStringLiteral("not a formula")))) << "other placeholders";
    ASSERT_TRUE(test::waitUntil([&] { return typesetting.inFlight() == 0; }, std::chrono::milliseconds(60000)));
    ASSERT_TRUE(test::waitUntil([&] { return layouts > 0; }));
    // Layout requests may still come after the last result, so they are given time to arrive
    // before being counted.
    QTest::qWait(1100);
    // With 40 results, fewer than 20 layouts must have been asked for. One layout for each result
    // would give 40 and fail.
    EXPECT_LT(layouts, count / 2) << "results arriving one by one are laid out together";
    // Now cached: a widget of the typeset size at once, nothing asked.
    const auto widget = typesetting.builder({})(style, mathPlaceholder(QStringLiteral("x_{1}")));
    ASSERT_TRUE(widget);
    EXPECT_GT(widget->size().width(), 0);
    EXPECT_EQ(typesetting.inFlight(), 0);
}

TEST(InlineMathTypesetting, HugeSourceShowsAsAShortLineWhileAndAfterItIsRefused) {
    InlineMathTypesetting typesetting([] {});
    folivane::TextStyle style;
    style.fontSize = 16;
    // 200,000 characters of nested braces. Shown in full, such a source would be far wider than
    // the limit of 2000 checked below.
    const QString huge = QString(100000, QLatin1Char('{')) + QString(100000, QLatin1Char('}'));
    const auto pending = typesetting.builder({})(style, mathPlaceholder(huge));
    ASSERT_TRUE(pending);
    EXPECT_LT(pending->size().width(), 2000) << "the shown source is cut";
    ASSERT_TRUE(test::waitUntil([&] { return typesetting.inFlight() == 0; }, std::chrono::milliseconds(30000)));
    // Asked again after the request has ended, so this widget shows what stays in the text for a
    // refused source, not the waiting state.
    const auto refused = typesetting.builder({})(style, mathPlaceholder(huge));
    ASSERT_TRUE(refused);
    EXPECT_LT(refused->size().width(), 2000);
    // As wide as the limit checked above. The canvas is declared before the painter so that the
    // painter is destroyed first, as Qt requires of a paint device. No pixels are compared;
    // painting the refused widget only has to complete.
    QImage canvas(2000, 60, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    refused->paint(painter, QRectF(QPointF(0, 0), refused->size()));
}

} // namespace
} // namespace zd
