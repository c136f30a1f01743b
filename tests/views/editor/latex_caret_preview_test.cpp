// The rich editor's formula card, driven by real keys and mouse events: a source typed between
// dollar signs with the caret inside shows its typeset card below the caret line; the card
// pins, zooms with Ctrl+wheel, closes, and goes with the editor.
#include "views/editor/latex_caret_preview.h"
#include "views/editor/rich_doc_editor.h"
#include "views/math/latex_preview_card.h"
#include "views/math/math_formula_view.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace zd {
namespace {

using namespace folivane;

// Drives a real, shown editor whose text under test sits in the paragraph with id "p". A test
// opens the editor, moves the caret or types, and then looks for a visible card in the window,
// because the card appears as a result of events and not of a direct call. Keys need the focused
// input widget, so the editor must be open before anything is typed, and a card pointer should be
// fetched again once events have run.
class LatexCaretPreviewTest : public ::testing::Test {
protected:
    // The text passes through a temporary state whose history yields the draft JSON, so the editor
    // gets its content by loading a draft. The temporary state can go as soon as the JSON is
    // captured.
    std::unique_ptr<RichDocEditor> openEditor(const QString &text) {
        RichDocEditorState writer;
        writer.open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(text))});
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.controller = &controller;
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        editor->activateWindow();
        // A fatal assertion needs a function that returns void, so this one records the failure
        // and goes on; the null check after it keeps a missing input widget from crashing the
        // test.
        EXPECT_TRUE(test::waitUntil([&] { return editor->inputWidget() != nullptr; }));
        if (QWidget *input = editor->inputWidget())
            input->setFocus(Qt::MouseFocusReason);
        QTest::qWait(100);
        return editor;
    }

    // The search starts at the window because the card sits on an overlay and need not be a child
    // of the editor itself. Hidden cards are skipped, so null means that no card is visible, not
    // that none exists.
    static LatexPreviewCard *shownCard(QWidget *editor) {
        for (LatexPreviewCard *card : editor->window()->findChildren<LatexPreviewCard *>())
            if (card->isVisible())
                return card;
        return nullptr;
    }

    // The offset counts characters in paragraph "p", with 0 before the first one. A collapsed
    // selection is a plain caret.
    static void placeCaret(RichDocEditor &editor, int offset) {
        editor.state().caretGuards().setSelection(
            DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p"), TextNodePosition(offset))));
    }

    // Types `text` at the end of the paragraph: sources loaded with a note are turned into
    // formulas, typed ones stay sources.
    static void typeAtEnd(RichDocEditor &editor, const QString &start, const QString &typed) {
        // The caret offset is the length of `start`, so `start` must be exactly what the paragraph
        // already holds. With an empty `start` typing begins at 0.
        placeCaret(editor, static_cast<int>(start.size()));
        QTest::qWait(30);
        QTest::keyClicks(editor.inputWidget(), typed);
        // Comparing the whole paragraph catches lost keys as well as a source that was turned into
        // a formula while it was typed; either would shift the offsets that the tests use next.
        EXPECT_EQ(paragraphText(editor), start + typed);
    }

    // A display block kept as marked lines between two "$$" lines.
    std::unique_ptr<RichDocEditor> openBlockEditor(const QStringList &lines) {
        NodeList nodes;
        for (int i = 0; i < lines.size(); ++i) {
            AttributedText text(lines[i]);
            if (!lines[i].isEmpty())
                text.addAttribution(namedAttribution(QStringLiteral("latex_block")), {0, int(lines[i].size()) - 1});
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("b%1").arg(i), text));
        }
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("after"))));
        RichDocEditorState writer;
        writer.open().initEditorWithNodes(nodes);
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.controller = &controller;
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        EXPECT_TRUE(test::waitUntil([&] { return editor->inputWidget() != nullptr; }));
        if (QWidget *input = editor->inputWidget())
            input->setFocus(Qt::MouseFocusReason);
        QTest::qWait(100);
        return editor;
    }

    // Reads the document model, not the screen. The local node pointer keeps the node alive while
    // its text is copied out; a node that is not a text node gives an empty string.
    static QString paragraphText(RichDocEditor &editor) {
        auto node = editor.state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p"));
        auto *text = dynamic_cast<const TextNode *>(node.get());
        return text ? text->text().text() : QString();
    }

    // Editors receive the address of this object. They are locals of the test bodies and so are
    // destroyed before the fixture's members.
    WysController controller;
};

TEST_F(LatexCaretPreviewTest, TypedFormulaWithTheCaretInsideShowsItsCardBelowTheLine) {
    auto editor = openEditor(QStringLiteral("Area "));
    placeCaret(*editor, 5);
    QTest::qWait(50);
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("$x^2$"));
    ASSERT_EQ(paragraphText(*editor), QStringLiteral("Area $x^2$"));
    // Typing leaves the caret at 10, after the closing dollar. Two steps left bring it to 8,
    // between "^" and "2", which is inside the formula.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Left);
    QTest::keyClick(editor->inputWidget(), Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) != nullptr; }))
        << "no card for the caret inside the formula";
    LatexPreviewCard *card = shownCard(editor.get());
    // The card gets the source without its dollar signs.
    EXPECT_EQ(card->formula()->source(), QStringLiteral("x^2"));
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("LaTeX Preview"));
    EXPECT_EQ(card->pinButton()->toolTip(), QStringLiteral("Pin preview"));
    EXPECT_EQ(card->closeButton()->toolTip(), QStringLiteral("Close preview (Esc)"));
    const QWidget *overlay = card->parentWidget();
    // The width follows the overlay that holds the card, not the editor, and is cut to a whole
    // pixel in the same way on both sides of the comparison.
    EXPECT_EQ(card->width(), static_cast<int>(LatexCaretPreview::cardWidth(overlay->width())));
    // The formula is rendered after the card appears, so asking for the image before the pending
    // state ends could fail on a good formula.
    EXPECT_TRUE(test::waitUntil([card] { return !card->formula()->isPending(); }));
    EXPECT_TRUE(card->formula()->hasImage()) << card->formula()->shownError().toStdString();

    // Moving out of the formula hides the card.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Home);
    EXPECT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) == nullptr; }));
    EXPECT_FALSE(editor->latexPreview().open());
}

TEST_F(LatexCaretPreviewTest, PinWheelZoomAndCloseWithTheMouse) {
    auto editor = openEditor(QString());
    typeAtEnd(*editor, QString(), QStringLiteral("Let $a+b$ be and more text"));
    // In "Let $a+b$" the opening dollar is character 4, so offset 6 lies between "a" and "+".
    placeCaret(*editor, 6);
    ASSERT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) != nullptr; }));
    LatexCaretPreview &preview = editor->latexPreview();

    // Ctrl+wheel up over the card enlarges by 10 % a step, at most 4 times.
    struct Step {
        int delta;
        double expected;
    };
    // Steps multiply the current scale: 1.1, then 1.1 * 1.1 = 1.21, then 1.21 * 0.9 = 1.089. A
    // step down is therefore not the exact inverse of a step up, which would have led back to 1.1.
    const Step steps[] = {{120, 1.1}, {120, 1.21}, {-120, 1.089}};
    for (const Step &step : steps) {
        // The lookup is repeated for each step so that the test does not depend on one widget
        // surviving a zoom.
        LatexPreviewCard *card = shownCard(editor.get());
        ASSERT_NE(card, nullptr);
        QWidget *area = card->formulaScroll()->viewport();
        const QPointF at(area->rect().center());
        // The pixel delta is left empty and 120 in the angle delta is one wheel notch. The event
        // goes to the viewport, the widget that receives the wheel in a scroll area.
        QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, step.delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
        EXPECT_NEAR(preview.scale(), step.expected, 1e-9);
    }
    // From 1.089 it takes 14 steps of 1.1 to pass 4, so the remaining steps check that the scale
    // stays at its limit.
    for (int i = 0; i < 30; ++i) {
        LatexPreviewCard *card = shownCard(editor.get());
        QWidget *area = card->formulaScroll()->viewport();
        QWheelEvent wheel(QPointF(5, 5), area->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
    }
    EXPECT_DOUBLE_EQ(preview.scale(), LatexCaretPreview::kMaxScale);

    // Pin: the card stays while the caret goes to ordinary text.
    QTest::mouseClick(shownCard(editor.get())->pinButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return preview.pinned() && shownCard(editor.get()) != nullptr; }));
    EXPECT_EQ(shownCard(editor.get())->pinButton()->toolTip(), QStringLiteral("Unpin preview"));
    const QPoint pinnedAt = shownCard(editor.get())->pos();
    placeCaret(*editor, 20);
    // Staying visible has no event to wait for, and a wait for a visible card would succeed at
    // once. The fixed pause gives a wrong hide time to happen.
    QTest::qWait(300);
    ASSERT_NE(shownCard(editor.get()), nullptr) << "a pinned card stays";
    EXPECT_EQ(shownCard(editor.get())->pos(), pinnedAt);
    // A drag moves a pinned card.
    LatexPreviewCard *card = shownCard(editor.get());
    // The title's centre is translated to card coordinates because the press is sent to the card,
    // and it keeps the grab away from the buttons.
    const QPoint grab = card->titleLabel()->mapTo(card, card->titleLabel()->rect().center());
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, grab);
    // A move has no button that caused it, but the left one is listed as held; that is what tells
    // a drag from hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(30, 20)), card->mapToGlobal(QPointF(grab + QPoint(30, 20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &move);
    QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, grab + QPoint(30, 20));
    EXPECT_EQ(card->pos(), pinnedAt + QPoint(30, 20));

    // Close unpins; the next formula shows below the caret again, at zoom 1.
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) == nullptr; }));
    EXPECT_FALSE(preview.pinned());
    EXPECT_DOUBLE_EQ(preview.scale(), 1.0);
    // Offset 7 is between "+" and "b", so the caret comes back from ordinary text into the same
    // formula.
    placeCaret(*editor, 7);
    ASSERT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) != nullptr; }));
    EXPECT_FALSE(preview.pinned());
    // Escape with the keyboard in the card closes it.
    shownCard(editor.get())->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(shownCard(editor.get()), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) == nullptr; }));
}

TEST_F(LatexCaretPreviewTest, APinnedCardGoesWithItsEditor) {
    auto editor = openEditor(QString());
    typeAtEnd(*editor, QString(), QStringLiteral("x $q$ y"));
    placeCaret(*editor, 3);
    ASSERT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) != nullptr; }));
    QTest::mouseClick(shownCard(editor.get())->pinButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return editor->latexPreview().pinned(); }));
    // A QPointer turns null when its widget is destroyed, so it can still be asked after the
    // editor has gone.
    QPointer<LatexPreviewCard> card = shownCard(editor.get());
    ASSERT_TRUE(card);
    QWidget *window = editor->window();
    editor.reset();
    if (window != nullptr && window != card.data())
        QTest::qWait(50);
    EXPECT_TRUE(card.isNull()) << "the disposed editor removed its pinned card";
}

TEST_F(LatexCaretPreviewTest, DeeplyNestedFormulaShowsAResultWithoutHanging) {
    // The source is 10001 characters long: 5000 opening braces, one letter and 5000 closing
    // braces. It strains code that recurses once per nesting level.
    const QString nested = QString(5000, QLatin1Char('{')) + QStringLiteral("x") + QString(5000, QLatin1Char('}'));
    auto editor = openEditor(QString());
    typeAtEnd(*editor, QString(), QStringLiteral("a $y$ b"));
    placeCaret(*editor, 3);
    ASSERT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) != nullptr; }));
    // The card asked to show the hostile source in place of the typed one.
    editor->latexPreview().showLatexOverlay(QRectF(40, 40, 2, 18), nested, false);
    LatexPreviewCard *card = shownCard(editor.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->formula()->source(), nested);
    ASSERT_TRUE(test::waitUntil([card] { return !card->formula()->isPending(); }, std::chrono::milliseconds(60000)));
    // Either an image or an error text is accepted; a card that finishes with neither fails.
    EXPECT_TRUE(card->formula()->hasImage() || !card->formula()->shownError().isEmpty());
    EXPECT_LE(card->height(), static_cast<int>(LatexCaretPreview::cardHeightLimit(card->parentWidget()->height())));
    // The interface stayed usable: the caret moves on and the card follows.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Home);
    EXPECT_TRUE(test::waitUntil([&] { return shownCard(editor.get()) == nullptr; }));
}

TEST_F(LatexCaretPreviewTest, CardSizeFollowsTheWindow) {
    struct Case {
        double width;
        double expected;
    };
    // Widths do not simply scale: 1000 gives 420, but 1400 stops at 520 instead of 588, and 600
    // keeps 280 instead of 252.
    const Case cases[] = {{1000, 420}, {1400, 520}, {600, 280}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LatexCaretPreview::cardWidth(c.width), c.expected) << c.width;
    EXPECT_DOUBLE_EQ(LatexCaretPreview::cardHeightLimit(200), 120);
    EXPECT_DOUBLE_EQ(LatexCaretPreview::cardHeightLimit(1000), 220);
    // Below the caret by 48, kept 12 from the edges; a tiny overlay keeps the top-left on screen.
    EXPECT_EQ(LatexCaretPreview::unpinnedPosition(QRectF(100, 100, 2, 20), 1000, 800), QPointF(100, 168));
    // Both axes hit the far edge: x is 1000 - 420 - 12 = 568, and y would be 790 + 20 + 48 = 858
    // but is held at 568 so that a card of full height still fits.
    EXPECT_EQ(LatexCaretPreview::unpinnedPosition(QRectF(990, 790, 2, 20), 1000, 800), QPointF(568, 800 - 220 - 12));
    // No card fits in 100 by 90, so the far-edge rule would give negative values. The near margin
    // of 12 has to win over it on both axes.
    EXPECT_EQ(LatexCaretPreview::unpinnedPosition(QRectF(50, 50, 2, 20), 100, 90), QPointF(12, 12));
}

} // namespace
} // namespace zd
