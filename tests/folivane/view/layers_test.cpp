/*
 * Checks the layers drawn over a document, the links that publish where the caret and selection
 * are, and the helpers that postpone work to a later frame. LayersHarness opens a view 400 pixels
 * tall on sixty paragraphs and adds one overlay, whose raw pointer it keeps so that tests can read
 * its counters. The layer and selection tests change the scroll position or the selection, bring
 * the layout up to date and then compare painted pixels, hit results or leader rectangles with the
 * document's geometry.
 */
#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/layout/notifiers.h"
#include "folivane/model/mutable_document.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/selection_leaders_layer.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace folivane;

namespace {

// A box at a fixed document rectangle.
class BoxLayer : public ContentLayer {
public:
    BoxLayer(QRectF rect, QColor color) : m_rect(rect), m_color(color) {}
    // Records that a build took place and whether a layout came with it; the rectangle itself is
    // fixed in document coordinates and does not depend on either argument.
    void build(VisualDocumentLayout *layout, const QSizeF &) override {
        ++builds;
        sawLayout = layout != nullptr;
    }
    void paint(QPainter &p) const override { p.fillRect(m_rect, m_color); }
    bool hitTest(QPointF p) const override { return m_rect.contains(p); }
    int builds = 0;
    bool sawLayout = false;

private:
    QRectF m_rect;
    QColor m_color;
};

struct LayersHarness {
    LayersHarness() {
        std::vector<DocumentNodePtr> nodes;
        for (int i = 0; i < 60; ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(QStringLiteral("Line %1").arg(i))));
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> d) { d(false); });
        Folivane config;
        config.editor = editor.get();
        config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
        // The lambda captures the harness by address, so a harness must stay where it was
        // constructed. The view receives the layer, and box only observes it.
        config.documentOverlayBuilders = {[this](FolivaneContext &) {
            auto layer = std::make_unique<BoxLayer>(QRectF(200, 500, 50, 20), QColor(Qt::red));
            box = layer.get();
            return layer;
        }};
        view = std::make_unique<FolivaneView>(config);
        view->resize(600, 400);
        view->show();
        QCoreApplication::processEvents();
        view->ensureLaidOut();
    }
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    // Declared before the view, so that it is destroyed after it: the config holds the editor as a
    // raw pointer.
    std::unique_ptr<Editor> editor;
    std::unique_ptr<FolivaneView> view;
    BoxLayer *box = nullptr;
};

TEST(ContentLayers, OverlaysScrollWithTheDocumentAndHitFirst) {
    LayersHarness h;
    ASSERT_TRUE(h.box);
    EXPECT_TRUE(h.box->sawLayout);
    h.view->scrollPosition().jumpTo(300);
    const QImage image = h.view->grab().toImage();
    // Document y = 500 shows 200 px below the viewport's top.
    EXPECT_EQ(QColor(image.pixel(225, 210)), QColor(Qt::red));
    // The box is 20 high and ends at 520 - 300 = 220 in the viewport, so 240 lies below it.
    EXPECT_NE(QColor(image.pixel(225, 240)), QColor(Qt::red));
    // Hit testing takes document coordinates, so the scroll offset of 300 plays no part: x = 210
    // lies within 200 to 250, and x = 100 lies to the left of the box.
    EXPECT_EQ(h.view->contentLayers().hitTest(QPointF(210, 505)), ContentLayers::Hit::overlay);
    EXPECT_EQ(h.view->contentLayers().hitTest(QPointF(100, 505)), ContentLayers::Hit::content);
    // Scroll extents follow the document.
    EXPECT_NEAR(h.view->scrollPosition().maxScrollExtent(), h.view->documentLayout().height() - 400, 1e-9);
}

TEST(ContentLayers, LayersRebuildAfterEveryLayout) {
    LayersHarness h;
    // The harness has already laid out, so the count is compared with this value and not with
    // zero.
    const int before = h.box->builds;
    h.editor->execute(EditRequests{std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed({"p3", TextNodePosition(2)}), SelectionChangeType::placeCaret)});
    h.view->ensureLaidOut();
    EXPECT_GT(h.box->builds, before);
}

TEST(SelectionLeaders, CaretAndExpandedSelectionAnchors) {
    LayersHarness h;
    const auto &links = h.view->selectionLinks();
    EXPECT_FALSE(links.caretLink->leaderRect());
    h.editor->execute(EditRequests{std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed({"p2", TextNodePosition(3)}), SelectionChangeType::placeCaret)});
    h.view->ensureLaidOut();
    const QRectF caret = *h.view->documentLayout().getRectForPosition({"p2", TextNodePosition(3)});
    ASSERT_TRUE(links.caretLink->leaderRect());
    // The caret's leader is 1 pixel wide, whatever width the position's own rectangle has.
    EXPECT_EQ(*links.caretLink->leaderRect(), QRectF(caret.left(), caret.top(), 1, caret.height()));
    EXPECT_FALSE(links.upstreamLink->leaderRect());

    // Dragged upwards: base below extent; the upstream leader sits at the extent.
    const DocumentPosition base("p5", TextNodePosition(2)), extent("p1", TextNodePosition(1));
    h.editor->execute(EditRequests{std::make_shared<ChangeSelectionRequest>(DocumentSelection(base, extent),
                                                                          SelectionChangeType::expandSelection)});
    h.view->ensureLaidOut();
    EXPECT_FALSE(links.caretLink->leaderRect());
    // Upstream follows document order, not drag order: p1 comes before p5, so the extent is
    // upstream and the base downstream.
    EXPECT_EQ(links.upstreamLink->leaderRect()->topLeft(), h.view->documentLayout().getRectForPosition(extent)->topLeft());
    EXPECT_EQ(links.downstreamLink->leaderRect()->topLeft(), h.view->documentLayout().getRectForPosition(base)->topLeft());
    EXPECT_EQ(*links.expandedSelectionBoundsLink->leaderRect(), *h.view->documentLayout().getRectForSelection(base, extent));

    // An extent without a component: no leaders at all.
    h.composer->setSelectionWithReason(DocumentSelection({"p1", TextNodePosition(0)}, {"gone", TextNodePosition(0)}));
    h.view->ensureLaidOut();
    // Called directly so that the layers read the new selection even if the layout had nothing to
    // do.
    h.view->contentLayers().rebuildLayers();
    EXPECT_FALSE(links.upstreamLink->leaderRect());
    EXPECT_FALSE(links.expandedSelectionBoundsLink->leaderRect());
}

TEST(Notifiers, FramesAndScheduler) {
    auto *state = new QObject;
    int ran = 0;
    Frames::onNextFrame(state, [&] { ++ran; });
    auto *gone = new QObject;
    // The callback is tied to its owner and must be dropped with it; adding 100 would make a stray
    // run unmistakable.
    Frames::onNextFrame(gone, [&] { ran += 100; });
    delete gone;
    EXPECT_EQ(ran, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    delete state;

    int actions = 0;
    // Outside a build phase the action runs within the call.
    Scheduler::runAsSoonAsPossible([&] { ++actions; });
    EXPECT_EQ(actions, 1);
    {
        // While this scope is alive the action is queued, and it runs from the event loop after
        // the scope has closed.
        Scheduler::PhaseScope building;
        Scheduler::runAsSoonAsPossible([&] { ++actions; });
        EXPECT_EQ(actions, 1);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(actions, 2);

    SignalNotifier signal;
    int heard = 0;
    const int id = signal.addListener([&] { ++heard; });
    signal.notifyListeners();
    // The id returned by addListener() is what removes the listener, so the second notification
    // goes unheard.
    signal.removeListener(id);
    signal.notifyListeners();
    EXPECT_EQ(heard, 1);
}

} // namespace
