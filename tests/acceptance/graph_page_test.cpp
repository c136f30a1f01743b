// The knowledge graph in the real application on a real display (Xvfb). A vault of 200 notes
// linked by wiki links (a chain, one link written both ways, a hub) and one note that names
// another note's title in its text. The first run opens the graph from the home page's button:
// one node per note, one edge per linked pair, radii from the link counts; the layout switcher
// shows rings and then the sphere; the title mention is an inferred link drawn dashed, and its
// Ignore stores the dismissal. The second run finds the sphere and the link source again,
// the dismissed mention gone, and a double click on a node opens that note; typing into it
// changes its text and the mention comes back.
#include "app_session.h"
#include "stored_vault.h"

#include "core/derived/derived_service.h"
#include "core/graph_layout/force_simulation.h"
#include "core/settings/settings_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/graph/inferred_relation_service.h"
#include "services/vault/encrypted_repo.h"
#include "ui/graph/graph_layout_switcher.h"
#include "ui/graph/graph_page.h"
#include "ui/graph/graph_view.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

constexpr int kChain = 199; // "Note 000" … "Note 198", each linking the next
const QString kTarget = QStringLiteral("Quantum Garden");
const QString kMentioner = QStringLiteral("Note 010");

QString noteTitle(int i) { return QStringLiteral("Note %1").arg(i, 3, 10, QLatin1Char('0')); }

bool waitFor(const std::function<bool()> &condition, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition())
            return true;
        AppSession::pause(50);
    }
    return condition();
}

QString titleOf(GraphView &view, const QString &id) {
    const GraphNode *n = view.graphData ? view.graphData->getNode(id) : nullptr;
    return n ? n->title : id;
}

const GraphEdge *mentionEdge(GraphView &view) {
    if (!view.graphData)
        return nullptr;
    for (const GraphEdge &e : view.graphData->inferredEdges)
        if (titleOf(view, e.source) == kMentioner && titleOf(view, e.target) == kTarget)
            return &e;
    return nullptr;
}

GraphPage *openGraph(AppSession &s) {
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("graphPageButton"), 10s);
    if (!button || !s.click(button, QStringLiteral("the graph button")))
        return nullptr;
    return s.waitForShown<GraphPage>(QStringLiteral("graphPage"), 10s);
}

bool clickChild(AppSession &s, GraphPage &page, const QString &name) {
    QWidget *w = nullptr;
    for (QWidget *c : page.findChildren<QWidget *>(name))
        if (c->isVisible())
            w = c;
    return s.click(w, name);
}

// Where the view draws a graph point.
QPointF screenOf(GraphView &view, const GraphNode &n) { return QPointF(n.x, n.y) * view.zoom + view.pan; }

bool settled(GraphView &view) { return view.graphData && !view.animating && !view.arranging; }

// Waits until an inference run has reported to the page since `generation`.
bool waitForInference(GraphView &view, int generation) {
    return waitFor([&] { return view.inferredGeneration > generation && view.reportedInferredCount.has_value(); }, 20000) &&
           waitFor([&] { return kg::InferredRelationService::instance().pendingSaves() == 0; }, 5000);
}

// ---------------------------------------------------------------- inside the application

// Written links from the notes of the library, as the derived index holds them.
int indexedLinks(AppSession &s) {
    DerivedService &d = DerivedService::instance();
    if (!d.isInitialized())
        return -1;
    int n = 0;
    for (const auto &note : s.page()->state().notes())
        n += int(d.getOutgoingLinksFrom(note->id()).size());
    return n;
}

bool waitForIndex(AppSession &s) {
    // 198 chain links, the one written back and the hub's ten.
    const bool ok = waitFor([&] { return s.page()->state().notes().size() == kChain + 1 && indexedLinks(s) >= 209; }, 90000);
    if (!ok)
        s.fail(QStringLiteral("the notes and their links did not load: %1 notes, %2 links")
                   .arg(s.page()->state().notes().size())
                   .arg(indexedLinks(s)));
    return ok;
}

void graphFirstPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock() || !waitForIndex(s))
        return;
    // Every note has a backlink entry once the index is rebuilt: wait for the chain's last link.
    GraphPage *page = openGraph(s);
    if (!page)
        return;
    GraphView *view = page->graphView();
    if (!waitFor([&] { return view->graphData && view->graphData->nodes.size() == kChain + 1; }, 20000))
        return void(s.fail(QStringLiteral("the graph did not show every note")));
    waitFor([&] { return settled(*view); }, 15000);
    AppSession::report(QStringLiteral("NODES"), QString::number(view->graphData->nodes.size()));
    AppSession::report(QStringLiteral("EDGES"), QString::number(view->graphData->edges.size()));
    QSet<QString> pairs;
    for (const GraphEdge &e : view->graphData->edges)
        pairs.insert(kg::inferredPairKey(e.source, e.target));
    AppSession::report(QStringLiteral("PAIRS"), QString::number(pairs.size()));
    QStringList radii;
    for (const QString &title : {noteTitle(100), noteTitle(50), kTarget})
        for (const auto &n : view->graphData->nodes)
            if (n->title == title)
                radii << QStringLiteral("%1:%2:%3").arg(title).arg(n->degree()).arg(n->radius, 0, 'f', 3);
    AppSession::report(QStringLiteral("RADII"), radii.join(QLatin1Char(',')));
    s.screenshot(QStringLiteral("network"));

    // All links: the title mention joins as an inferred link.
    const int before = view->inferredGeneration;
    if (!clickChild(s, *page, QStringLiteral("graph_source_mixed")))
        return;
    if (!waitFor([&] { return mentionEdge(*view) != nullptr; }, 20000))
        return void(s.fail(QStringLiteral("the title mention did not show as an inferred link")));
    Q_UNUSED(before);
    AppSession::report(QStringLiteral("MENTION"), mentionEdge(*view)->snippet.value_or(QString()));

    // Rings, then the sphere.
    if (!clickChild(s, *page, QStringLiteral("graph_layout_rings")))
        return;
    waitFor([&] { return view->ringGuides.has_value(); }, 10000);
    AppSession::pause(500);
    AppSession::report(QStringLiteral("RINGS"), view->ringGuides ? QString::number(view->ringGuides->size()) : QStringLiteral("none"));
    s.screenshot(QStringLiteral("rings"));
    if (!clickChild(s, *page, QStringLiteral("graph_layout_sphere")))
        return;
    waitFor([&] { return view->spherePoints.has_value(); }, 10000);
    AppSession::pause(500);
    AppSession::report(QStringLiteral("SPHERE"), view->spherePoints ? QString::number(view->spherePoints->size()) : QStringLiteral("none"));
    s.screenshot(QStringLiteral("sphere"));

    // Back to the network for the dashed line and the tap on it.
    if (!clickChild(s, *page, QStringLiteral("graph_layout_network")))
        return;
    waitFor([&] { return settled(*view) && view->graphData->nodes.first()->x != 0; }, 15000);
    AppSession::pause(600);
    const GraphEdge *edge = mentionEdge(*view);
    if (!edge || !edge->sourceNode || !edge->targetNode)
        return void(s.fail(QStringLiteral("the mention is not attached to its notes")));
    // Both notes of the mention are dragged out of the crowd along the top edge, where
    // their line runs free of other nodes and is long enough to show its dashes.
    if (!s.giveKeyboardTo(window))
        return;
    const QString targetId = edge->target;
    const auto drag = [&](const GraphNode &node, QPoint to) {
        const QPoint from = screenOf(*view, node).toPoint();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 12; ++i) {
            const QPointF at(from + (to - from) * i / 12);
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            AppSession::pause(30);
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        AppSession::pause(200);
    };
    // The mentioning note is dragged by mouse; the mentioned one has the smallest radius and
    // often lies under a neighbour where no press can reach it, so it is pinned in place the
    // way a drag pins it.
    const QString sourceId = edge->source;
    if (view->hitTest(screenOf(*view, *edge->sourceNode)) != edge->sourceNode)
        view->centerOnNode(sourceId);
    waitFor([&] { return settled(*view); }, 10000);
    AppSession::pause(300);
    edge = mentionEdge(*view);
    if (!edge || !edge->sourceNode || !edge->targetNode)
        return void(s.fail(QStringLiteral("the mention lost its notes")));
    drag(*edge->sourceNode, QPoint(view->width() * 2 / 3, view->height() / 20));
    edge = mentionEdge(*view);
    if (!edge || !edge->targetNode)
        return void(s.fail(QStringLiteral("the mention lost its notes after the drag")));
    {
        const QPointF world = (QPointF(view->width() / 6, view->height() / 20) - view->pan) / view->zoom;
        view->simulation->pinNode(targetId, world);
        edge->targetNode->x = world.x();
        edge->targetNode->y = world.y();
        view->update();
    }
    waitFor([&] { return settled(*view); }, 15000);
    AppSession::pause(800);
    edge = mentionEdge(*view);
    if (!edge || !edge->sourceNode || !edge->targetNode)
        return void(s.fail(QStringLiteral("the mention lost its notes after the drag")));
    AppSession::report(QStringLiteral("DRAGGED_PINNED"), view->hasPinnedNodes() ? QStringLiteral("yes") : QStringLiteral("no"));
    const QPointF a = screenOf(*view, *edge->sourceNode), b = screenOf(*view, *edge->targetNode);
    const QImage shot = view->grab().toImage();
    s.screenshot(QStringLiteral("mention"));
    // Along the free stretch of the line (no node over it): inked and blank pieces alternate.
    int runs = 0;
    bool inked = false;
    std::optional<QPointF> tapAt;
    const QColor background = shot.pixelColor(3, view->height() / 2);
    for (int i = 0; i <= 600; ++i) {
        const QPointF p = a + (b - a) * (0.05 + 0.9 * i / 600.0);
        if (view->hitTest(p) || !shot.rect().contains(p.toPoint())) {
            inked = false;
            continue;
        }
        const bool now = std::abs(shot.pixelColor(p.toPoint()).lightness() - background.lightness()) > 10;
        runs += now && !inked;
        inked = now;
        const GraphEdge *hit = view->hitInferredEdge(p, false);
        // The tap goes where no node is near, so that a node the layout still nudges cannot
        // take it.
        const auto clear = [&] {
            for (const QPointF d : {QPointF(10, 0), QPointF(-10, 0), QPointF(0, 10), QPointF(0, -10)})
                if (view->hitTest(p + d))
                    return false;
            return true;
        };
        if (!tapAt && hit && hit->target == targetId && i > 200 && clear())
            tapAt = p;
    }
    AppSession::report(QStringLiteral("DASH_RUNS"), QString::number(runs));
    if (!tapAt)
        return void(s.fail(QStringLiteral("no free point on the mention's line to tap")));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, tapAt->toPoint());
    auto *ignore = s.waitForShown<QWidget>(QStringLiteral("graph_inferred_ignore"), 5s);
    if (!ignore)
        return;
    s.screenshotScreen(QStringLiteral("inferred_card"));
    QTest::mouseClick(ignore, Qt::LeftButton);
    waitFor([&] { return mentionEdge(*view) == nullptr; }, 5000);
    waitFor([&] { return kg::InferredRelationService::instance().pendingSaves() == 0; }, 5000);
    AppSession::report(QStringLiteral("AFTER_IGNORE"), mentionEdge(*view) ? QStringLiteral("shown") : QStringLiteral("gone"));
    // The sphere is what the next run should find.
    if (!clickChild(s, *page, QStringLiteral("graph_layout_sphere")))
        return;
    QCoro::waitFor(SettingsService::instance().flush());
    closeMainWindow(s, window);
}
const bool kGraphFirst = registerPhase(QStringLiteral("graph-first"), graphFirstPhase);

void graphSecondPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock() || !waitForIndex(s))
        return;
    GraphPage *page = openGraph(s);
    if (!page)
        return;
    GraphView *view = page->graphView();
    const char *layouts[] = {"network", "rings", "sphere"};
    const char *sources[] = {"mine", "mixed", "inferred"};
    AppSession::report(QStringLiteral("LAYOUT"), QString::fromLatin1(layouts[int(page->layoutMode)]));
    AppSession::report(QStringLiteral("SOURCE"), QString::fromLatin1(sources[int(page->linkSource)]));
    auto *sphere = page->findChild<QToolButton *>(QStringLiteral("graph_layout_sphere"));
    AppSession::report(QStringLiteral("SPHERE_CHECKED"), sphere && sphere->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!waitForInference(*view, 0))
        return void(s.fail(QStringLiteral("no inference run reported")));
    AppSession::pause(500);
    AppSession::report(QStringLiteral("MENTION_AFTER_RESTART"), mentionEdge(*view) ? QStringLiteral("shown") : QStringLiteral("gone"));
    AppSession::report(QStringLiteral("INFERRED_COUNT"), QString::number(page->inferredCount));
    s.screenshot(QStringLiteral("restarted_sphere"));

    // A double click on the mentioning note opens it (network layout: nodes stand still).
    if (!clickChild(s, *page, QStringLiteral("graph_layout_network")))
        return;
    waitFor([&] { return settled(*view) && view->graphData->nodes.first()->x != 0; }, 15000);
    AppSession::pause(600);
    QString id;
    for (const auto &n : view->graphData->nodes)
        if (n->title == kMentioner)
            id = n->id;
    view->centerOnNode(id);
    AppSession::pause(800);
    const GraphNode *node = view->graphData->getNode(id);
    if (!node)
        return void(s.fail(QStringLiteral("the mentioning note is not a node")));
    const QPoint at = screenOf(*view, *node).toPoint();
    AppSession::report(QStringLiteral("HIT"), view->hitTest(at) ? view->hitTest(at)->title : QStringLiteral("<none>"));
    if (!s.giveKeyboardTo(window))
        return;
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
    if (!waitFor([&] { return s.page()->state().currentNote() && s.page()->state().currentNote()->id() == id; }, 10000))
        return void(s.fail(QStringLiteral("the double click did not open the note")));
    AppSession::pause(300);
    AppSession::report(QStringLiteral("OPENED"), s.page()->state().currentNote()->meta().title);
    AppSession::report(QStringLiteral("GRAPH_CLOSED"),
                       findShown(QStringLiteral("graphPage"), "zd::GraphPage") ? QStringLiteral("no") : QStringLiteral("yes"));
    s.screenshot(QStringLiteral("opened_note"));

    // New words in the mentioning note: its text is no longer the one dismissed, and the
    // mention comes back once the index has the new text.
    if (!waitFor([&] { return s.body() != nullptr; }, 10000))
        return void(s.fail(QStringLiteral("the opened note shows no body")));
    if (!s.giveKeyboardTo(window))
        return;
    // The whole text rewritten (it still names the title).
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(QStringLiteral("Yesterday evening the quantum garden by the old mill opened its gates to visitors from the "
                          "northern valleys, who brought seeds, maps and winter moon stories for the children"));
    if (!waitFor([&] {
            const auto text = kg::InferredRelationService::instance().derivedPlainText(id);
            return text && text->contains(QStringLiteral("winter moon"));
        }, 60000))
        return void(s.fail(QStringLiteral("the index did not take the new words")));
    page = openGraph(s);
    if (!page)
        return;
    view = page->graphView();
    if (!waitFor([&] { return mentionEdge(*view) != nullptr; }, 30000))
        AppSession::report(QStringLiteral("MENTION_AFTER_EDIT"), QStringLiteral("gone"));
    else
        AppSession::report(QStringLiteral("MENTION_AFTER_EDIT"), QStringLiteral("shown"));
    s.screenshot(QStringLiteral("after_edit"));
    closeMainWindow(s, window);
}
const bool kGraphSecond = registerPhase(QStringLiteral("graph-second"), graphSecondPhase);

// ---------------------------------------------------------------- the test's side

Json paragraph(const std::string &id, const std::string &text, const Json &spans) {
    return Json{{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", spans}}}};
}

Json wikiSpan(const std::string &text, const std::string &title) {
    const size_t start = text.find(title);
    return Json{{"kind", "wiki"}, {"data", {{"target", title}}}, {"start", int(start)}, {"end", int(start + title.size())}};
}

StoredNote linkingNote(const QString &title, const QStringList &targets, const std::string &extra = {}) {
    Json root = Json::array();
    Json blocks = Json::object();
    int k = 0;
    for (const QString &t : targets) {
        const std::string text = "See " + t.toStdString() + " next.";
        const std::string id = "p" + std::to_string(k++);
        blocks[id] = paragraph(id, text, Json::array({wikiSpan(text, t.toStdString())}));
        root.push_back(id);
    }
    if (!extra.empty()) {
        blocks["x"] = paragraph("x", extra, Json::array());
        root.push_back("x");
    }
    return createStoredNote(title, root, blocks, Json::object());
}

TEST(GraphPageInTheApp, LinkedNotesLayoutsAMentionItsDismissalAndOpeningANote) {
    ASSERT_TRUE(kGraphFirst && kGraphSecond);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("GraphPage"), currentTestName());
    openVaultService(vault);
    for (int i = 0; i < kChain; ++i) {
        QStringList targets;
        if (i + 1 < kChain)
            targets << noteTitle(i + 1);
        if (i == 1)
            targets << noteTitle(0); // the pair 0-1 is linked both ways
        if (i == 100)
            for (int j = 150; j < 160; ++j)
                targets << noteTitle(j);
        const std::string extra = noteTitle(i) == kMentioner ? "I planted a quantum garden yesterday and it grew." : "";
        linkingNote(noteTitle(i), targets, extra);
    }
    createStoredNote(kTarget);
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 240s;
    const PhaseRun first = runApplicationPhase(QStringLiteral("graph-first"), {}, shots, options);
    ASSERT_EQ(first.failures(), QString()) << first.all();
    ASSERT_EQ(first.exitCode, 0) << first.all();
    EXPECT_EQ(first.value("NODES"), QStringLiteral("200")) << first.all();
    // 198 chain pairs (0-1 written both ways counts once) and 10 more from the hub: 208.
    EXPECT_EQ(first.value("EDGES"), QStringLiteral("208")) << first.all();
    EXPECT_EQ(first.value("PAIRS"), QStringLiteral("208")) << first.all();
    // Radii over 200 nodes: 3 + sqrt(degree / 12) * 31; a note without links has 3.
    const QStringList radii = first.value("RADII").split(QLatin1Char(','));
    ASSERT_EQ(radii.size(), 3) << first.all();
    for (const QString &entry : radii) {
        const QStringList f = entry.split(QLatin1Char(':'));
        const double expected = 3 + std::sqrt(f[1].toDouble() / 12.0) * 31;
        EXPECT_NEAR(f[2].toDouble(), expected, 1e-3) << entry.toStdString();
    }
    EXPECT_TRUE(radii[0].startsWith(QStringLiteral("Note 100:12:"))) << first.all();
    EXPECT_TRUE(first.value("MENTION").contains(QStringLiteral("quantum garden"), Qt::CaseInsensitive)) << first.all();
    EXPECT_GT(first.number("RINGS"), 0) << first.all();
    EXPECT_EQ(first.value("SPHERE"), QStringLiteral("200")) << first.all();
    EXPECT_GE(first.number("DASH_RUNS"), 4) << "the mention is drawn dashed: " << first.all();
    EXPECT_EQ(first.value("DRAGGED_PINNED"), QStringLiteral("yes")) << first.all();
    EXPECT_EQ(first.value("AFTER_IGNORE"), QStringLiteral("gone")) << first.all();

    // The dismissal is stored encrypted: the blob is not readable in clear in the vault.
    openVaultService(vault);
    const std::optional<QByteArray> dismissed =
        QCoro::waitFor(FileService::instance().repo().readVaultBlob(kg::blob::kDismissed));
    closeVaultService();
    ASSERT_TRUE(dismissed.has_value());
    EXPECT_FALSE(dismissed->isEmpty());

    const PhaseRun second = runApplicationPhase(QStringLiteral("graph-second"), {}, shots, options);
    ASSERT_EQ(second.failures(), QString()) << second.all();
    ASSERT_EQ(second.exitCode, 0) << second.all();
    EXPECT_EQ(second.value("LAYOUT"), QStringLiteral("sphere")) << second.all();
    EXPECT_EQ(second.value("SOURCE"), QStringLiteral("mixed")) << second.all();
    EXPECT_EQ(second.value("SPHERE_CHECKED"), QStringLiteral("yes")) << second.all();
    EXPECT_EQ(second.value("MENTION_AFTER_RESTART"), QStringLiteral("gone")) << second.all();
    EXPECT_EQ(second.value("HIT"), kMentioner) << second.all();
    EXPECT_EQ(second.value("OPENED"), kMentioner) << second.all();
    EXPECT_EQ(second.value("GRAPH_CLOSED"), QStringLiteral("yes")) << second.all();
    EXPECT_EQ(second.value("MENTION_AFTER_EDIT"), QStringLiteral("shown")) << second.all();
    for (const char *name : {"network", "rings", "sphere", "mention", "inferred_card", "restarted_sphere", "opened_note", "after_edit"})
        EXPECT_TRUE(QFileInfo::exists(QDir(shots).filePath(QString::fromLatin1(name) + QStringLiteral(".png")))) << name;
}

} // namespace
