// The source editor's formula card, driven by real presses in a Markdown source editor as the
// pane has it: a press in a formula shows it typeset, a press elsewhere closes it, the card
// pins, drags, zooms with Ctrl+wheel and closes by Escape.
#include "views/math/latex_preview_card.h"
#include "views/math/markdown_latex_hover_preview.h"
#include "views/math/math_formula_view.h"
#include "views/source/markdown_source_editor.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QWheelEvent>

using namespace zd;

namespace {

struct SourceWindow {
    std::unique_ptr<QWidget> window;
    MarkdownSourceEditor *editor = nullptr;
    MarkdownLatexHoverPreview *preview = nullptr;

    QPoint pointAt(int offset) const {
        QTextCursor cursor(editor->document());
        cursor.setPosition(offset);
        return editor->cursorRect(cursor).center() + QPoint(1, 0);
    }
    void pressAt(int offset) const {
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(offset));
    }
    LatexPreviewCard *card() const {
        for (LatexPreviewCard *c : window->findChildren<LatexPreviewCard *>())
            if (c->isVisible())
                return c;
        return nullptr;
    }
    void wheel(int deltaY) const {
        QWidget *area = card()->formulaScroll()->viewport();
        const QPointF at(area->rect().center());
        QWheelEvent event(at, area->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &event);
    }
};

SourceWindow openSource(const QString &text, QSize size = QSize(1000, 700)) {
    SourceWindow w;
    w.window = std::make_unique<QWidget>();
    w.window->resize(size);
    w.editor = new MarkdownSourceEditor(w.window.get());
    w.editor->setGeometry(0, 300, size.width(), std::max(100, size.height() - 300));
    w.editor->loadText(text);
    w.preview = new MarkdownLatexHoverPreview(w.window.get());
    w.preview->attachTo(w.editor, [] { return QColor(Qt::white); });
    w.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    return w;
}

} // namespace

TEST(MarkdownLatexHoverPreview, APressInAFormulaShowsItAndAPressElsewhereClosesIt) {
    const QString text = QStringLiteral("Energy $E=mc^2$ here.\n$$\n\\int_0^1 x\\,dx\n$$\nplain");
    SourceWindow w = openSource(text);
    w.pressAt(10);
    ASSERT_TRUE(test::waitUntil([&] { return w.card() != nullptr; }));
    EXPECT_EQ(w.preview->formulaText(), QStringLiteral("E=mc^2"));
    EXPECT_FALSE(w.preview->displayFormula());
    EXPECT_TRUE(w.preview->openedByClick());
    LatexPreviewCard *card = w.card();
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("LaTeX Preview"));
    EXPECT_EQ(card->pinButton()->toolTip(), QStringLiteral("Pin Preview"));
    EXPECT_EQ(card->closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_LE(card->boxRect().width(), w.window->width() / 2);
    // Above the formula's line (there is room above the editor), 20 px of margin around the box.
    const QRect caret = w.editor->cursorRect(QTextCursor(w.editor->document()->findBlockByNumber(0)));
    const int lineTop = w.editor->viewport()->mapTo(w.window.get(), caret.topLeft()).y();
    EXPECT_LT(card->geometry().top() + MarkdownLatexHoverPreview::kMargin, lineTop);
    EXPECT_TRUE(test::waitUntil([card] { return !card->formula()->isPending(); }));
    EXPECT_TRUE(card->formula()->hasImage()) << card->formula()->shownError().toStdString();

    // The middle line of a display block shows the lines between the fences.
    w.pressAt(static_cast<int>(text.indexOf(QStringLiteral("\\int"))) + 3);
    ASSERT_TRUE(test::waitUntil([&] { return w.preview->formulaText() == QStringLiteral("\\int_0^1 x\\,dx"); }));
    EXPECT_TRUE(w.preview->displayFormula());

    // Plain text with no delimiter around: the card closes.
    w.pressAt(static_cast<int>(text.size()) - 2);
    EXPECT_TRUE(test::waitUntil([&] { return w.card() == nullptr && !w.preview->shown(); }));
}

TEST(MarkdownLatexHoverPreview, PinnedCardStaysDragsShowsTheNextFormulaAndUnpinningCloses) {
    const QString text = QStringLiteral("first $a+b$ then words and $c-d$ end");
    SourceWindow w = openSource(text);
    w.pressAt(8);
    ASSERT_TRUE(test::waitUntil([&] { return w.card() != nullptr; }));
    QTest::mouseClick(w.card()->pinButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return w.preview->pinned() && w.card() != nullptr; }));
    EXPECT_EQ(w.card()->pinButton()->toolTip(), QStringLiteral("Unpin"));
    const QPointF pinnedAt = w.preview->shownPosition();
    // A press on plain text after the last formula leaves a pinned card open.
    w.pressAt(static_cast<int>(text.size()) - 1);
    QTest::qWait(120);
    ASSERT_NE(w.card(), nullptr);
    EXPECT_EQ(w.preview->formulaText(), QStringLiteral("a+b"));
    // Another formula shows in the pinned card at its place.
    w.pressAt(static_cast<int>(text.indexOf(QStringLiteral("c-d"))) + 1);
    ASSERT_TRUE(test::waitUntil([&] { return w.preview->formulaText() == QStringLiteral("c-d"); }));
    EXPECT_EQ(w.preview->shownPosition(), pinnedAt);
    // Dragging moves it; the stored position keeps the whole drag, the shown one stays inside.
    LatexPreviewCard *card = w.card();
    const QPoint grab = card->titleLabel()->mapTo(card, card->titleLabel()->rect().center());
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab), card->mapToGlobal(QPointF(grab + QPoint(-5000, 15))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card, &move);
    EXPECT_DOUBLE_EQ(w.preview->pinnedPosition().x(), pinnedAt.x() - 5000);
    EXPECT_DOUBLE_EQ(w.preview->shownPosition().x(), 8);
    EXPECT_DOUBLE_EQ(w.preview->shownPosition().y(), pinnedAt.y() + 15);
    QTest::mouseRelease(w.card(), Qt::LeftButton, Qt::NoModifier, grab);
    // Unpinning closes the card.
    QTest::mouseClick(w.card()->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return w.card() == nullptr; }));
    EXPECT_FALSE(w.preview->pinned());
}

TEST(MarkdownLatexHoverPreview, CtrlWheelZoomsInSteadyStepsWithinLimitsAndEscapeCloses) {
    SourceWindow w = openSource(QStringLiteral("x $y^2$ z"));
    w.pressAt(4);
    ASSERT_TRUE(test::waitUntil([&] { return w.card() != nullptr; }));
    struct Step {
        int angleDelta; // Qt's: positive turns the wheel away from the user
        double zoom;
    };
    const Step steps[] = {{-120, 1.12}, {-120, 1.24}, {120, 1.12}};
    for (const Step &step : steps) {
        w.wheel(step.angleDelta);
        EXPECT_NEAR(w.preview->zoom(), step.zoom, 1e-9);
    }
    for (int i = 0; i < 40; ++i)
        w.wheel(-120);
    EXPECT_NEAR(w.preview->zoom(), MarkdownLatexHoverPreview::kMaxZoom, 1e-9);
    for (int i = 0; i < 40; ++i)
        w.wheel(120);
    EXPECT_NEAR(w.preview->zoom(), MarkdownLatexHoverPreview::kMinZoom, 1e-9);
    w.card()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w.card(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return w.card() == nullptr; }));
    // The zoom outlives the card.
    w.pressAt(4);
    ASSERT_TRUE(test::waitUntil([&] { return w.card() != nullptr; }));
    EXPECT_NEAR(w.preview->zoom(), MarkdownLatexHoverPreview::kMinZoom, 1e-9);
}

TEST(MarkdownLatexHoverPreview, HostileFormulaShowsAResultAndHidingTheEditorClosesTheCard) {
    const QString nested = QString(5000, QLatin1Char('{')) + QStringLiteral("x") + QString(5000, QLatin1Char('}'));
    SourceWindow w = openSource(QStringLiteral("a $") + nested + QStringLiteral("$ b"));
    w.pressAt(3);
    ASSERT_TRUE(test::waitUntil([&] { return w.card() != nullptr; }));
    LatexPreviewCard *card = w.card();
    ASSERT_TRUE(test::waitUntil([card] { return !card->formula()->isPending(); }, std::chrono::milliseconds(60000)));
    EXPECT_TRUE(card->formula()->hasImage() || !card->formula()->shownError().isEmpty());
    QTest::mouseClick(w.card()->pinButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return w.preview->pinned(); }));
    w.editor->hide();
    EXPECT_TRUE(test::waitUntil([&] { return w.card() == nullptr; })) << "leaving source mode takes the pinned card";
}

TEST(MarkdownLatexHoverPreview, PlacementKeepsTheCardInsideEvenOnATinyOverlay) {
    struct Case {
        QPointF top, bottom;
        double w, h;
        QPointF expected;
    };
    const Case cases[] = {
        // Room above: 120 + 48 above the line's top, centred on the anchor moved 4 px right.
        {{500, 400}, {500, 420}, 1000, 800, {254, 232}},
        // No room above: 48 below the line's bottom.
        {{500, 100}, {500, 120}, 1000, 800, {254, 168}},
        // Near the right edge: kept 8 inside.
        {{990, 400}, {990, 420}, 1000, 800, {492, 232}},
        // An overlay too small for the clamps: top-left first.
        {{10, 5}, {10, 20}, 20, 60, {8, 8}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MarkdownLatexHoverPreview::anchoredPlacement(c.top, c.bottom, c.w, c.h), c.expected);
    }
    EXPECT_EQ(MarkdownLatexHoverPreview::pinnedPlacement({5000, 5000}, 1000, 800), QPointF(492, 492));
    EXPECT_EQ(MarkdownLatexHoverPreview::pinnedPlacement({-50, 3}, 1000, 800), QPointF(8, 8));
    EXPECT_EQ(MarkdownLatexHoverPreview::pinnedPlacement({100, 100}, 10, 100), QPointF(8, 8));
}
