// Canvas keys driven through real key events on the shown view.
#include "canvas_test_support.h"

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeEdge;
using test::makeNode;

// Drives canvas shortcuts through key events sent to the opened view, then reads the outcome from
// the harness's document, selection state and counters. Every test starts from the same chain, a
// to b to c, joined by e1 and e2. Tests put ids straight into the selection sets instead of
// clicking, so what a key acts on is decided by those sets alone. Document, selection and
// clipboard carry over from one key to the next within a test, so the order of key presses
// matters.
class CanvasKeys : public ::testing::Test {
protected:
    void SetUp() override {
        h.data->nodes << makeNode("a", 0, 0) << makeNode("b", 300, 0) << makeNode("c", 600, 0);
        h.data->edges << makeEdge("e1", "a", "b") << makeEdge("e2", "b", "c");
        h.open();
        // Pasted ids are built from this clock, so a fixed value makes them predictable and forces
        // a second paste to meet ids already taken.
        h.state().microsNow = [] { return qint64(1000); };
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(h.view.get(), Qt::Key(k), m); }
    // Keeps document order, so tests can tell both which nodes remain and that pasted ones are
    // appended at the end.
    QStringList ids() const {
        QStringList out;
        for (const auto &n : h.data->nodes)
            out << n.id;
        return out;
    }
    CanvasHarness h;
};

TEST_F(CanvasKeys, CopyPasteTwiceShiftsEachCopyAndKeepsItsEdge) {
    h.state().selectedNodeIds.insert("a");
    h.state().selectedNodeIds.insert("b");
    h.state().selectedNodeIds.insert("c");
    // This selection goes stale when e2 is removed on the next line. It must neither put an edge
    // on the clipboard nor survive the paste.
    h.state().selectedEdgeIds.insert("e2");
    h.data->edges.removeLast(); // only a–b stays joined
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(h.state().hasClipboard());
    EXPECT_EQ(h.changes, 0) << "copy changes nothing";
    key(Qt::Key_V, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.changes, 2);
    ASSERT_EQ(h.data->nodes.size(), 9);
    EXPECT_EQ(ids().mid(3), (QStringList{"n_1000", "n_1001", "n_1002", "n_1003", "n_1004", "n_1005"}))
        << "the clock stood still: the second paste passes over the ids of the first";
    // Edge numbers follow the node numbers within a paste: three nodes take 1000 to 1002, so the
    // first edge is e_1003. The second paste finds that taken and moves to e_1004, which may
    // coexist with n_1004 because the prefixes differ.
    EXPECT_EQ(h.data->edges[2].id, "e_1004");
    EXPECT_EQ(h.data->nodes[3].x, 30);
    // Index 6 is the second copy of a, after three originals and three first copies. The shift
    // grows by 30 per paste, so the copies don't cover each other.
    EXPECT_EQ(h.data->nodes[6].x, 60);
    EXPECT_EQ(h.data->nodes[6].y, 60);
    ASSERT_EQ(h.data->edges.size(), 3);
    EXPECT_EQ(h.data->edges[1].id, "e_1003");
    EXPECT_EQ(h.data->edges[1].fromNode, "n_1000");
    EXPECT_EQ(h.data->edges[1].toNode, "n_1001");
    EXPECT_EQ(h.data->edges[2].fromNode, "n_1003");
    // Each paste replaces the selection with its own nodes, dropping both the originals and the
    // first copies.
    EXPECT_EQ(h.state().selectedNodeIds.values(), (QStringList{"n_1003", "n_1004", "n_1005"}));
    EXPECT_TRUE(h.state().selectedEdgeIds.isEmpty());
}

TEST_F(CanvasKeys, CopyWithOnlyEdgesSelectedIsNotHandled) {
    h.state().selectedEdgeIds.insert("e1");
    // The event is built by hand because keyClick gives no access to its accepted flag. A
    // QKeyEvent starts out accepted, so a false flag afterwards shows that the key was turned
    // down.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(h.view.get(), &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_FALSE(h.state().hasClipboard());
}

TEST_F(CanvasKeys, DuplicateAndDeleteReachTheStoredDocument) {
    h.state().selectedNodeIds.insert("b");
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(h.data->nodes.size(), 4);
    EXPECT_EQ(h.data->nodes.last().x, 330);
    key(Qt::Key_Delete);
    EXPECT_EQ(h.data->nodes.size(), 3);
    h.state().selectAll();
    // Finding b still here proves that Delete removed the copy: duplicating had moved the
    // selection from b to its duplicate.
    EXPECT_EQ(h.state().selectedNodeIds.values(), (QStringList{"a", "b", "c"}));
    key(Qt::Key_Backspace);
    EXPECT_TRUE(h.data->nodes.isEmpty());
    EXPECT_TRUE(h.data->edges.isEmpty()) << "edges of deleted nodes go too";
    // Reads back the last stored text, so the deletion is checked in what was saved and not only
    // in memory.
    const auto back = parseJson(h.stored.last());
    ASSERT_TRUE(back);
    EXPECT_TRUE(CanvasData::fromJson(*back).nodes.isEmpty());
}

TEST_F(CanvasKeys, KeyRepeatsDoNothingAndCutEmptiesTheSelection) {
    h.state().selectedNodeIds.insert("a");
    // The last argument marks the event as an auto-repeat, as sent while a key is held down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(h.view.get(), &repeat);
    EXPECT_EQ(h.data->nodes.size(), 3);
    QKeyEvent copyRepeat(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(), true);
    QCoreApplication::sendEvent(h.view.get(), &copyRepeat);
    EXPECT_FALSE(h.state().hasClipboard());
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(ids(), (QStringList{"b", "c"}));
    ASSERT_TRUE(h.state().hasClipboard());
    // The clipboard keeps the original id; new ids are handed out on paste.
    EXPECT_EQ(h.state().clipboardNodes()->first().id, "a");
    EXPECT_EQ(h.changes, 1);
}

TEST_F(CanvasKeys, DeletingAGroupFreesItsMembers) {
    CanvasNode group = makeNode("g", -50, -50, 800, 300);
    group.type = QStringLiteral("group");
    group.children = QStringList{"a", "b"};
    h.data->nodes << group;
    h.state().selectedNodeIds.insert("a");
    key(Qt::Key_Delete);
    // Deleting a member also removes its id from the group's children, so no dangling reference
    // stays behind.
    EXPECT_EQ(h.data->nodeById("g")->children, std::optional<QStringList>(QStringList{"b"}));
    h.state().selectedNodeIds.insert("g");
    key(Qt::Key_Delete);
    // Only the group itself goes; its remaining member b stays in the document.
    EXPECT_EQ(ids(), (QStringList{"b", "c"}));
}

TEST_F(CanvasKeys, DecorationsAreDeletedBeforeNodes) {
    h.data->decorations.append(SharedJson(Json{{"id", "d1"}, {"kind", "sticker"}}));
    h.state().selectedDecorationIds.insert("d1");
    h.state().selectedNodeIds.insert("a");
    key(Qt::Key_Delete);
    EXPECT_TRUE(h.data->decorations.isEmpty());
    // The first Delete takes only the decoration and leaves node a selected, so the second press
    // can remove it along with e1.
    EXPECT_EQ(h.data->nodes.size(), 3);
    key(Qt::Key_Delete);
    EXPECT_EQ(h.data->nodes.size(), 2);
    EXPECT_EQ(h.data->edges.size(), 1);
}

TEST_F(CanvasKeys, UndoRedoAndEscape) {
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.undos, 1);
    // Ctrl+Y and Ctrl+Shift+Z both redo, hence two.
    EXPECT_EQ(h.redos, 2);
    h.state().selectedNodeIds.insert("a");
    key(Qt::Key_Escape);
    EXPECT_TRUE(h.state().selectedNodeIds.isEmpty());
    // Escape works in stages: with something selected it only clears the selection, and the next
    // press leaves the canvas.
    EXPECT_EQ(h.exits, 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(h.exits, 1);
    h.state().editingStickyNoteId = QStringLiteral("s");
    h.state().selectedNodeIds.insert("a");
    key(Qt::Key_Delete);
    EXPECT_EQ(h.data->nodes.size(), 3) << "not while a sticky note is edited";
    key(Qt::Key_Escape);
    EXPECT_FALSE(h.state().editingStickyNoteId);
    // Ending the note edit uses up this Escape, so the selection is still there.
    EXPECT_EQ(h.state().selectedNodeIds.size(), 1);
}

TEST_F(CanvasKeys, SpaceIsTrackedAndTravelsOn) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(h.view.get(), &press);
    EXPECT_TRUE(h.state().spaceHeld);
    // The view records the held space but leaves the event unaccepted, so others can still act on
    // it.
    EXPECT_FALSE(press.isAccepted());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(h.view.get(), &release);
    EXPECT_FALSE(h.state().spaceHeld);
}

TEST(CanvasKeysReadOnly, EveryKeyButSpaceIsIgnored) {
    CanvasHarness h;
    h.data->nodes << makeNode("a");
    auto host = h.host();
    // Set before opening, since the view is opened with this host; the fixture, which opens with
    // the default one, is therefore not used.
    host.readOnly = true;
    h.open(host);
    h.state().selectedNodeIds.insert("a");
    QTest::keyClick(h.view.get(), Qt::Key_Delete);
    QTest::keyClick(h.view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.data->nodes.size(), 1);
    EXPECT_EQ(h.undos, 0);
}

TEST(CanvasPasteCapacity, AddsWhatFitsAndSaysWhatWasDropped) {
    CanvasHarness h;
    for (int i = 0; i < 10; ++i)
        h.data->nodes << makeNode(QStringLiteral("c%1").arg(i));
    // Links neighbours into a chain of nine edges, so any run of five nodes holds exactly four.
    for (int i = 1; i < 10; ++i)
        h.data->edges << makeEdge(QStringLiteral("ce%1").arg(i), QStringLiteral("c%1").arg(i - 1), QStringLiteral("c%1").arg(i));
    h.open();
    h.state().microsNow = [] { return qint64(5000); };
    for (int i = 0; i < 10; ++i)
        h.state().selectedNodeIds.insert(QStringLiteral("c%1").arg(i));
    h.state().copySelected();
    // Added after the copy, so the clipboard holds just the ten chain nodes. The 185 fillers bring
    // the canvas to 195, leaving room for five below the limit of 200.
    for (int i = 10; i < 195; ++i)
        h.data->nodes << makeNode(QStringLiteral("f%1").arg(i));
    // Clears any earlier message, so the text checked below comes from this paste.
    AppToast::instance().dismiss();
    QTest::keyClick(h.view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.data->nodes.size(), 200);
    ASSERT_TRUE(h.state().clipboardNodes());
    // The clipboard itself is cut down to the five nodes that fitted.
    EXPECT_EQ(h.state().clipboardNodes()->size(), 5);
    EXPECT_EQ(h.state().clipboardEdges()->size(), 4) << "edges reaching the dropped five go";
    EXPECT_EQ(h.data->edges.size(), 9 + 4);
    EXPECT_TRUE(h.lastToast().contains("5")) << h.lastToast().toStdString();
    AppToast::instance().dismiss();
    const int before = h.changes;
    QTest::keyClick(h.view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(h.changes, before) << "a full canvas takes nothing";
    EXPECT_TRUE(h.lastToast().contains("200")) << h.lastToast().toStdString();
}

} // namespace
} // namespace zd
