// Where the suggestion panel and the instruction input are placed, and the ghost text's
// colour rule, shown and inserted texts and controller life cycle.
#include "views/ai/writing/ai_ghost_text.h"
#include "views/ai/writing/ai_instruction_input.h"
#include "views/ai/writing/ai_suggestion_overlay.h"
#include "views/ai/writing/ghost_full_view.h"

#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

namespace zd {
namespace {

// The name is printed when a case fails, and topLeft is the expected corner. A drag written as {}
// is a QPoint at (0, 0), meaning the panel was not dragged.
struct PlaceCase {
    const char *name;
    QSize layer;
    QPoint anchor;
    QPoint drag;
    QPoint topLeft;
};

// With a gap of 8, an anchor at y 100 puts the panel at 108. From x 1000 it would end at 1380, so
// its left edge moves to 1200 - 380 - 8 = 812. From y 700 it goes above, to 272. In the layer 500
// high, above would mean 300 - 8 - 420 = -128, which is held at the margin of 8.
TEST(AiSuggestionPanelPlacement, StaysInTheWindowBelowOrAboveTheAnchor) {
    const QList<PlaceCase> cases{
        {"below the anchor", {1200, 800}, {100, 100}, {}, {100, 108}},
        {"near the right edge moves left", {1200, 800}, {1000, 100}, {}, {1200 - 380 - 8, 108}},
        {"near the bottom goes above", {1200, 800}, {100, 700}, {}, {100, 700 - 8 - 420}},
        {"above would leave the top", {1200, 500}, {100, 300}, {}, {100, 8}},
        {"dragged far down stops 60 above the bottom limit", {1200, 800}, {100, 100}, {0, 5000}, {100, 800 - 8 - 60}},
        {"dragged far left stops at the margin", {1200, 800}, {100, 100}, {-5000, 0}, {8, 108}},
    };
    for (const PlaceCase &c : cases)
        EXPECT_EQ(aiSuggestionPanelRect(c.layer, c.anchor, c.drag).topLeft(), c.topLeft) << c.name;
    // The right-edge cases subtract this same 380, so a new width has to be changed there too.
    EXPECT_EQ(aiSuggestionPanelRect({1200, 800}, {100, 100}, {}).width(), 380);
}

// The lower limit is the layer's height less the margin, 800 - 8 = 792. From y 590 the input would
// end at 590 + 8 + 190 = 788 and stays below; from 600 it would end at 798, so it goes above, to
// 402.
TEST(AiInstructionInputPlacement, GoesAboveOnceOneHundredNinetyDoNotFitBelow) {
    const QList<PlaceCase> cases{
        {"fits below", {1200, 800}, {100, 590}, {}, {100, 598}},
        {"does not fit below", {1200, 800}, {100, 600}, {}, {100, 600 - 8 - 190}},
        {"right edge", {1200, 800}, {1190, 100}, {}, {1200 - 380 - 8, 108}},
    };
    for (const PlaceCase &c : cases)
        EXPECT_EQ(aiInstructionInputRect(c.layer, c.anchor, c.drag).topLeft(), c.topLeft) << c.name;
}

TEST(GhostText, TheColourLiesBetweenTextAndPaper) {
    const QColor grey = resolveGhostColor(Qt::black, Qt::white);
    EXPECT_NEAR(ghostLstar(grey), 45.0, 1.0);
    EXPECT_GE(contrastRatio(grey, Qt::black), 1.6);
    EXPECT_GE(contrastRatio(grey, Qt::white), 1.8);
    // Text the colour of the paper falls back to the paper's high-contrast ink.
    const QColor paper(0xF5, 0xF0, 0xE0);
    // The expected colour is built with the same helpers instead of a literal, so the case pins
    // the route of the fallback: ink flattened onto the paper, then placed between the two.
    const QColor ink = alphaBlend(getHighContrastInkColor(paper), paper);
    EXPECT_EQ(resolveGhostColor(paper, paper), ghostPlaceBetween(ink, paper));
    // A ghost equal to the paper could not be seen.
    EXPECT_NE(resolveGhostColor(paper, paper), paper);
}

TEST(GhostText, ShownAndInsertedTexts) {
    // The shown text is the first line, cut to 120 characters plus three dots. The inserted text
    // is kept whole, with one space for a line break; a carriage return followed by a line feed
    // counts as one break, so the third case gives "a b c" with single spaces.
    struct Case {
        QString text;
        QString shown;
        QString inserted;
    };
    const QString long130 = QString(130, QLatin1Char('a'));
    const QList<Case> cases{
        {QStringLiteral("one line"), QStringLiteral("one line"), QStringLiteral("one line")},
        {QStringLiteral("first\nsecond"), QStringLiteral("first"), QStringLiteral("first second")},
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a"), QStringLiteral("a b c")},
        {long130, QString(120, QLatin1Char('a')) + QStringLiteral("..."), long130},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ghostSingleLineText(c.text), c.shown) << c.text.toStdString();
        EXPECT_EQ(ghostInsertedText(c.text), c.inserted) << c.text.toStdString();
    }
}

TEST(GhostText, TheControllerShowsOneSuggestionAndAcceptsOnce) {
    // Declared before the controller, the window is destroyed after it.
    QWidget window;
    window.resize(600, 400);
    window.show();
    AiGhostTextController controller;
    QStringList accepted;
    int dismissed = 0;
    GhostTextState state;
    state.text = QStringLiteral("first");
    state.textColor = Qt::black;
    state.paperColor = Qt::white;
    state.maxWidth = 300;
    // Each call changes a copy, so the shared state stays as set up. The dismiss callback calls
    // back into the controller, so requestDismiss has to cope with a dismiss made from inside its
    // own callback.
    auto show = [&](const QString &text) {
        GhostTextState s = state;
        s.text = text;
        s.forceCard = true;
        controller.show(s, [&](const QString &t) { accepted << t; }, [&] { ++dismissed; controller.dismiss(); }, &window);
    };
    show(QStringLiteral("one"));
    show(QStringLiteral("two"));
    // No event loop runs here, so a widget released with deleteLater would still be a child of the
    // window. Flushing the deferred deletes lets the count below see live widgets alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChildren<GhostTextWidget *>().size(), 1);
    // Both shows passed forceCard as true, yet the controller's own state holds false.
    EXPECT_FALSE(controller.state()->forceCard);
    controller.updateText(QStringLiteral("two more"));
    // Two shows and one text update give 1, so the shows leave nothing in the count.
    EXPECT_EQ(controller.revision(), 1);
    controller.requestDismiss();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(controller.isShowing());
    // With nothing showing, neither call may reach the accept callback or bring the ghost back.
    controller.accept();
    controller.updateText(QStringLiteral("ignored"));
    EXPECT_TRUE(accepted.isEmpty()) << "accept after dismiss does nothing";
    show(QStringLiteral("take me"));
    controller.accept();
    controller.accept();
    EXPECT_EQ(accepted, QStringList{QStringLiteral("take me")});
}

TEST(GhostText, ThePillShowsOnHoverFromNinetySixWide) {
    for (const double width : {95.0, 96.0}) {
        QWidget window;
        window.resize(600, 400);
        window.show();
        GhostTextState s;
        s.text = QStringLiteral("suggestion");
        s.textColor = Qt::black;
        s.paperColor = Qt::white;
        s.maxWidth = width;
        GhostTextWidget view(s, {}, &window);
        view.show();
        EXPECT_FALSE(view.pillShown());
        // The event is sent straight to the widget, so the result does not depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&view, &enter);
        EXPECT_EQ(view.pillShown(), width >= 96) << width;
        // The longer text comes with the hover at both widths, even at 95 where the pill stays
        // hidden.
        EXPECT_EQ(view.pillText(), QStringLiteral("Tab to accept"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        EXPECT_FALSE(view.pillShown());
        EXPECT_EQ(view.pillText(), QStringLiteral("Tab"));
    }
}

TEST(GhostInlineLayout, OneLineTwoLinesOrTheNextLine) {
    QFont font;
    font.setPixelSize(16);
    const QFontMetricsF m(font);
    const QSizeF pill(60, 18);
    const double width = 400;
    // Fits on the rest of the caret's line, pill included: one cover from the caret to the edge.
    const InlineLayout one = InlineLayout::compute(pill, font, QStringLiteral("ok"), 100, width);
    EXPECT_EQ(one.lineCount, 1);
    // Ends the test here if the list is shorter, before the indexing below runs past it.
    ASSERT_EQ(one.coverRects().size(), 1);
    EXPECT_EQ(one.coverRects()[0].left(), 100);
    EXPECT_EQ(one.coverRects()[0].right(), width);
    EXPECT_EQ(one.drop, 0);
    // Wraps once: the second cover spans the whole column.
    QString words;
    // Words are added until they measure at least 360. That is more than the 300 left after the
    // caret at 100, but fits once the second line adds 400. Three times as many, at least 1080,
    // exceed 300 + 400 and need a third line.
    while (m.horizontalAdvance(words) < width * 0.9)
        words += QStringLiteral("word ");
    const InlineLayout two = InlineLayout::compute(pill, font, words.trimmed(), 100, width);
    EXPECT_EQ(two.lineCount, 2);
    ASSERT_EQ(two.coverRects().size(), 2);
    EXPECT_EQ(two.coverRects()[1].left(), 0);
    EXPECT_EQ(two.coverRects()[1].right(), width);
    // Less than one font size of room after the caret: the ghost starts on the next line.
    const InlineLayout next = InlineLayout::compute(pill, font, QStringLiteral("ok"), width - 10, width);
    // Only 10 remain after the caret, less than the font size of 16, so the text starts at the
    // column's left edge and is lowered by drop.
    EXPECT_EQ(next.indent, 0);
    EXPECT_GT(next.drop, 0);
    // Three lines overflow the inline form.
    EXPECT_GT(InlineLayout::compute(pill, font, (words + words + words).trimmed(), 100, width).lineCount, 2);
}

TEST(GhostCardPlacement, BelowAboveOrSqueezedOnTheRoomierSide) {
    // One line is 22.4 high and the tallest body 3.5 * 22.4 + 12 = 90.4. Content of exactly that
    // height is shown whole; anything taller keeps the body at 90.4 and scrolls.
    const double line = 16 * 1.4;
    const double tall = 3.5 * line + 12;
    struct Case {
        const char *name;
        double caretY;
        double content;
        std::optional<double> screen;
        double top;
        double body;
        bool scrolls;
    };
    const QList<Case> cases{
        {"below the line", 100, 60, 800, 100 + 20 + 6, 60, false},
        {"exactly three and a half lines does not scroll", 100, tall, 800, 126, tall, false},
        {"taller content scrolls", 100, tall + 40, 800, 126, tall, true},
        {"at the bottom goes above", 700, 60, 800, 700 - 6 - 85 - 60, 60, false},
        {"no window size means 800", 700, 60, std::nullopt, 700 - 6 - 85 - 60, 60, false},
        {"no room either side: squeezed below, never under a line", 60, 400, 200, 86, line, true},
    };
    for (const Case &c : cases) {
        // The 20 is the height of the caret's line: below it the card starts at caretY + 20 + 6,
        // so 126 for a caret at 100. In the squeezed case 60 - 6 - 85 leaves nothing above, so the
        // card stays below with a body of one line.
        const GhostCardPlacement p = ghostCardPlacement(c.caretY, 20, c.content, line, c.screen);
        EXPECT_DOUBLE_EQ(p.top, c.top) << c.name;
        EXPECT_DOUBLE_EQ(p.bodyHeight, c.body) << c.name;
        EXPECT_EQ(p.scrolls, c.scrolls) << c.name;
    }
}

} // namespace
} // namespace zd
