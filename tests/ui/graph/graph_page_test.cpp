// The graph page on screen: its stored choices, the width rules, the note search, the layout
// switcher's texts and settings writes, the count badge and how results go back to the host.
#include "ui/graph/graph_page.h"

#include "core/graph_layout/force_simulation.h"
#include "core/settings/settings_service.h"
#include "core/tags/tag_service.h"
#include "graph_test_support.h"
#include "support/wait_until.h"
#include "ui/graph/graph_layout_switcher.h"
#include "ui/graph/graph_view.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::graphNote;
using zd::test::waitUntil;

namespace {

// Each test gets its own temporary directory and so its own settings file, plus a derived service
// without links. Pages made by makePage stay alive until the fixture is torn down.
class GraphPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("app_settings.json"));
        derived = test::derivedWithLinks({});
    }

    // Puts a settings file in place and returns a service that has loaded it. A nullopt leaves
    // that setting unwritten, while an empty QString is passed on to the setter, so the two stand
    // for "never chosen" and "stored but empty".
    std::unique_ptr<SettingsService> storedSettings(std::optional<QString> layout, std::optional<QString> source) {
        {
            // The writer lives in its own block and is flushed and destroyed before the reader is
            // made, so the values the reader returns have gone through the file.
            SettingsService writer(path);
            if (layout)
                test::wait(writer.setGraphLayout(*layout));
            if (source)
                test::wait(writer.setGraphLinkSource(*source));
            test::wait(writer.flush());
        }
        auto reader = std::make_unique<SettingsService>(path);
        // Loaded here because the page looks at its stored choices when it is constructed; a
        // service still waiting for its file would give it the defaults.
        test::wait(reader->loadApp());
        return reader;
    }

    // Builds a shown page that has been rebuilt at least once. Without a settings argument it
    // makes a service on the fixture's path that has not loaded anything.
    GraphPage *makePage(GraphPageInputs in, int width = 1000, SettingsService *settings = nullptr) {
        if (!settings) {
            ownSettings = std::make_unique<SettingsService>(path);
            settings = ownSettings.get();
        }
        auto *page = new GraphPage(std::move(in), nullptr, nullptr, settings);
        page->derived = derived.get();
        page->tags = nullptr;
        // The view holds its own service pointers, so setting those of the page is not enough. The
        // replaced inferSource returns an empty result, which keeps inference out of tests that
        // feed in their own reports.
        if (GraphView *v = page->graphView()) {
            v->derived = derived.get();
            v->tags = nullptr;
            v->inferSource = [](QList<kg::InferenceNote>) -> QCoro::Task<kg::InferredResult> { co_return kg::InferredResult{}; };
        }
        // Resized before it is shown, so the page first appears at the width the test asks for.
        page->resize(width, 700);
        page->show();
        pages.emplace_back(page);
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(waitUntil([&] { return page->rebuildCount() > 0; }));
        return page;
    }

    // Searches the whole widget tree below the page by object name and gives null when no widget
    // of that name and type exists; some tests rely on that null to show that a row is gone.
    template <typename T = QWidget>
    T *child(GraphPage *page, const QString &name) {
        return page->findChild<T *>(name);
    }

    // Ids follow the position in the list: titles[0] becomes n0, titles[1] becomes n1. The tests
    // below use these ids to say which title they mean.
    QList<std::shared_ptr<NoteEntry>> titled(const QStringList &titles) {
        QList<std::shared_ptr<NoteEntry>> out;
        for (int i = 0; i < titles.size(); ++i)
            out.append(graphNote(QStringLiteral("n%1").arg(i), titles[i]));
        return out;
    }

    // Members are destroyed in reverse order, so this order matters: the pages go first, then the
    // settings and the derived service they point to, and the directory with the settings file
    // goes last.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<DerivedService> derived;
    std::unique_ptr<SettingsService> ownSettings;
    std::vector<std::unique_ptr<GraphPage>> pages;
};

} // namespace

TEST_F(GraphPageTest, StartsWithTheStoredLayoutAndSourceAndDefaultsForTheRest) {
    struct Case {
        std::optional<QString> layout, source;
        GraphLayoutMode wantLayout;
        GraphLinkSource wantSource;
    };
    // Known names are taken over as stored. An unknown layout such as "spiral" and an empty source
    // fall back to network and mine, the same values as when nothing was stored.
    const Case cases[] = {
        {QStringLiteral("rings"), QStringLiteral("inferred"), GraphLayoutMode::rings, GraphLinkSource::inferred},
        {QStringLiteral("sphere"), QStringLiteral("mixed"), GraphLayoutMode::sphere, GraphLinkSource::mixed},
        {QStringLiteral("spiral"), QString(), GraphLayoutMode::network, GraphLinkSource::mine},
        {std::nullopt, std::nullopt, GraphLayoutMode::network, GraphLinkSource::mine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout.value_or(QStringLiteral("<none>")).toStdString());
        // Without this, the last case would find the file of the case before it, and "nothing
        // stored" would not be tested.
        QFile::remove(path);
        auto settings = storedSettings(c.layout, c.source);
        GraphPage page(GraphPageInputs{}, &TagService::instance(), nullptr, settings.get());
        EXPECT_EQ(page.layoutMode, c.wantLayout);
        EXPECT_EQ(page.linkSource, c.wantSource);
        // From here on the expected values do not depend on the case: these choices start at their
        // defaults whatever layout and source were stored.
        EXPECT_EQ(page.labelMode, LabelMode::important);
        EXPECT_EQ(page.hubThreshold, 3);
        EXPECT_EQ(page.colorMode, NodeColorMode::uniform);
        EXPECT_EQ(page.nodeShape, GraphNodeShape::dot);
        EXPECT_EQ(page.edgeStyle, GraphEdgeStyle::followShape);
        EXPECT_FALSE(page.edgeBundling);
    }
}

TEST_F(GraphPageTest, SwitcherStoresANewChoiceAndWritesNothingForTheCurrentOne) {
    GraphPageInputs in;
    in.notes = titled({QStringLiteral("A"), QStringLiteral("B")});
    GraphPage *page = makePage(in);
    auto *rings = child<QToolButton>(page, QStringLiteral("graph_layout_rings"));
    ASSERT_NE(rings, nullptr);
    // The panel holds its rows whole (a click in the middle of a button reaches it).
    QWidget *panel = page->layoutSwitcher();
    // The button's rectangle in the panel's own coordinates, so that it can be compared with the
    // panel's rect.
    const QRect inPanel(rings->mapTo(panel, QPoint(0, 0)), rings->size());
    EXPECT_TRUE(rings->isVisible());
    EXPECT_TRUE(panel->rect().contains(inPanel)) << inPanel.y() << " in " << panel->height();
    QTest::mouseClick(rings, Qt::LeftButton);
    const QRect afterRebuild(child<QToolButton>(page, QStringLiteral("graph_layout_sphere"))->mapTo(panel, QPoint(0, 0)), rings->size());
    EXPECT_TRUE(panel->rect().contains(afterRebuild)) << "after a rebuild too";
    EXPECT_EQ(page->layoutMode, GraphLayoutMode::rings);
    EXPECT_EQ(page->graphView()->layoutMode, GraphLayoutMode::rings);
    auto *all = child<QToolButton>(page, QStringLiteral("graph_source_mixed"));
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(page->graphView()->linkSource, GraphLinkSource::mixed);
    // Saving is asynchronous; the second service below reads the file, so pending writes have to
    // reach it first.
    test::wait(page->settings->flush());
    {
        SettingsService reader(path);
        test::wait(reader.loadApp());
        EXPECT_EQ(reader.graphLayout().value_or(QString()), QStringLiteral("rings"));
        EXPECT_EQ(reader.graphLinkSource().value_or(QString()), QStringLiteral("mixed"));
        // Picking a link source by hand also records the hint about link sources as seen, although
        // the hint itself was never touched here.
        EXPECT_TRUE(reader.graphLinkSourceHintSeen());
    }
    // The deleted file serves as a detector: any later save would create it again. The ASSERT also
    // confirms that the clicks above had written it.
    ASSERT_TRUE(QFile::remove(path));
    QTest::mouseClick(child<QToolButton>(page, QStringLiteral("graph_layout_rings")), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(page, QStringLiteral("graph_source_mixed")), Qt::LeftButton);
    // A save still waiting in the queue would otherwise be missed by the check that follows.
    test::wait(page->settings->flush());
    EXPECT_FALSE(QFile::exists(path)) << "choosing the current layout or source writes nothing";
}

TEST_F(GraphPageTest, WidthDecidesWhichChromeShows) {
    struct Case {
        int width;
        bool wide, labels;
    };
    // The values sit on both sides of two limits. The wide chrome needs more than 600 px, so 600
    // is still narrow and 601 is wide; the text labels need at least 480 px, so 479 loses them and
    // 480 has them.
    for (const Case c : {Case{600, false, true}, Case{601, true, true}, Case{479, false, false}, Case{480, false, true}}) {
        SCOPED_TRACE(c.width);
        GraphPageInputs in;
        in.notes = titled({QStringLiteral("A")});
        GraphPage *page = makePage(in, c.width);
        page->rebuild();
        // The overflow button and the search tool replace each other: at each tested width exactly
        // one of the two is visible.
        EXPECT_EQ(child(page, QStringLiteral("graph_overflow"))->isVisible(), !c.wide);
        EXPECT_EQ(child(page, QStringLiteral("graph_tool_search"))->isVisible(), c.wide);
        for (const char *name : {"graph_stats", "graph_minimap", "graph_gesture_hint", "graph_tag_filter"})
            EXPECT_EQ(child(page, QString::fromLatin1(name))->isVisible(), c.wide) << name;
        EXPECT_TRUE(child(page, QStringLiteral("graph_layout_switcher"))->isVisible());
        // Compares the outcome of the text comparison with the flag, so below 480 px the test
        // demands that the text is something other than "Graph" without fixing what it is.
        EXPECT_EQ(child<QToolButton>(page, QStringLiteral("graph_type_notes"))->text() == QStringLiteral("Graph"), c.labels);
    }
}

TEST_F(GraphPageTest, SearchFindsTrimmedCaseInsensitiveTitlesAndWrapsAround) {
    GraphPageInputs in;
    in.notes = titled({QStringLiteral("Weekly planning"), QStringLiteral("Other"), QStringLiteral("Plan B"), QStringLiteral("Airplane")});
    GraphPage *page = makePage(in);
    QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
    auto *field = child<QLineEdit>(page, QStringLiteral("graph_search_field"));
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->hasFocus(); }));
    // Trimmed and with case ignored this is "plan", looked for anywhere in the title: "Weekly
    // planning", "Plan B" and "Airplane" contain it, "Other" (n1) does not. The matches keep the
    // order of the notes.
    QTest::keyClicks(field, QStringLiteral("  PLAN "));
    EXPECT_EQ(page->searchMatches, (QStringList{QStringLiteral("n0"), QStringLiteral("n2"), QStringLiteral("n3")}));
    auto *badge = child<QLabel>(page, QStringLiteral("graph_search_badge"));
    EXPECT_EQ(badge->text(), QStringLiteral("1/3"));
    page->nextMatch();
    EXPECT_EQ(badge->text(), QStringLiteral("2/3"));
    // From 2/3 the first Return goes to 3/3 and the second wraps round to 1/3, which is n0. The
    // previous button then wraps the other way, from the first match to the last, n3.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page->currentMatchId().value_or(QString()), QStringLiteral("n0")) << "Next twice from the second ends on the first";
    QTest::mouseClick(child<QToolButton>(page, QStringLiteral("graph_search_prev")), Qt::LeftButton);
    EXPECT_EQ(page->currentMatchId().value_or(QString()), QStringLiteral("n3"));
    // The view keeps its own copy of the current match, which must move together with the page's.
    EXPECT_EQ(page->graphView()->currentMatchId.value_or(QString()), QStringLiteral("n3"));

    // keyClicks adds to the text already in the field, so the old query has to go first.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("zebra"));
    EXPECT_EQ(badge->text(), QStringLiteral("No matches"));
    // -1 is the index for "no match"; currentMatchId turns it into an empty optional, and the next
    // and previous buttons disappear.
    EXPECT_EQ(page->currentMatch, -1);
    EXPECT_FALSE(page->currentMatchId());
    EXPECT_FALSE(child(page, QStringLiteral("graph_search_next"))->isVisible());
    EXPECT_FALSE(child(page, QStringLiteral("graph_search_prev"))->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(page->searchOpen);
    EXPECT_TRUE(page->searchQuery.isEmpty());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event starts out accepted, so a false afterwards shows that it was ignored on the way
    // and not just left untouched.
    escape.setAccepted(true);
    QApplication::sendEvent(page, &escape);
    EXPECT_FALSE(escape.isAccepted()) << "Escape with the search closed is left to others";
}

TEST_F(GraphPageTest, SwitcherTextsCountAnchoredAndUnanchoredRelations) {
    struct Case {
        int anchored, unanchored;
        QString batch, rest;
    };
    // The button counts the relations whose words occur in the text, the label the remaining ones.
    // Both have a singular form, and with nothing to add in one go the button is missing
    // altogether.
    const Case cases[] = {
        {4, 3, QStringLiteral("Add all 4 links…"), QStringLiteral("3 more aren't mentioned in the text — tap a line to add each")},
        {1, 1, QStringLiteral("Add 1 link…"), QStringLiteral("1 more isn't mentioned in the text — tap its line to add it")},
        {0, 2, QString(), QStringLiteral("2 more aren't mentioned in the text — tap a line to add each")},
    };
    GraphPageInputs in;
    in.notes = titled({QStringLiteral("A")});
    GraphPage *page = makePage(in);
    page->setLinkSource(GraphLinkSource::mixed);
    // The view's own first reports arrive after the frame; the cases come after them.
    QTest::qWait(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.anchored);
        QList<GraphEdge> edges;
        // The first c.anchored edges get an anchor and the rest none: with 4 and 3, edges s0 to s3
        // are anchored and s4 to s6 are not. Different sources keep the pairs apart although they
        // share the target.
        for (int i = 0; i < c.anchored + c.unanchored; ++i) {
            GraphEdge e;
            e.source = QStringLiteral("s%1").arg(i);
            e.target = QStringLiteral("t");
            if (i < c.anchored)
                e.anchor = QStringLiteral("word");
            edges.append(e);
        }
        // The count and the list are separate pieces of state, so both are set to agree with each
        // other before the texts are checked.
        page->inferredCount = int(edges.size());
        page->onInferredEdges(edges);
        QApplication::processEvents();
        auto *batch = child<QPushButton>(page, QStringLiteral("graph_batch_adopt"));
        // Looked up again for each case, since the button comes and goes with the counts. A
        // missing widget is read as QString(), which is what the table holds for "not there".
        EXPECT_EQ(batch ? batch->text() : QString(), c.batch);
        auto *rest = child<QLabel>(page, QStringLiteral("graph_batch_no_anchor"));
        EXPECT_EQ(rest ? rest->text() : QString(), c.rest);
        ASSERT_NE(child(page, QStringLiteral("graph_legend_written")), nullptr) << "mixed shows the written line";
    }
    page->setLinkSource(GraphLinkSource::mine);
    QApplication::processEvents();
    // The rows for inferred links are gone from the widget tree and not merely hidden, while the
    // line for written links stays.
    EXPECT_EQ(child(page, QStringLiteral("graph_batch_adopt")), nullptr);
    EXPECT_EQ(child(page, QStringLiteral("graph_legend_inferred")), nullptr);
    EXPECT_NE(child(page, QStringLiteral("graph_legend_written")), nullptr);
}

TEST_F(GraphPageTest, BadgeHintAndCurrentNoteControls) {
    QStringList titles;
    for (int i = 0; i < 40; ++i)
        titles << QStringLiteral("Note %1").arg(i);
    GraphPageInputs in;
    in.notes = titled(titles);
    GraphPage *page = makePage(in);
    auto *badge = child<QLabel>(page, QStringLiteral("graph_count_badge"));
    EXPECT_EQ(badge->text(), QStringLiteral("40"));
    // None of the notes has this tag, so all 40 are dimmed. They still take part in the graph,
    // which is why the badge reads 40/40 and not 0/40.
    page->selectedFilterTags = {QStringLiteral("work")};
    page->rebuild();
    EXPECT_EQ(badge->text(), QStringLiteral("40/40"));
    EXPECT_EQ(page->dimmedNodeIds().size(), 40);
    // No current note was given, so what depends on one is unavailable: the local view is
    // disabled, and locating is missing from both the tools and the overflow menu.
    EXPECT_FALSE(child(page, QStringLiteral("graph_view_local"))->isEnabled());
    EXPECT_FALSE(child(page, QStringLiteral("graph_tool_locate"))->isVisible());
    EXPECT_FALSE(page->overflowKeys().contains(QStringLiteral("locate_current")));
    auto *hint = child(page, QStringLiteral("graph_link_hint"));
    EXPECT_TRUE(hint->isVisible()) << "no links yet";
    QTest::mouseClick(child<QToolButton>(page, QStringLiteral("graph_link_hint_close")), Qt::LeftButton);
    EXPECT_FALSE(hint->isVisible());
    // Baseline for the reports that follow. The first three repeat the values the page already
    // holds and must be dropped; the count of 2 is a real change and must cost exactly one
    // rebuild, not several.
    const int rebuilds = page->rebuildCount();
    page->onInferredCount(0);
    page->onAiConfirmedCount(0);
    page->onSemanticState(kg::SemanticState{});
    EXPECT_EQ(page->rebuildCount(), rebuilds) << "unchanged reports cause no rebuild";
    page->onInferredCount(2);
    EXPECT_EQ(page->rebuildCount(), rebuilds + 1);
}

// A tap on an inferred link of the page opens its card in the colours of the window's theme:
// a card on the surface colour whose texts stand out from it, not a black box.
TEST_F(GraphPageTest, TheInferredLinkCardIsDrawnInTheThemeWithReadableText) {
    // With the stored source on inferred, the page starts out showing inferred links, so the test
    // need not switch.
    auto settings = storedSettings(std::nullopt, QStringLiteral("inferred"));
    GraphPageInputs in;
    in.notes = titled({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    // Built by hand and not with makePage, because the palette and the inference result must be in
    // place before the page is shown. It is declared after the settings, so it is destroyed before
    // them.
    auto page = std::make_unique<GraphPage>(std::move(in), &TagService::instance(), nullptr, settings.get());
    page->setPalette(Theme::getLightTheme(QColor(0xFF5B7553)).palette());
    page->derived = derived.get();
    GraphView *view = page->graphView();
    ASSERT_NE(view, nullptr);
    view->derived = derived.get();
    // Gives exactly one inferred link, from Alpha to Beta, so there is no doubt which one the
    // click below hits. The lambda captures nothing, so the coroutine does not depend on the
    // lambda's lifetime.
    view->inferSource = [](QList<kg::InferenceNote>) -> QCoro::Task<kg::InferredResult> {
        kg::InferredResult r;
        kg::InferredEdge e;
        e.source = QStringLiteral("n0");
        e.target = QStringLiteral("n1");
        e.kind = kg::InferredKind::mention;
        e.anchor = QStringLiteral("Beta");
        e.snippet = QStringLiteral("as planned in Beta");
        r.edges = {e};
        co_return r;
    };
    page->resize(1000, 700);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // Waiting for the simulation to settle matters as much as waiting for the link: the click
    // point is computed from node positions, and nodes that still move would carry the line away
    // from it.
    ASSERT_TRUE(waitUntil([&] {
        return view->graphData && !view->graphData->inferredEdges.isEmpty() && view->simulation &&
               view->simulation->converged();
    }));
    const GraphEdge &edge = view->graphData->inferredEdges.first();
    ASSERT_TRUE(edge.sourceNode && edge.targetNode);
    const QPointF mid = (QPointF(edge.sourceNode->x, edge.sourceNode->y) + QPointF(edge.targetNode->x, edge.targetNode->y)) / 2;
    // Graph to screen is position × zoom + pan, the transform the painter uses too, so the middle
    // of the two nodes becomes a point in the view's own coordinates.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, (mid * view->zoom + view->pan).toPoint());
    ASSERT_TRUE(waitUntil([&] { return view->infoCard != nullptr && view->infoCard->isVisible(); }));
    QWidget *card = view->infoCard;
    auto *pair = card->findChild<QLabel *>(QStringLiteral("graph_inferred_pair"));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->text(), QStringLiteral("Alpha  →  Beta"));

    // What the window shows where the card is.
    const QRect cardRect(card->mapTo(page.get(), QPoint()), card->size());
    // Grabs the card through the page and not on its own, so the image includes whatever the page
    // shows behind or through it.
    const QImage shot = page->grab(cardRect).toImage();
    const QColor surface = page->palette().color(QPalette::Window);
    // A point close to the left border at half height, taken as the card's background; it also
    // serves as the reference for the contrast below.
    const QColor fill = shot.pixelColor(6, shot.height() / 2);
    EXPECT_LE(std::abs(fill.lightness() - surface.lightness()), 8) << fill.name().toStdString() << " on a card meant to be "
                                                                       << surface.name().toStdString();
    // Relative luminance as used for text contrast: each channel is made linear, then weighted by
    // how bright it looks. The contrast is (lighter + 0.05) / (darker + 0.05), so black on white
    // gives 1.05 / 0.05 = 21.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // 1 is the lowest possible ratio. The best pixel counts and not the average, because the
    // smoothed edges of glyphs are blends with the background; only the core of a stroke shows the
    // text colour.
    double best = 1;
    // The label's rectangle in card coordinates, which match the pixels of the shot because the
    // shot starts at the card's corner. QRect's bottom() and right() are still inside it, hence
    // the <= in both loops.
    const QRect text(pair->mapTo(card, QPoint()), pair->size());
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) {
            const double a = luminance(shot.pixelColor(x, y)), b = luminance(fill);
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
    EXPECT_GE(best, 4.5) << "the pair of titles does not stand out from the card";
}

TEST_F(GraphPageTest, OverlayClosesBeforeOpeningANoteEmbeddedDoesNot) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded);
        QStringList order;
        GraphPageInputs in;
        in.notes = titled({QStringLiteral("A")});
        in.embedded = embedded;
        in.onOpenNote = [&order](const QString &id) { order << QStringLiteral("open ") + id; };
        GraphPage *page = makePage(in);
        // Writes into the same list as onOpenNote, so the list shows which came first and not just
        // that both happened.
        QObject::connect(page, &GraphPage::closeRequested, page, [&order] { order << QStringLiteral("close"); });
        EXPECT_EQ(child(page, QStringLiteral("graph_close"))->isVisible(), !embedded);
        page->graphView()->onOpenNote(QStringLiteral("n0"));
        // As an overlay the page asks to be closed and only then hands over the note; embedded in
        // the host it stays and reports the note alone.
        EXPECT_EQ(order, embedded ? QStringList{QStringLiteral("open n0")} : (QStringList{QStringLiteral("close"), QStringLiteral("open n0")}));
    }
}

TEST(GraphSemanticState, EqualStatesHashAlikeAndEachFieldCounts) {
    const kg::SemanticState base{kg::SemanticStatus::building, 3, 10};
    EXPECT_EQ(base, (kg::SemanticState{kg::SemanticStatus::building, 3, 10}));
    EXPECT_EQ(qHash(base, 7), qHash(kg::SemanticState{kg::SemanticStatus::building, 3, 10}, 7));
    // The first three differ from base in one field each. The last swaps 3 and 10, which a hash
    // that merely adds or XORs the fields would not notice.
    for (const kg::SemanticState other : {kg::SemanticState{kg::SemanticStatus::ready, 3, 10}, kg::SemanticState{kg::SemanticStatus::building, 4, 10},
                                          kg::SemanticState{kg::SemanticStatus::building, 3, 11}, kg::SemanticState{kg::SemanticStatus::building, 10, 3}}) {
        EXPECT_NE(base, other);
        EXPECT_NE(qHash(base, 7), qHash(other, 7));
    }
    QSet<kg::SemanticState> set{base, base};
    EXPECT_EQ(set.size(), 1);
}

TEST_F(GraphPageTest, NarrowOverflowMenuListsItsEntriesAndActsOnThem) {
    GraphPageInputs in;
    in.notes = titled({QStringLiteral("A"), QStringLiteral("B")});
    in.currentNoteId = QStringLiteral("n0");
    GraphPage *page = makePage(in, 500);
    // The list is compared in order. The entry for locating is there because a current note is
    // set; without one it is left out.
    EXPECT_EQ(page->overflowKeys(), (QStringList{QStringLiteral("search"), QStringLiteral("reset_view"), QStringLiteral("locate_current"),
                                                 QStringLiteral("rebuild_index"), QStringLiteral("view_global"), QStringLiteral("view_local")}));
    auto *button = child<QToolButton>(page, QStringLiteral("graph_overflow"));
    ASSERT_TRUE(button->isVisible());
    QMenu *menu = button->menu();
    ASSERT_NE(menu, nullptr);
    // Armed before the click so that the open menu is handled even if the click call does not
    // return while the menu is up. With the menu as its context the callback is dropped if the
    // menu is destroyed first.
    QTimer::singleShot(100, menu, [menu] {
        // Entries are recognised by their data key, not by their text, so a changed label does not
        // matter.
        for (QAction *a : menu->actions())
            if (a->data().toString() == QLatin1String("view_local"))
                a->trigger();
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->viewMode == GraphViewMode::local; }));
    // The depth entries join the menu in the local view; the list checked at the start, in the
    // global view, has none.
    EXPECT_TRUE(page->overflowKeys().contains(QStringLiteral("depth_3")));
    page->handleOverflowKey(QStringLiteral("depth_3"));
    EXPECT_EQ(page->egoDepth, 3);
    page->handleOverflowKey(QStringLiteral("search"));
    EXPECT_TRUE(page->searchOpen);
    EXPECT_EQ(child<QLabel>(page, QStringLiteral("graph_count_badge"))->text(), QStringLiteral("1/2")) << "only the current note without links";
}
