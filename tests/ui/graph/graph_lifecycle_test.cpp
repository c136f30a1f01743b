// The graph view's lifecycle: what it reports to the page after inference runs, how it drops
// stale runs, coalesces derived-index events, waits while inactive and follows the link source.
#include "ui/graph/graph_view.h"
#include "ui/graph/graph_view_wrapper.h"

#include "graph_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::graphNote;
using zd::test::waitUntil;

namespace {

// The anchor is also built into the snippet, so a different anchor changes both fields while
// source and target stay equal.
kg::InferredEdge mention(const QString &s, const QString &t, const QString &anchor = QStringLiteral("a")) {
    kg::InferredEdge e;
    e.source = s;
    e.target = t;
    e.anchor = anchor;
    e.snippet = QStringLiteral("… ") + anchor + QStringLiteral(" …");
    return e;
}

// Collects the calls of the view's callbacks in order. The length of a list is the number of
// reports, which is how the tests notice a superfluous one.
struct Reports {
    QList<int> counts;
    QList<int> aiCounts;
    QList<QList<GraphEdge>> lists;
    QList<kg::SemanticState> semantic;
};

// A scripted inference source: each run answers the next entry after its delay; an entry
// without edges throws.
struct Script {
    struct Step {
        int delayMs = 0;
        // Empty optional and empty list differ: the first makes the run fail, the second is a
        // successful run that found no links.
        std::optional<QList<kg::InferredEdge>> edges;
    };
    QList<Step> steps;
    int calls = 0;
};

// The script is taken by value, so the suspended coroutine shares ownership and the script
// outlives a view or test that ends during the delay.
QCoro::Task<kg::InferredResult> runScript(std::shared_ptr<Script> script) {
    // The index is taken before the first suspension. Runs are therefore numbered in the order
    // they start, even when a later one finishes first.
    const int index = script->calls++;
    // Runs beyond the scripted steps succeed with no links, so a test needs to script only the
    // runs it cares about.
    const Script::Step step = index < script->steps.size() ? script->steps[index] : Script::Step{0, QList<kg::InferredEdge>{}};
    if (step.delayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(step.delayMs);
        // The timer lives in the coroutine's frame and stays alive across the wait. A delay of
        // zero skips this block and finishes without suspending.
        co_await timer;
    }
    if (!step.edges)
        throw std::runtime_error("scripted failure");
    kg::InferredResult result;
    result.edges = *step.edges;
    // The same status in each result, so the view has reason to report the semantic state only
    // once.
    result.semantic.status = kg::SemanticStatus::unavailable;
    co_return result;
}

class GraphLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        derived = test::derivedWithLinks({{QStringLiteral("a"), QStringLiteral("b")}});
        window.resize(800, 600);
        view = new GraphView(&window);
        view->setGeometry(0, 0, 800, 600);
        view->derived = derived.get();
        view->tags = nullptr;
        // The lambda reads the script member when a run starts, not now, so tests can fill in the
        // steps after SetUp but before their first setParameters.
        view->inferSource = [this](QList<kg::InferenceNote>) { return runScript(script); };
        window.show();
        // Layout and viewport checks depend on the size, which arrives with events after show(),
        // so no test may start before it is known.
        ASSERT_TRUE(waitUntil([&] { return view->viewportSize == QSizeF(800, 600); }));
    }

    // Takes the current values of notes, source and hideIsolated. Tests change those members first
    // and then call this again to pass the change to the view.
    GraphViewParams params(bool active = true) {
        GraphViewParams p;
        p.notes = notes;
        p.allNotes = notes;
        p.active = active;
        p.linkSource = source;
        p.hideIsolated = hideIsolated;
        p.onInferredCountChanged = [this](int n) { reports.counts.append(n); };
        p.onAiConfirmedCountChanged = [this](int n) { reports.aiCounts.append(n); };
        p.onInferredEdgesChanged = [this](QList<GraphEdge> l) { reports.lists.append(l); };
        p.onSemanticStateChanged = [this](kg::SemanticState s) { reports.semantic.append(s); };
        return p;
    }

    // Runs the event loop for the given time, so that queued work and timers can act. Checks that
    // something does not happen need a time longer than the view's own delay.
    void settle(int ms = 50) { QTest::qWait(ms); }

    // The derived index links only "a" and "b". "c" is isolated until a scripted run connects it.
    QList<std::shared_ptr<NoteEntry>> notes{graphNote(QStringLiteral("a"), QStringLiteral("Alpha")),
                                            graphNote(QStringLiteral("b"), QStringLiteral("Beta")),
                                            graphNote(QStringLiteral("c"), QStringLiteral("Gamma"))};
    GraphLinkSource source = GraphLinkSource::mixed;
    bool hideIsolated = false;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<DerivedService> derived;
    Reports reports;
    // Declared after derived, script and reports, so it is destroyed before them. The view is its
    // child and goes with it, while the index it points to and the lists its callbacks write to
    // still exist.
    QWidget window;
    GraphView *view = nullptr;
};

} // namespace

TEST_F(GraphLifecycleTest, ReportsOnlyWhatChangedBetweenRuns) {
    // Runs: nothing; two links; the same two in the other order; one anchor changed.
    script->steps = {{0, QList<kg::InferredEdge>{}},
                     {0, QList<kg::InferredEdge>{mention("a", "c"), mention("b", "c")}},
                     {0, QList<kg::InferredEdge>{mention("b", "c"), mention("a", "c")}},
                     {0, QList<kg::InferredEdge>{mention("b", "c"), mention("a", "c", QStringLiteral("other"))}}};
    // Setting the parameters starts the first run by itself; the later ones are requested through
    // refreshInferred.
    view->setParameters(params());
    ASSERT_TRUE(waitUntil([&] { return !reports.lists.isEmpty() && !reports.aiCounts.isEmpty(); }));
    // The first result is reported even though it is zero, so the page learns that inference has
    // finished.
    EXPECT_EQ(reports.counts, QList<int>{0});
    EXPECT_EQ(reports.aiCounts, QList<int>{0});
    ASSERT_EQ(reports.lists.size(), 1);
    EXPECT_TRUE(reports.lists[0].isEmpty());
    ASSERT_EQ(reports.semantic.size(), 1);
    EXPECT_EQ(reports.semantic[0].status, kg::SemanticStatus::unavailable);

    test::wait(view->refreshInferred());
    settle();
    EXPECT_EQ(reports.counts, (QList<int>{0, 2}));
    ASSERT_EQ(reports.lists.size(), 2);
    EXPECT_EQ(reports.lists[1].size(), 2);
    EXPECT_EQ(view->graphData->inferredEdges.size(), 2);

    test::wait(view->refreshInferred());
    settle();
    // Links are compared without regard to order, so this run must not reach the page.
    EXPECT_EQ(reports.counts.size(), 2) << "same links in another order report nothing";
    EXPECT_EQ(reports.lists.size(), 2);
    EXPECT_EQ(reports.semantic.size(), 1);

    test::wait(view->refreshInferred());
    settle();
    // There are still two links, so the count stays silent while the list is sent. Count and list
    // are judged separately.
    EXPECT_EQ(reports.counts.size(), 2);
    ASSERT_EQ(reports.lists.size(), 3) << "a changed anchor reports the list again";
    EXPECT_EQ(reports.lists[2][1].anchor.value_or(QString()), QStringLiteral("other"));
}

TEST_F(GraphLifecycleTest, StaleRunIsDroppedAndALaterFailureKeepsTheOlderLinks) {
    script->steps = {{0, QList<kg::InferredEdge>{mention("a", "c")}},
                     {300, QList<kg::InferredEdge>{mention("b", "c")}},
                     {50, std::nullopt}};
    view->setParameters(params());
    ASSERT_TRUE(waitUntil([&] { return view->graphData && view->graphData->inferredEdges.size() == 1; }));
    // Both runs are under way before either is awaited. The newer one fails after about 50 ms, and
    // the older one returns b-c at about 300 ms, when it is already out of date.
    auto slow = view->refreshInferred();
    auto failing = view->refreshInferred();
    test::wait(std::move(failing));
    test::wait(std::move(slow));
    settle();
    ASSERT_EQ(view->inferredEdges.size(), 1);
    EXPECT_EQ(view->inferredEdges[0].source, QStringLiteral("a")) << "the links from before both runs stay";
    // Both refreshes did reach the source, so the kept link is not simply the result of a skipped
    // run.
    EXPECT_EQ(script->calls, 3);
}

TEST_F(GraphLifecycleTest, DerivedEventsAreCoalescedAndIgnoredKindsChangeNothing) {
    view->setParameters(params());
    settle();
    // Without the subscription the events below would reach nobody and the first half would pass
    // for the wrong reason.
    ASSERT_TRUE(view->derivedSubscribed());
    const int builds = view->lifecycleBuilds();
    emit derived->updates(DerivedIndexEvent::rebuildStarted());
    emit derived->updates(DerivedIndexEvent::rebuildFailed(QStringLiteral("x")));
    // Longer than the delay before a rebuild, so one that was wrongly scheduled would show up in
    // the counter.
    settle(700);
    EXPECT_EQ(view->lifecycleBuilds(), builds);

    QElapsedTimer clock;
    clock.start();
    qint64 lastAt = 0;
    // The events come 200 ms apart and each restarts the delay. If the delay ran from the first
    // event, the rebuild would come too soon after the third one, sent at about 400 ms.
    for (int i = 0; i < 3; ++i) {
        emit derived->updates(DerivedIndexEvent::noteUpdated(QStringLiteral("a")));
        lastAt = clock.elapsed(); // taken here: on a busy machine the wait below may run long
        QTest::qWait(200);
    }
    ASSERT_TRUE(waitUntil([&] { return view->lifecycleBuilds() > builds; }));
    // A slow machine can only make this difference larger, so the lower bound holds there too.
    EXPECT_GE(clock.elapsed() - lastAt, 450);
    // Leaves time for a second rebuild, which would mean that the three events were not merged
    // into one.
    settle(700);
    EXPECT_EQ(view->lifecycleBuilds(), builds + 1);
}

TEST_F(GraphLifecycleTest, InactiveViewCatchesUpOnceAndKeepsTheViewport) {
    view->setParameters(params());
    settle();
    const int builds = view->lifecycleBuilds();
    view->infoCard = new QLabel(QStringLiteral("card"), &window);
    view->setParameters(params(false));
    EXPECT_TRUE(view->infoCard.isNull()) << "going inactive closes the card";
    // Two events of different kinds arrive while the view is inactive. They are only remembered in
    // rebuildPending, not built and not queued one by one.
    emit derived->updates(DerivedIndexEvent::noteUpdated(QStringLiteral("a")));
    emit derived->updates(DerivedIndexEvent::noteRemoved(QStringLiteral("b")));
    settle(700);
    EXPECT_EQ(view->lifecycleBuilds(), builds);
    EXPECT_TRUE(view->rebuildPending);
    EXPECT_FALSE(view->animating);
    view->setParameters(params(true));
    // Checked without running the event loop: becoming active has to rebuild within the call. The
    // wait afterwards shows that no delayed rebuild follows it.
    EXPECT_EQ(view->lifecycleBuilds(), builds + 1);
    EXPECT_FALSE(view->rebuildPending);
    settle(700);
    EXPECT_EQ(view->lifecycleBuilds(), builds + 1);
}

// The new link a-c arrives while isolated notes are hidden. With the inferred source it changes
// which nodes are shown, so the graph is rebuilt and has all three notes; with the mixed source
// the graph keeps its two nodes and no build is made.
TEST_F(GraphLifecycleTest, OnlyInferredSourceWithHiddenOrphansRebuildsOnNewLinks) {
    struct Case {
        GraphLinkSource source;
        bool rebuilds;
        int nodesAfter;
    };
    for (const Case c : {Case{GraphLinkSource::inferred, true, 3}, Case{GraphLinkSource::mixed, false, 2}}) {
        SCOPED_TRACE(int(c.source));
        // Each case gets a view of its own, so that graph and counters start fresh. It is deleted
        // at the end of the round, before the window would do it, so it cannot react during the
        // next case.
        auto *v = new GraphView(&window);
        v->derived = derived.get();
        v->tags = nullptr;
        auto s = std::make_shared<Script>();
        s->steps = {{0, QList<kg::InferredEdge>{}}, {0, QList<kg::InferredEdge>{mention("a", "c")}}};
        v->inferSource = [s](QList<kg::InferenceNote>) { return runScript(s); };
        source = c.source;
        // Has to be set before params() is called, which copies it into the parameters.
        hideIsolated = true;
        v->setParameters(params());
        settle();
        const int builds = v->lifecycleBuilds();
        test::wait(v->refreshInferred());
        // Compared as soon as the refresh has finished, so the rebuild has to be part of it and
        // not of a later event.
        EXPECT_EQ(v->lifecycleBuilds() > builds, c.rebuilds);
        EXPECT_EQ(v->graphData->nodes.size(), c.nodesAfter);
        delete v;
    }
}

TEST_F(GraphLifecycleTest, SwitchingSourceClosesTheCardAndMineToMixedKeepsTheGraph) {
    hideIsolated = true;
    source = GraphLinkSource::mine;
    view->setParameters(params());
    settle();
    view->infoCard = new QLabel(QStringLiteral("card"), &window);
    const int builds = view->lifecycleBuilds();
    source = GraphLinkSource::mixed;
    view->setParameters(params());
    EXPECT_TRUE(view->infoCard.isNull());
    // The step from mine to mixed closes the card but keeps the nodes, so a rebuild would only
    // disturb the layout. The step to inferred does rebuild, exactly once.
    EXPECT_EQ(view->lifecycleBuilds(), builds);
    source = GraphLinkSource::inferred;
    view->setParameters(params());
    EXPECT_EQ(view->lifecycleBuilds(), builds + 1);
}

TEST_F(GraphLifecycleTest, EmptyGraphShowsTheIconAndBothLines) {
    notes.clear();
    view->setParameters(params());
    settle();
    // The window is 800 by 600, so the bands checked below lie just above and just below its
    // middle, in a column 400 pixels wide.
    const QImage shot = view->grab().toImage();
    // Something is drawn in the upper and in the lower half of the centred column.
    auto inked = [&](int y0, int y1) {
        // Counts pixels that differ from the top left corner, which stands for the background. The
        // test thus needs no reference image and does not depend on fonts or exact colours.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 200; x < 600; ++x)
                n += shot.pixelColor(x, y) != shot.pixelColor(0, 0);
        return n;
    };
    EXPECT_GT(inked(230, 290), 50) << "the icon";
    EXPECT_GT(inked(300, 360), 50) << "the texts";
    EXPECT_EQ(view->emptyTitleText(), QStringLiteral("No graph data"));
    // The text is looked up at each call, so a new language takes effect without new parameters.
    view->languageCode = QStringLiteral("de");
    EXPECT_EQ(view->emptyHintText(), QStringLiteral("Verwende [[Links]] in Notizen, um Verbindungen herzustellen"));
}

TEST_F(GraphLifecycleTest, CommandsFlyBackLocateOnlyShownNotesAndWaitForAView) {
    GraphViewParams p = params();
    p.currentNoteId = QStringLiteral("zz"); // not a note of the graph
    view->setParameters(p);
    ASSERT_TRUE(waitUntil([&] { return view->graphData && !view->animating; }, 10s));
    // Gives a fit that follows the layout time to end; one still in flight would overwrite the
    // zoom and pan set by hand below.
    settle(400);
    view->zoom = 2.5;
    view->pan = QPointF(120, -80);
    const QPointF panBefore = view->pan;
    view->centerOnCurrentNote();
    settle(450);
    // An exact comparison is right here, as nothing may have touched the value.
    EXPECT_EQ(view->pan, panBefore) << "a current note that is not a node is not located";

    view->resetView();
    // Short enough to catch the flight midway, when the zoom has left 2.5 but not yet reached 1.
    settle(60);
    EXPECT_NE(view->zoom, 2.5) << "the flight has started";
    EXPECT_NE(view->zoom, 1.0) << "and is not a jump";
    ASSERT_TRUE(waitUntil([&] { return std::abs(view->zoom - 1) < 1e-9; }));
    EXPECT_LT(QLineF(view->pan, QPointF(0, 0)).length(), 1e-6);

    p.currentNoteId = QStringLiteral("a");
    view->setParameters(p);
    settle(400);
    view->centerOnCurrentNote();
    settle(450);
    const GraphNode *a = view->graphData->getNode(QStringLiteral("a"));
    // A node appears at its position times zoom plus pan. After the flight that point has to be
    // within one pixel of the middle of the view.
    EXPECT_LT(QLineF(QPointF(a->x, a->y) * view->zoom + view->pan, view->viewRect().center()).length(), 1.0);

    // Resetting pins restarts the network layout and fits it; in rings it starts nothing.
    EXPECT_FALSE(view->hasPinnedNodes());
    view->resetPins();
    // Checked at once, because the layout has to restart within the call even when no node was
    // pinned.
    EXPECT_TRUE(view->animating);
    EXPECT_TRUE(view->fitAfterLayout);
    ASSERT_TRUE(waitUntil([&] { return !view->animating; }, 10s));
    p.layoutMode = GraphLayoutMode::rings;
    view->setParameters(p);
    view->resetPins();
    EXPECT_FALSE(view->animating);

    // A wrapper that has not been given a view yet. Commands must do nothing and the queries must
    // answer with false and null, since the page may call them this early.
    GraphViewWrapper wrapper;
    wrapper.resetView();
    wrapper.resetPins();
    wrapper.centerOnCurrentNote();
    wrapper.centerOnNode(QStringLiteral("a"));
    EXPECT_FALSE(wrapper.hasPinnedNodes());
    EXPECT_EQ(wrapper.graphData(), nullptr);
}
