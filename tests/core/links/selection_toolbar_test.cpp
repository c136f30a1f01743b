/*
 * Drives a SelectionToolbarController through selections, clock steps and hook changes, and checks
 * what it asks of its layer. The ToolbarFlow fixture answers the controller's hooks from its own
 * fields, so a test changes selRect or findOpen and the next report sees it. The controller
 * creates a FakeLayer, which asks back for the placement and writes its inserts, rebuilds and
 * removals to the shared log; takeLog then reads and empties that log. A test must call start() or
 * startText() before it touches bar. Tests step time with clock.advance, and so can check both
 * sides of a wait.
 */
#include "core/links/selection_toolbar.h"

#include "core/editor/formatting_fixture.h"

#include <gtest/gtest.h>

namespace zd::test {
namespace {

// A layer that builds like the real one: each insert and rebuild asks for its placement.
class FakeLayer : public SelectionToolbarLayer {
public:
    explicit FakeLayer(SelectionToolbarController &c, QStringList &log) : m_c(c), m_log(log) {}
    bool insert() override {
        build(QStringLiteral("insert"));
        return true;
    }
    // Builds inside the call, so a test can read the entry as soon as the controller has asked for
    // the rebuild.
    void scheduleRebuild() override { build(QStringLiteral("rebuild")); }
    void remove() override { m_log << QStringLiteral("remove"); }

private:
    void build(const QString &what) {
        const auto p = m_c.placementForBuild();
        // Whole numbers print without decimals, so a placement at 210 and 342 reads "insert
        // 210,342"; without a placement the entry ends in "empty".
        m_log << (p ? QStringLiteral("%1 %2,%3").arg(what).arg(p->left).arg(p->top) : what + QStringLiteral(" empty"));
    }
    SelectionToolbarController &m_c;
    QStringList &m_log;
};

class ToolbarFlow : public FormattingFixture {
public:
    QStringList log; // outlives the controller, whose removal at the end writes to it
    std::unique_ptr<SelectionToolbarController> bar;
    // With this rectangle a plain text toolbar lands at 210,342: 300 - 90 lead-in, and 400 - 10
    // gap - 48 height.
    QRectF selRect{300, 400, 200, 20};
    // Fixed text, not read from the document, so a test about blocks has to clear it itself.
    QString selectedText = QStringLiteral("x");
    bool findOpen = false;

    void start(const NodeList &nodes) {
        openNodes(nodes);
        bar = std::make_unique<SelectionToolbarController>(state);
        bar->hooks.selectionRectGlobal = [this] { return std::optional<QRectF>(selRect); };
        bar->hooks.caretRectGlobal = [this] { return std::optional<QRectF>(QRectF(selRect.right(), selRect.top(), 1, 20)); };
        bar->hooks.visibleBlockRect = [](const QString &) { return std::optional<QRectF>(QRectF(100, 300, 500, 200)); };
        bar->hooks.plainTextFromSelection = [this] { return selectedText; };
        bar->hooks.findPanelOpen = [this] { return findOpen; };
        bar->hooks.windowSize = [] { return QSizeF(1200, 800); };
        bar->hooks.editorBoxGlobal = [] { return std::optional<QRectF>(QRectF(0, 0, 1200, 800)); };
        bar->hooks.createLayer = [this] { return std::make_unique<FakeLayer>(*bar, log); };
    }
    void startText() {
        start({para(QStringLiteral("p0"), AttributedText(QStringLiteral("hello world"))),
               para(QStringLiteral("p1"), AttributedText(QStringLiteral("second")))});
    }
    QString takeLog() {
        const QString s = log.join(QLatin1Char('|'));
        log.clear();
        return s;
    }
};

TEST_F(ToolbarFlow, ShowsAfterTheSelectionRestsAndHidesAtOnceOnCollapse) {
    startText();
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    bar->notifySelectionRect();
    // The wait is 150 ms: nothing at 149, and the insert one step later.
    clock.advance(149);
    EXPECT_EQ(takeLog(), QString());
    clock.advance(1);
    EXPECT_EQ(takeLog(), QStringLiteral("insert 210,342"));
    EXPECT_TRUE(bar->shown());
    // Extending again restarts the wait.
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 7);
    bar->notifySelectionRect();
    clock.advance(100);
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 8);
    bar->notifySelectionRect();
    // This is 249 ms after the first of the two reports; had its wait kept running, a rebuild
    // would have come at 150.
    clock.advance(149);
    EXPECT_EQ(takeLog(), QString());
    clock.advance(1);
    EXPECT_EQ(takeLog(), QStringLiteral("rebuild 210,342"));
    caret(QStringLiteral("p0"), 3);
    bar->notifySelectionRect();
    // No clock step comes before this check: a collapse does not wait.
    EXPECT_EQ(takeLog(), QStringLiteral("remove"));
    EXPECT_FALSE(bar->shown());
    EXPECT_FALSE(bar->selectionRect());
}

TEST_F(ToolbarFlow, ReportsCloserThan100msOnlyStoreTheRectangle) {
    startText();
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    bar->computeAndReportSelectionRect();
    EXPECT_EQ(takeLog(), QStringLiteral("insert 210,342"));
    clock.advance(60);
    selRect = QRectF(300, 200, 200, 20); // scrolled
    bar->computeAndReportSelectionRect();
    EXPECT_EQ(takeLog(), QString()) << "the toolbar stays where it is";
    EXPECT_EQ(bar->selectionRect(), selRect);
    clock.advance(40);
    // By now 100 ms have passed since the report that inserted the toolbar, so the one at 60 ms
    // did not restart the interval, and exactly 100 is enough. The new top is 200 - 10 - 48 = 142.
    bar->computeAndReportSelectionRect();
    EXPECT_EQ(takeLog(), QStringLiteral("rebuild 210,142"));
}

TEST_F(ToolbarFlow, APointerDragHoldsTheToolbarUntilRelease) {
    startText();
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    bar->computeAndReportSelectionRect();
    takeLog();
    bar->onSelectionPointerDown();
    EXPECT_EQ(takeLog(), QStringLiteral("remove"));
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 9);
    bar->notifySelectionRect();
    // Longer than the 150 ms wait, so it is the held pointer that keeps the toolbar away.
    clock.advance(200);
    EXPECT_EQ(takeLog(), QString());
    EXPECT_TRUE(bar->selectionRect()) << "held, not forgotten";
    bar->onSelectionPointerUp();
    // A step of 0 runs what is due without letting time pass, so the insert cannot depend on a
    // further wait.
    clock.advance(0);
    EXPECT_EQ(takeLog(), QStringLiteral("insert 210,342")) << "shows at release even within 100 ms of the last report";
}

TEST_F(ToolbarFlow, AToolbarActionSkipsOneReportThenRebuilds) {
    startText();
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    bar->computeAndReportSelectionRect();
    takeLog();
    // Past the 100 ms spacing, so the silence below comes from the skip.
    clock.advance(200);
    bar->setSkipNextToolbar();
    // Had the rebuild used this rectangle, it would read 230,342.
    selRect = QRectF(320, 400, 200, 20);
    bar->computeAndReportSelectionRect();
    EXPECT_EQ(takeLog(), QString()) << "neither moved nor rebuilt";
    clock.advance(30);
    EXPECT_EQ(takeLog(), QStringLiteral("rebuild 210,342")) << "rebuilt with its stored rectangle";
}

TEST_F(ToolbarFlow, GatesAndRemovals) {
    startText();
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    findOpen = true;
    bar->computeAndReportSelectionRect();
    EXPECT_FALSE(bar->shown());
    findOpen = false;
    // Time passes between reports so that the 100 ms spacing cannot be what keeps the toolbar
    // hidden.
    clock.advance(200);
    bar->selToolbarSuppressed = true;
    bar->computeAndReportSelectionRect();
    EXPECT_FALSE(bar->shown());
    bar->selToolbarSuppressed = false;
    clock.advance(200);
    bar->computeAndReportSelectionRect();
    ASSERT_TRUE(bar->shown());
    // The font-size menu keeps the toolbar against plain removal, not against forced removal.
    bar->fontSizeMenuOpen = true;
    bar->removeSelectionToolbarWys();
    EXPECT_TRUE(bar->shown());
    bar->removeSelectionToolbarWys(true);
    EXPECT_FALSE(bar->shown());
    bar->fontSizeMenuOpen = false;
    // A floating-chrome suppression removes it at any report.
    clock.advance(200);
    bar->computeAndReportSelectionRect();
    ASSERT_TRUE(bar->shown());
    bar->hooks.floatingChromeSuppressed = [] { return true; };
    // Follows the last report with no time between, so the suppression acts even inside the 100 ms
    // spacing.
    bar->computeAndReportSelectionRect();
    EXPECT_FALSE(bar->shown());
}

TEST_F(ToolbarFlow, WholeBlockSelectionsNeedSomethingToOffer) {
    QVariantMap rule{{QStringLiteral("qxBlockType"), QStringLiteral("hr")}, {QStringLiteral("isDeletable"), false}};
    QVariantMap asset{{QStringLiteral("qxBlockType"), QStringLiteral("asset")}};
    start({para(QStringLiteral("r0"), AttributedText(QStringLiteral("---")), rule),
           para(QStringLiteral("a0"), AttributedText(QStringLiteral("file.pdf")), asset),
           para(QStringLiteral("p0"), AttributedText(QStringLiteral("text")))});
    selectedText.clear();
    select(QStringLiteral("r0"), 0, QStringLiteral("r0"), 3);
    EXPECT_EQ(bar->composition().kind, SelectionKind::block);
    EXPECT_EQ(bar->composition().blockId, QStringLiteral("r0"));
    EXPECT_FALSE(bar->canOfferDeleteSelection(bar->composition()));
    bar->computeAndReportSelectionRect();
    EXPECT_FALSE(bar->shown()) << "no text, not deletable, no block menu";
    bar->registerEmbeddedBlockMenu(QStringLiteral("r0"), [](QPointF, std::function<void()> closed) { closed(); });
    clock.advance(200);
    bar->computeAndReportSelectionRect();
    // The top is 300 - 10 - 48 = 242, from the visible block rectangle; selRect would have given
    // 342.
    EXPECT_EQ(takeLog(), QStringLiteral("insert 100,242")) << "over the block's visible box, no lead-in";
    // A null menu takes the registration back, which leaves this block with no actions.
    bar->registerEmbeddedBlockMenu(QStringLiteral("r0"), nullptr);
    EXPECT_FALSE(bar->blockToolbarHasActions(QStringLiteral("r0")));
    // A deletable block offers "Delete"; a range over text and a block is mixed.
    select(QStringLiteral("a0"), 0, QStringLiteral("a0"), 4);
    // Only 4 of the 8 characters are selected, yet deletion is offered: the block need not be
    // covered from end to end.
    EXPECT_TRUE(bar->canOfferDeleteSelection(bar->composition()));
    EXPECT_TRUE(bar->blockToolbarHasActions(QStringLiteral("a0")));
    EXPECT_FALSE(bar->blockToolbarHasActions(QStringLiteral("gone")));
    select(QStringLiteral("a0"), 2, QStringLiteral("p0"), 2);
    EXPECT_EQ(bar->composition().kind, SelectionKind::mixed);
    EXPECT_TRUE(bar->canOfferDeleteSelection(bar->composition()));
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 2);
    EXPECT_EQ(bar->composition().kind, SelectionKind::text);
    EXPECT_FALSE(bar->canOfferDeleteSelection(bar->composition()));
    caret(QStringLiteral("p0"), 1);
    EXPECT_EQ(bar->composition().kind, SelectionKind::none);
}

TEST_F(ToolbarFlow, PlacementFollowsKindExpansionAndPanel) {
    startText();
    select(QStringLiteral("p0"), 0, QStringLiteral("p0"), 5);
    bar->selToolbarExpanded = true;
    bar->selToolbarPanel = QStringLiteral("highlight");
    // At y = 150 a plain toolbar, 48 high, would still fit above, at 92. Landing below, at 150 +
    // 20 + 10 = 180, shows that the expansion and the panel are counted in the height.
    selRect = QRectF(300, 150, 200, 20);
    bar->computeAndReportSelectionRect();
    // 96 + 96 high does not fit above y = 150: below it.
    EXPECT_EQ(takeLog(), QStringLiteral("insert 210,180"));
    // The x of 600 is the middle of the 1200 wide editor box, not that of the selection, which is
    // 400. Without an editor box there is no anchor.
    EXPECT_EQ(bar->getSelectionAnchorGlobal(), QPointF(600, 320));
    bar->hooks.editorBoxGlobal = [] { return std::optional<QRectF>(); };
    EXPECT_FALSE(bar->getSelectionAnchorGlobal());
}

} // namespace
} // namespace zd::test
