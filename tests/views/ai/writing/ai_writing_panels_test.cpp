// Where the suggestion panel and the instruction input are placed, and the ghost text's
// colour rule, shown and inserted texts and controller life cycle.
#include "views/ai/writing/ai_ghost_text.h"
#include "views/ai/writing/ai_instruction_input.h"
#include "views/ai/writing/ai_suggestion_overlay.h"

#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

struct PlaceCase {
    const char *name;
    QSize layer;
    QPoint anchor;
    QPoint drag;
    QPoint topLeft;
};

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
    EXPECT_EQ(aiSuggestionPanelRect({1200, 800}, {100, 100}, {}).width(), 380);
}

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
    EXPECT_GE(QXcontrastRatio(grey, Qt::black), 1.6);
    EXPECT_GE(QXcontrastRatio(grey, Qt::white), 1.8);
    // Text the colour of the paper falls back to the paper's high-contrast ink.
    const QColor paper(0xF5, 0xF0, 0xE0);
    const QColor ink = QXalphaBlend(QXgetHighContrastInkColor(paper), paper);
    EXPECT_EQ(resolveGhostColor(paper, paper), ghostPlaceBetween(ink, paper));
    EXPECT_NE(resolveGhostColor(paper, paper), paper);
}

TEST(GhostText, ShownAndInsertedTexts) {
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
    auto show = [&](const QString &text) {
        GhostTextState s = state;
        s.text = text;
        s.forceCard = true;
        controller.show(s, [&](const QString &t) { accepted << t; }, [&] { ++dismissed; controller.dismiss(); }, &window);
    };
    show(QStringLiteral("one"));
    show(QStringLiteral("two"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChildren<GhostTextWidget *>().size(), 1);
    EXPECT_FALSE(controller.state()->forceCard);
    controller.updateText(QStringLiteral("two more"));
    EXPECT_EQ(controller.revision(), 1);
    controller.requestDismiss();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(controller.isShowing());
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
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&view, &enter);
        EXPECT_EQ(view.pillShown(), width >= 96) << width;
        EXPECT_EQ(view.pillText(), QStringLiteral("Tab to accept"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        EXPECT_FALSE(view.pillShown());
        EXPECT_EQ(view.pillText(), QStringLiteral("Tab"));
    }
}

} // namespace
} // namespace zd
