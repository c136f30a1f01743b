// A canvas block in the real application on a real display (Xvfb). A note with one paragraph
// is opened as the library lists it; "/white" and Enter insert a canvas block, a double click
// starts editing it, and then real mouse, wheel and key events through the window system add
// two cards by double clicks and type into them, connect them by dragging from a port,
// select both with a marquee, drop them into a group and drag the group, resize a card with
// grid snap (Alt held inverts the off switch), zoom with the wheel about the pointer, copy,
// paste and duplicate a card, and undo the duplicate through the note's undo. After the
// application closed, the stored canvas data of the note equals the hand-written fixture
// tests/fixtures/canvas/accepted_board.json, key order included; only the generated node and
// edge ids (numbers from the clock) are renumbered in order of first appearance.
#include "app_session.h"
#include "views/canvas/canvas_node_creation.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/canvas/infinite_canvas_widget.h"
#include "views/editor/canvas_block_builder.h"
#include "views/editor/canvas_block_state.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_overlay_list.h"
#include "views/insert/slash_menu.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

QString describeNodes(const CanvasData &d) {
    QStringList out;
    for (const CanvasNode &n : d.nodes)
        out << QStringLiteral("%1 %2 %3,%4 %5x%6 %7")
                   .arg(n.id, n.type)
                   .arg(n.x)
                   .arg(n.y)
                   .arg(n.width)
                   .arg(n.height)
                   .arg(n.text.value_or(n.children ? n.children->join(QLatin1Char('+')) : QString()));
    return out.join(QStringLiteral(" | "));
}

QString selectionOf(const InfiniteCanvasWidgetState &st, const CanvasData &d) {
    QStringList out;
    for (const CanvasNode &n : d.nodes)
        if (st.selectedNodeIds.contains(n.id))
            out << n.text.value_or(n.type);
    return out.join(QLatin1Char(' '));
}

void canvasPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    if (!e || !s.giveKeyboardTo(window)) {
        s.fail(QStringLiteral("no rich editor shows"));
        return;
    }
    s.body()->focusAtEnd();
    AppSession::pause(100);
    s.key(Qt::Key_Return);
    // The slash menu, as a user types it.
    s.type(QStringLiteral("/white"));
    (void)waitUntil([&] { return e->slashMenu().isOpen(); }, 5s);
    if (auto *list = e->slashMenu().overlayList()) {
        QStringList ids;
        for (auto *row : list->rows())
            ids << row->item().id;
        AppSession::report(QStringLiteral("SLASH"), ids.join(QLatin1Char(' ')));
    }
    s.key(Qt::Key_Return);
    CanvasBlockComponentState *block = nullptr;
    QString nodeId;
    (void)waitUntil(
        [&] {
            if (!e->canvasDataByNodeId() || e->canvasDataByNodeId()->isEmpty() || !e->canvasBlockStates())
                return false;
            nodeId = e->canvasDataByNodeId()->keys().first();
            block = e->canvasBlockStates()->find(nodeId);
            return block && block->isVisible() && block->canvas() && block->canvas()->isVisible();
        },
        10s);
    if (!block) {
        s.fail(QStringLiteral("the canvas block did not show"));
        return;
    }
    AppSession::report(QStringLiteral("BLOCKS"), s.shownBlocks());
    AppSession::pause(300);
    s.screenshot(QStringLiteral("1-inserted"));
    QWindow *handle = window.windowHandle();
    const auto canvasWidget = [&] { return block->canvas(); };
    // A canvas point as a window position, through the view's pan and zoom of the moment.
    const auto at = [&](QPointF canvasPoint) {
        InfiniteCanvasWidget *c = canvasWidget();
        return c->mapTo(&window, c->state().canvasToScreen(canvasPoint).toPoint());
    };
    const auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(handle, Qt::LeftButton, mods, from, 20);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, mods, from + (to - from) * i / 8, 16);
        QTest::mouseRelease(handle, Qt::LeftButton, mods, to, 20);
        AppSession::pause(100);
    };

    // A double click on the preview starts editing.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, block->canvas()->mapTo(&window, QPoint(60, 60)));
    (void)waitUntil([&] { return block->isActive() && canvasWidget() && canvasWidget()->hasFocus(); }, 5s);
    AppSession::report(QStringLiteral("ACTIVE"), block->isActive() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!block->isActive())
        return (void)s.fail(QStringLiteral("the canvas did not start editing"));
    InfiniteCanvasWidgetState &st = canvasWidget()->state();
    AppSession::report(QStringLiteral("START_VIEW"), QStringLiteral("%1,%2 %3").arg(st.panOffset.x()).arg(st.panOffset.y()).arg(st.zoom));

    // A group first, so that the cards made after it lie above it (made through the canvas's
    // own operation: its menu comes with the canvas menus).
    st.creation().createGroupNode(QPointF(250, 360));
    AppSession::pause(100);
    // Two cards by double clicks, each typed into.
    const auto addCard = [&](QPointF p, const QString &text) {
        AppSession::pause(600); // past the double-tap interval of the previous click
        QTest::mouseDClick(handle, Qt::LeftButton, {}, at(p), 20);
        (void)waitUntil([&] { return st.editingNodeId.has_value(); }, 5s);
        AppSession::pause(200);
        s.type(text);
        AppSession::pause(200);
        s.key(Qt::Key_Escape);
        (void)waitUntil([&] { return !st.editingNodeId; }, 5s);
    };
    addCard(QPointF(100, 100), QStringLiteral("alpha"));
    addCard(QPointF(400, 100), QStringLiteral("beta"));
    AppSession::report(QStringLiteral("CARDS"), describeNodes(st.data()));
    if (st.data().nodes.size() != 3)
        return (void)s.fail(QStringLiteral("the group and two cards were not made"));
    const QString a = st.data().nodes[1].id;
    const QString b = st.data().nodes[2].id;

    // From the right port of the first card onto the second.
    QTest::mouseClick(handle, Qt::LeftButton, {}, at(QPointF(100, 100)), 20);
    QTest::mouseMove(handle, at(QPointF(120, 100)), 20);
    AppSession::pause(100);
    std::optional<QPointF> port;
    for (const CanvasPlacedItem &item : st.buildVisibleNodes(canvasWidget()->size()))
        if (item.kind == CanvasPlacedItem::Kind::port && item.nodeId == a && item.side == 1)
            port = item.rect.center();
    AppSession::report(QStringLiteral("PORT"), port ? QStringLiteral("shown") : QStringLiteral("none"));
    if (port)
        drag(canvasWidget()->mapTo(&window, port->toPoint()), at(QPointF(345, 100)));
    AppSession::report(QStringLiteral("EDGES"), QString::number(st.data().edges.size()));

    // A marquee round both cards, dragged into the group.
    // A tap on empty canvas clears the selection; Shift and a drag draw the marquee.
    QTest::mouseClick(handle, Qt::LeftButton, {}, at(QPointF(620, 40)), 20);
    AppSession::pause(600);
    drag(at(QPointF(0, 40)), at(QPointF(520, 160)), Qt::ShiftModifier);
    AppSession::report(QStringLiteral("MARQUEE"), selectionOf(st, st.data()));
    AppSession::pause(600);
    drag(at(QPointF(100, 100)), at(QPointF(100, 350)));
    AppSession::report(QStringLiteral("INTO_GROUP"), describeNodes(st.data()));
    // The group dragged by its empty top-left corner (its bottom may lie below the window)
    // carries its cards.
    AppSession::pause(600);
    drag(at(QPointF(70, 230)), at(QPointF(170, 290)));
    AppSession::report(QStringLiteral("GROUP_DRAGGED"), describeNodes(st.data()));
    AppSession::report(QStringLiteral("STEP"), QStringLiteral("resize"));

    // The second card resized by its bottom-right handle, Alt held: snapped to the grid.
    AppSession::pause(600);
    const CanvasNode *beta = st.data().nodeById(b);
    QTest::mouseClick(handle, Qt::LeftButton, {}, at(beta->bounds().center()), 20);
    AppSession::pause(100);
    std::optional<QPointF> corner;
    for (const CanvasPlacedItem &item : st.buildVisibleNodes(canvasWidget()->size()))
        if (item.kind == CanvasPlacedItem::Kind::resizeHandle && item.nodeId == b &&
            item.corner == CanvasResizeCorner::bottomRight)
            corner = item.rect.center();
    AppSession::report(QStringLiteral("HANDLE"), corner ? QStringLiteral("shown") : QStringLiteral("none"));
    if (corner) {
        const QPoint from = canvasWidget()->mapTo(&window, corner->toPoint());
        drag(from, from + QPoint(37, 23), Qt::AltModifier);
    }
    AppSession::report(QStringLiteral("RESIZED"), describeNodes(st.data()));

    AppSession::report(QStringLiteral("STEP"), QStringLiteral("wheel"));
    // The wheel zooms about the pointer: the canvas point under it stays put.
    const QPoint wheelAt = at(QPointF(300, 300));
    const QPointF local = canvasWidget()->mapFrom(&window, wheelAt);
    const QPointF before = st.screenToCanvas(local);
    const double zoomBefore = st.zoom;
    {
        QWheelEvent wheel(local, canvasWidget()->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvasWidget(), &wheel);
    }
    AppSession::pause(100);
    const QPointF after = st.screenToCanvas(local);
    AppSession::report(QStringLiteral("ZOOMED_IN"), st.zoom > zoomBefore ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("FIXED_POINT"),
                       QLineF(before, after).length() < 0.5 ? QStringLiteral("yes")
                                                            : QStringLiteral("%1,%2 -> %3,%4")
                                                                  .arg(before.x())
                                                                  .arg(before.y())
                                                                  .arg(after.x())
                                                                  .arg(after.y()));

    AppSession::report(QStringLiteral("STEP"), QStringLiteral("clipboard"));
    // Copy, paste, duplicate the first card; the note's undo takes the duplicate back.
    AppSession::pause(600);
    QTest::mouseClick(handle, Qt::LeftButton, {}, at(st.data().nodeById(a)->bounds().center()), 20);
    AppSession::pause(100);
    AppSession::report(QStringLiteral("SELECTED"), selectionOf(st, st.data()));
    s.key(Qt::Key_C, Qt::ControlModifier);
    s.key(Qt::Key_V, Qt::ControlModifier);
    AppSession::pause(200);
    AppSession::report(QStringLiteral("PASTED"), QString::number(block->data().nodes.size()));
    s.key(Qt::Key_D, Qt::ControlModifier);
    AppSession::pause(200);
    AppSession::report(QStringLiteral("DUPLICATED"), QString::number(block->data().nodes.size()));
    AppSession::pause(1200);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    (void)waitUntil([&] { return block->data().nodes.size() == 4; }, 5s);
    AppSession::report(QStringLiteral("UNDONE"), QString::number(block->data().nodes.size()));
    AppSession::report(QStringLiteral("FINAL"), describeNodes(block->data()));
    s.screenshot(QStringLiteral("2-edited"));
    AppSession::pause(1500);
    closeMainWindow(s, window);
}

// "canvas-reopen": the stored board shows again in the note's canvas block.
void canvasReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    CanvasBlockComponentState *block = nullptr;
    (void)waitUntil(
        [&] {
            if (!e || !e->canvasDataByNodeId() || e->canvasDataByNodeId()->isEmpty() || !e->canvasBlockStates())
                return false;
            block = e->canvasBlockStates()->find(e->canvasDataByNodeId()->keys().first());
            return block && block->isVisible() && block->canvas();
        },
        10s);
    if (!block) {
        s.fail(QStringLiteral("the canvas block did not show again"));
        return;
    }
    QStringList texts;
    for (const CanvasNode &n : block->data().nodes)
        texts << n.type + QLatin1Char(':') + n.text.value_or(QString());
    AppSession::report(QStringLiteral("REOPENED"), texts.join(QLatin1Char(' ')));
    AppSession::report(QStringLiteral("REOPENED_EDGES"), QString::number(block->data().edges.size()));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("3-reopened"));
    closeMainWindow(s, window);
}

const bool kCanvasPhases = registerPhase(QStringLiteral("canvas-block"), canvasPhase) &&
                           registerPhase(QStringLiteral("canvas-reopen"), canvasReopenPhase);

// The stored canvas data of the note's canvas block; null without one.
Json storedCanvasData(const QString &vault, const QString &noteId) {
    const Json doc = documentOf(readStoredDocument(vault, noteId));
    if (doc.is_object() && doc.contains("blocks"))
        for (const auto &[key, block] : doc.at("blocks").items())
            if (block.value("type", std::string()) == "canvas" && block.contains("content") &&
                block["content"].contains("canvas_data"))
                return block["content"]["canvas_data"];
    return nullptr;
}

// Generated ids ("n_" and "e_" with the clock's microseconds) renumbered in order of first
// appearance in the text.
std::string renumberIds(const std::string &text) {
    static const QRegularExpression id(QStringLiteral("\"([ne])_(\\d+)\""));
    QHash<QString, QString> names;
    int next[2] = {1, 1};
    QString out;
    const QString in = QString::fromStdString(text);
    qsizetype last = 0;
    for (auto it = id.globalMatch(in); it.hasNext();) {
        const auto m = it.next();
        out += in.mid(last, m.capturedStart() - last);
        const QString key = m.captured(0);
        if (!names.contains(key)) {
            const int k = m.captured(1) == QLatin1String("n") ? 0 : 1;
            names.insert(key, QStringLiteral("\"%1_%2\"").arg(m.captured(1)).arg(next[k]++));
        }
        out += names.value(key);
        last = m.capturedEnd();
    }
    out += in.mid(last);
    return out.toStdString();
}

} // namespace

TEST(CanvasBlock, ABoardBuiltWithRealEventsIsStoredAsTheFixtureSays) {
    ASSERT_TRUE(kCanvasPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("CanvasBlock"), currentTestName());
    const Json root = {"p0"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "A board"}, {"spans", Json::array()}}}};
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Board"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("canvas-block"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_TRUE(r.value("SLASH").split(' ').contains(QStringLiteral("canvas"))) << r.all();
    EXPECT_EQ(r.value("ACTIVE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("PORT"), QStringLiteral("shown"));
    EXPECT_EQ(r.value("EDGES"), QStringLiteral("1"));
    EXPECT_EQ(r.value("MARQUEE"), QStringLiteral("alpha beta"));
    EXPECT_EQ(r.value("HANDLE"), QStringLiteral("shown"));
    EXPECT_EQ(r.value("ZOOMED_IN"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("FIXED_POINT"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("SELECTED"), QStringLiteral("alpha"));
    EXPECT_EQ(r.value("PASTED"), QStringLiteral("4"));
    EXPECT_EQ(r.value("DUPLICATED"), QStringLiteral("5"));
    EXPECT_EQ(r.value("UNDONE"), QStringLiteral("4"));

    QFile fixture(QStringLiteral(ZD_ACCEPT_FIXTURES) + QStringLiteral("/canvas/accepted_board.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const Json expected = Json::parse(fixture.readAll().toStdString());
    // Compared as JSON values of ordered objects: key order counts, 150 equals 150.0.
    const Json stored = storedCanvasData(vault, note.id);
    ASSERT_FALSE(stored.is_null()) << r.all();
    const Json renumbered = Json::parse(renumberIds(stored.dump()));
    EXPECT_EQ(renumbered, expected) << renumbered.dump(2) << "\n" << r.all();

    // Started again, the program shows the same board and leaves it stored as it was.
    const PhaseRun again = runApplicationPhase(QStringLiteral("canvas-reopen"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    ASSERT_EQ(again.exitCode, 0) << again.all();
    EXPECT_EQ(again.value("REOPENED"), QStringLiteral("group: text:alpha text:beta text:alpha")) << again.all();
    EXPECT_EQ(again.value("REOPENED_EDGES"), QStringLiteral("1"));
    EXPECT_EQ(storedCanvasData(vault, note.id), stored);
}
