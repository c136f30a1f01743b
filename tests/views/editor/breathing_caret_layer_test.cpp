// The breathing caret: its opacity falls and rises 900 ms each way while the caret stands,
// shows fully at once after every selection change, stops without a selection and stands at
// full opacity with reduced motion; its box is 2 px wide from 1 px left of the caret's edge,
// kept inside the layer at the right end of a full line.
#include "views/editor/breathing_caret_layer.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace zd {
namespace {

using namespace folivane;

class BreathingCaretTest : public ::testing::Test {
protected:
    RichDocEditorState state;
    int repaints = 0;
    void SetUp() override {
        state.open().initEditorWithNodes(
            {std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("some text")))});
        ASSERT_NE(state.composer(), nullptr);
    }
    std::unique_ptr<BreathingCaretLayer> layer() {
        return std::make_unique<BreathingCaretLayer>(*state.composer(), [] { return QColor(Qt::black); },
                                                     [this](const QRectF &) { ++repaints; });
    }
    void caretAt(int offset) {
        state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(offset))));
    }
};

// The breath's value after `ms` of standing still: 1 -> 0 in 900 ms, back to 1 in the next 900.
double expectedBreath(qint64 ms) {
    const double t = double(ms % 1800) / 1800.0;
    return t < 0.5 ? 1 - 2 * t : 2 * t - 1;
}

TEST_F(BreathingCaretTest, TheCaretBreathesOutAndInWhileItStandsStill) {
    caretAt(2);
    auto caret = layer();
    ASSERT_TRUE(caret->breathing());
    EXPECT_DOUBLE_EQ(caret->breathValue(), 1.0);
    EXPECT_DOUBLE_EQ(caret->opacity(), 1.0);
    QElapsedTimer clock;
    clock.start();
    double lowest = 1;
    bool roseAgain = false;
    // Sampled over more than one breath: the value follows the breath and eases at both ends.
    while (clock.elapsed() < 2000) {
        QTest::qWait(40);
        const qint64 at = clock.elapsed();
        const double v = caret->breathValue();
        EXPECT_NEAR(v, expectedBreath(at), 0.2) << "at " << at << " ms";
        lowest = std::min(lowest, v);
        if (at > 1100 && v > 0.5)
            roseAgain = true;
    }
    EXPECT_LT(lowest, 0.15) << "it fades almost out";
    EXPECT_TRUE(roseAgain) << "and comes back";
}

TEST_F(BreathingCaretTest, ASelectionChangeShowsItFullyAndNoSelectionStopsIt) {
    caretAt(2);
    auto caret = layer();
    ASSERT_TRUE(test::waitUntil([&] { return caret->breathValue() < 0.3; }, std::chrono::milliseconds(3000)));
    struct Step {
        const char *name;
        std::optional<int> caretAt; // none clears the selection
        double value;
        bool breathing;
    };
    const std::vector<Step> steps{{"moved", 5, 1.0, true}, {"cleared", std::nullopt, 0.0, false}, {"back", 1, 1.0, true}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.caretAt)
            caretAt(*s.caretAt);
        else
            state.composer()->setSelectionWithReason(std::nullopt);
        EXPECT_DOUBLE_EQ(caret->breathValue(), s.value);
        EXPECT_DOUBLE_EQ(caret->opacity(), s.value);
        EXPECT_EQ(caret->breathing(), s.breathing);
    }
}

TEST_F(BreathingCaretTest, WithReducedMotionTheCaretStandsStillAtFullOpacity) {
    caretAt(2);
    auto caret = layer();
    caret->setReduceMotion(true);
    QTest::qWait(600);
    EXPECT_FALSE(caret->breathing());
    EXPECT_DOUBLE_EQ(caret->opacity(), 1.0);
    caretAt(3);
    EXPECT_FALSE(caret->breathing());
    EXPECT_DOUBLE_EQ(caret->opacity(), 1.0);
}

TEST(BreathingCaretPlace, TheBoxIsTwoPixelsFromOnePixelLeftOfTheEdgeAndStaysInsideTheLayer) {
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(
        {std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("caret place")))});
    RichDocEditorParams params;
    params.draftJson = writer.history().captureDraftJsonForSnapshot();
    RichDocEditor editor(std::move(params));
    editor.resize(700, 400);
    editor.show();
    ASSERT_TRUE(test::waitUntil([&] { return editor.editorView() && editor.state().composer() && !editor.loading(); }));
    auto &layout = editor.editorView()->documentLayout();
    editor.editorView()->ensureLaidOut();
    int repaints = 0;
    BreathingCaretLayer caret(*editor.state().composer(), [] { return QColor(Qt::black); },
                              [&repaints](const QRectF &) { ++repaints; });
    for (int offset : {0, 4, 11}) {
        SCOPED_TRACE(offset);
        const DocumentPosition at("p", TextNodePosition(offset));
        editor.state().composer()->setSelectionWithReason(DocumentSelection::collapsed(at));
        const auto edge = layout.getEdgeForPosition(at);
        ASSERT_TRUE(edge.has_value());
        caret.build(&layout, QSizeF(layout.width(), 400));
        ASSERT_TRUE(caret.caretRect().has_value());
        EXPECT_DOUBLE_EQ(caret.caretRect()->left(), edge->left() - 1);
        EXPECT_DOUBLE_EQ(caret.caretRect()->width(), 2.0);
        EXPECT_DOUBLE_EQ(caret.caretRect()->top(), edge->top());
        EXPECT_DOUBLE_EQ(caret.caretRect()->height(), edge->height());
        // A layer that ends at the caret keeps the whole box inside it.
        caret.build(&layout, QSizeF(edge->left() + 0.5, 400));
        EXPECT_DOUBLE_EQ(caret.caretRect()->right(), edge->left() + 0.5);
    }
    caret.build(&layout, QSizeF(layout.width(), 400));
    repaints = 0;
    QTest::qWait(300);
    EXPECT_GT(repaints, 5) << "each step of the breath is drawn";
    // A block the editor shows whole gets no caret; neither does no selection.
    caret.showsCaretIn = [](const QString &id) { return id != QLatin1String("p"); };
    caret.build(&layout, QSizeF(layout.width(), 400));
    EXPECT_FALSE(caret.caretRect().has_value());
    caret.showsCaretIn = nullptr;
    editor.state().composer()->setSelectionWithReason(std::nullopt);
    caret.build(&layout, QSizeF(layout.width(), 400));
    EXPECT_FALSE(caret.caretRect().has_value());
}

} // namespace
} // namespace zd
