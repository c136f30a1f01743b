// Whole-block selection over widget blocks: the overlay's state for carets and selections (with
// the caret counting or not), its fade and its look, the layer's partial rectangle and its
// editing pause, the selected builder rebuilding only on a change, and the immediate tap's rules
// for buttons, moves and second fingers — driven by real selection changes and pointer events.
#include "views/editor/block_selection_layer.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointingDevice>
#include <QTest>
#include <QVariantAnimation>

namespace zd {
namespace {

using namespace folivane;

// Three paragraphs stand in a row, and the middle one, "b", plays the widget block that the tests
// select. Tests create their widgets with new as children of host, which owns them. The member
// order matters: host is declared last and so destroyed first, which takes those widgets down
// while the context and the editor state they were given still exist.
class BlockSelectionLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The block's whole text is one zero-width space, so its offsets run from 0 (beginning) to
        // 1 (end). The cases below rely on this when they select up to, from or across "b".
        NodeList nodes{std::make_shared<ParagraphNode>("p", AttributedText("hello")),
                       std::make_shared<ParagraphNode>("b", AttributedText(QString(QChar(0x200B))),
                                                       QVariantMap{{"qxBlockType", "ink_canvas"}}),
                       std::make_shared<ParagraphNode>("q", AttributedText("world"))};
        state.open().initEditorWithNodes(nodes);
        context = std::make_shared<BlockSelectionContext>();
        // The composer and the document are read from the state after initEditorWithNodes, so the
        // context describes the document with the three nodes in it.
        context->composer = state.composer();
        context->document = state.tryGetDocumentOrNull();
        context->color = QColor(0x10, 0x40, 0xC0);
        host.resize(300, 200);
        host.show();
    }

    // Offsets are text offsets within the named nodes. The same node and offset twice gives a
    // caret; "b" 0 to "b" 1 covers the block alone.
    void select(const QString &baseId, int base, const QString &extentId, int extent) {
        state.caretGuards().setSelection(DocumentSelection(DocumentPosition(baseId, TextNodePosition(base)),
                                             DocumentPosition(extentId, TextNodePosition(extent))));
    }

    RichDocEditorState state;
    std::shared_ptr<BlockSelectionContext> context;
    QWidget host;
};

TEST_F(BlockSelectionLayerTest, OverlayFollowsTheSelectionWithAndWithoutTheCaretCounting) {
    struct Case {
        const char *name;
        QString baseId;
        int base;
        QString extentId;
        int extent;
        BlockSelectionState caretCounts;
        BlockSelectionState caretDoesNot;
    };
    using S = BlockSelectionState;
    // The two edge cases touch "b" without covering its one character: from "b" 1 to "q" 3 the
    // selection starts after it, and from "p" 1 to "b" 0 it ends before it. An overlay that counts
    // the caret still reports swept there, while the other reports none. A selection from "p" to
    // "q" runs across the block, so both agree.
    const std::vector<Case> cases{
        {"caret inside", "b", 0, "b", 0, S::solo, S::none},
        {"from the middle above to the middle below", "p", 2, "q", 2, S::swept, S::swept},
        {"starting exactly at the block's end", "b", 1, "q", 3, S::swept, S::none},
        {"ending exactly at the block's beginning", "p", 1, "b", 0, S::swept, S::none},
        {"caret elsewhere", "p", 1, "p", 1, S::none, S::none},
    };
    // Both overlays watch the same block through the same context and differ in the third argument
    // alone, so a different state can come from nothing else.
    auto counts = new BlockSelectionOverlay(context, "b", true, 6, &host);
    auto ignores = new BlockSelectionOverlay(context, "b", false, 6, &host);
    counts->setGeometry(0, 0, 100, 60);
    ignores->setGeometry(0, 100, 100, 60);
    counts->show();
    ignores->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.baseId, c.base, c.extentId, c.extent);
        EXPECT_EQ(counts->state(), c.caretCounts);
        EXPECT_EQ(ignores->state(), c.caretDoesNot);
    }
    EXPECT_TRUE(counts->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the overlay never takes the pointer";
}

TEST_F(BlockSelectionLayerTest, OverlayFadesIn90msAndDrawsAnEdgeOnlyWhenAlone) {
    auto *overlay = new BlockSelectionOverlay(context, "b", true, 0, &host);
    overlay->setGeometry(10, 10, 100, 60);
    overlay->show();
    EXPECT_EQ(overlay->opacity(), 0);
    QElapsedTimer clock;
    clock.start();
    select("b", 0, "b", 1);
    EXPECT_LT(overlay->opacity(), 1) << "fading, not at once";
    // The fade's length is read from the fade itself: how soon it ends on screen depends on
    // how busy the machine is, but it cannot end before its time.
    const auto *fade = overlay->findChild<QVariantAnimation *>();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->duration(), 90);
    ASSERT_TRUE(test::waitUntil([&] { return overlay->opacity() == 1; }));
    // The bound lies 30 ms under the fade's 90 ms, so a small difference between this clock and
    // the animation's does not fail the test, while a jump to full opacity does.
    EXPECT_GE(clock.elapsed(), 60);

    // The picture is taken after opacity has reached 1; a half-faded overlay would differ in
    // colour from the next picture for that reason alone.
    const QImage solo = overlay->grab().toImage();
    select("p", 2, "q", 2);
    QTest::qWait(20);
    const QImage swept = overlay->grab().toImage();
    // In the 100 by 60 overlay, (0, 30) lies in the leftmost pixel column at half height, and (50,
    // 30) lies in the middle, far from the edge.
    const QPoint edge(0, 30), inner(50, 30);
    EXPECT_NE(solo.pixelColor(edge), swept.pixelColor(edge)) << "the 1-px edge shows only when alone";
    EXPECT_EQ(solo.pixelColor(inner), swept.pixelColor(inner)) << "the same fill in both";

    select("p", 1, "p", 1);
    ASSERT_TRUE(test::waitUntil([&] { return overlay->opacity() == 0; }));
}

TEST_F(BlockSelectionLayerTest, LayerTintsItsRectangleAndPausesWhileTheBlockEdits) {
    auto *child = new QWidget;
    // A widget nested in the layer's child: notifications sent from it have to travel up through
    // the parents to reach the layer.
    auto *inner = new QWidget(child);
    auto rect = std::make_shared<RectNotifier>();
    auto *layer = new BlockSelectionLayer(context, "b", true, 6, child, rect, &host);
    layer->setGeometry(0, 0, 200, 120);
    layer->show();
    select("b", 0, "b", 0);
    ASSERT_TRUE(layer->overlay());
    EXPECT_EQ(layer->overlay()->geometry(), QRect(0, 0, 200, 120)) << "without a rectangle it fills the layer";
    rect->setValue(QRectF(20, 30, 50, 40));
    EXPECT_EQ(layer->overlay()->geometry(), QRect(20, 30, 50, 40)) << "only the given part is tinted";
    rect->setValue(std::nullopt);
    EXPECT_EQ(layer->overlay()->geometry(), QRect(0, 0, 200, 120));

    EXPECT_TRUE(BlockEditingNotification::dispatch(inner, true)) << "the layer takes the notification";
    EXPECT_EQ(layer->overlay(), nullptr) << "no tint while the block edits, though it is selected";
    EXPECT_TRUE(BlockEditingNotification::dispatch(inner, false));
    // The overlay is asked for again because it was null during editing; a pointer kept from
    // before the pause must not be used. The selection did not change meanwhile, so the state is
    // solo at once.
    ASSERT_TRUE(layer->overlay());
    EXPECT_EQ(layer->overlay()->state(), BlockSelectionState::solo);
    QWidget outside;
    EXPECT_FALSE(BlockEditingNotification::dispatch(&outside, true)) << "no layer above: nobody takes it";
}

TEST_F(BlockSelectionLayerTest, SelectedBuilderRebuildsOnlyWhenTheFlagChanges) {
    std::vector<bool> seen;
    auto *builder = new BlockSelectedBuilder(context, "b", [&](QWidget *parent, bool selected) {
        seen.push_back(selected);
        return new QWidget(parent);
    }, &host);
    EXPECT_EQ(seen, std::vector<bool>{false});
    select("b", 0, "b", 0); // the caret counts here
    select("b", 0, "b", 1);
    select("p", 2, "q", 2);
    select("p", 1, "p", 1);
    // The first false is the build in the constructor. The caret in "b" turns the flag on, the
    // next two selections still include "b" and build nothing, and the caret in "p" turns it off:
    // four selections, two rebuilds, three builds in total.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(builder->builds(), 3);
}

TEST_F(BlockSelectionLayerTest, ImmediateTapReportsALonePrimaryTapOnly) {
    auto *target = new QWidget(&host);
    target->setGeometry(0, 0, 200, 150);
    target->show();
    std::vector<QPointF> taps;
    new ImmediateTap(target, [&](QPointF at) { taps.push_back(at); });
    struct Case {
        const char *name;
        Qt::MouseButton button;
        QPoint moveBy;
        bool taps;
    };
    // The moves bracket the allowed travel: 10 px still counts as a tap and 20 px does not, so the
    // limit lies somewhere between them.
    for (const Case &c : {Case{"still", Qt::LeftButton, {0, 0}, true}, Case{"moved 10", Qt::LeftButton, {10, 0}, true},
                          Case{"moved 20", Qt::LeftButton, {20, 0}, false},
                          Case{"secondary", Qt::RightButton, {0, 0}, false}}) {
        SCOPED_TRACE(c.name);
        taps.clear();
        const QPoint at(50, 50), to = at + c.moveBy;
        QTest::mousePress(target, c.button, Qt::NoModifier, at);
        if (!c.moveBy.isNull()) {
            // A move is caused by no button, hence NoButton, but it carries the pressed one in its
            // held buttons, as a real drag does.
            QMouseEvent move(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)), Qt::NoButton, c.button,
                             Qt::NoModifier);
            QApplication::sendEvent(target, &move);
        }
        QTest::mouseRelease(target, c.button, Qt::NoModifier, to);
        ASSERT_EQ(taps.size(), c.taps ? 1u : 0u);
        if (c.taps) {
            EXPECT_EQ(taps[0], target->mapToGlobal(QPointF(to))) << "at the release";
        }
    }

    // Two fingers down, one lifted: no tap.
    taps.clear();
    static QPointingDevice *screen = QTest::createTouchDevice();
    // Each touchEvent chain is sent as one event when its temporary object dies at the end of the
    // statement, so both fingers go down together here.
    QTest::touchEvent(target, screen).press(0, QPoint(40, 40)).press(1, QPoint(90, 40));
    // Finger 0 is listed as stationary because it is still down. Its own release on the next line
    // must not count as a tap either, although by then it is the last finger.
    QTest::touchEvent(target, screen).release(1, QPoint(90, 40)).stationary(0);
    QTest::touchEvent(target, screen).release(0, QPoint(40, 40));
    EXPECT_TRUE(taps.empty()) << "a second finger cancels the tap";
    // One finger: a tap.
    QTest::touchEvent(target, screen).press(2, QPoint(60, 60));
    QTest::touchEvent(target, screen).release(2, QPoint(60, 60));
    EXPECT_EQ(taps.size(), 1u);
}

} // namespace
} // namespace zd
