// Floating chrome: the registry coalesces its notifications, places entries from their anchors,
// and in the real editor a click on a block's chrome, which floats over the block above it,
// reaches the owning block.
#include "views/editor/floating_chrome.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

// The test stands in for the frame loop: the registry gets a scheduler that stores callbacks, and
// the test runs them by hand, so what happens before, at and after the end of a frame can be
// checked separately.
TEST(FloatingChromeRegistry, ShowsAndHidesNotifyOncePerFrameAndKeepOrder) {
    std::vector<std::function<void()>> frameEnd;
    FloatingChromeRegistry registry([&](std::function<void()> callback) { frameEnd.push_back(std::move(callback)); });
    int notified = 0;
    registry.addListener([&] { ++notified; });
    // The integers serve just as owner keys by their addresses. `ownerC` is hidden twice but not
    // shown once.
    int ownerA = 0, ownerB = 0, ownerC = 0;
    auto entry = [](std::optional<QString> node, QRectF anchor) {
        FloatingChromeEntry e;
        e.ownerNodeId = std::move(node);
        e.anchorRect = [anchor]() -> std::optional<QRectF> { return anchor; };
        // The band is 20 high and ends at the anchor's top: the anchor at 100 gives 80 to 100, the
        // one at 110 gives 90 to 110.
        e.placement = [](const QRectF &a) { return QRectF(a.left(), a.top() - 20, a.width(), 20); };
        return e;
    };
    registry.show(&ownerA, entry("a", QRectF(0, 100, 200, 50)));
    registry.show(&ownerB, entry("b", QRectF(0, 110, 200, 50)));
    registry.show(&ownerA, entry("a2", QRectF(0, 100, 200, 50)));
    registry.hide(&ownerC);
    ASSERT_EQ(frameEnd.size(), 1u) << "one notification for the whole frame";
    EXPECT_EQ(notified, 0);
    frameEnd.front()();
    // Clearing the list makes the later checks count new requests alone.
    frameEnd.clear();
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(registry.entries().size(), 2u);
    EXPECT_EQ(registry.entries()[0].first, &ownerA) << "a replaced entry keeps its place";
    EXPECT_EQ(registry.entries()[0].second.ownerNodeId, QString("a2"));

    // Rects are read after this pass. At y 95 both bands match, at 85 the first one alone. At 120
    // nothing matches although both anchors cover it, since hits are tested against the placed
    // band, not the anchor.
    registry.computeRects();
    EXPECT_EQ(registry.docRectOf(&ownerA), QRectF(0, 80, 200, 20));
    EXPECT_EQ(registry.ownerNodeAt(QPointF(10, 95)), QString("b")) << "the later entry is on top";
    EXPECT_EQ(registry.ownerNodeAt(QPointF(10, 85)), QString("a2"));
    EXPECT_FALSE(registry.ownerNodeAt(QPointF(10, 120)));

    registry.hide(&ownerC);
    EXPECT_TRUE(frameEnd.empty()) << "hiding what was never shown notifies nobody";
    registry.hide(&ownerB);
    EXPECT_FALSE(registry.docRectOf(&ownerB));
    ASSERT_EQ(frameEnd.size(), 1u);
    // The callback from hiding b is already queued here, so it runs on a disposed registry and has
    // to do nothing.
    registry.dispose();
    frameEnd.front()();
    EXPECT_EQ(notified, 1) << "a disposed registry tells no one";
}

TEST(FloatingChromeEditor, AClickOnABlocksChromeReachesTheBlock) {
    RichDocEditorParams params;
    params.markdown = QStringLiteral("x");
    auto editor = std::make_unique<RichDocEditor>(std::move(params));
    editor->resize(800, 600);
    editor->show();
    auto para = [](const QString &id, const QString &text) { return std::make_shared<ParagraphNode>(id, AttributedText(text)); };
    editor->state().open().initEditorWithNodes({para("p1", "The block above the owner, under its chrome"), para("p2", "The owner of the chrome"),
                                         para("p3", "After")});
    ASSERT_TRUE(test::waitUntil([&] { return editor->editorView() && editor->editorView()->documentLayout().componentRect("p2"); }));
    FolivaneView &view = *editor->editorView();
    int painted = 0;
    int owner = 0;
    FloatingChromeEntry entry;
    entry.ownerNodeId = QStringLiteral("p2");
    entry.anchorRect = [&view]() { return view.documentLayout().componentRect("p2"); };
    entry.placement = [](const QRectF &a) { return QRectF(a.left(), a.top() - 14, a.width(), 14); };
    entry.paint = [&](QPainter &p, const QRectF &r) {
        ++painted;
        p.fillRect(r, Qt::red);
    };
    editor->floatingChrome().show(&owner, entry);
    // Waiting for the rect and a paint makes sure the chrome is placed and on screen before the
    // click.
    ASSERT_TRUE(test::waitUntil([&] { return editor->floatingChrome().docRectOf(&owner).has_value() && painted > 0; }));
    const QRectF band = *editor->floatingChrome().docRectOf(&owner);
    const QRectF p1 = *view.documentLayout().componentRect("p1");
    // Half of the 14 high band puts this point 7 above p2's top, where p1 would take the click if
    // no chrome lay there.
    const QPointF onBand(band.left() + 120, band.center().y());
    ASSERT_LT(onBand.y(), view.documentLayout().componentRect("p2")->top()) << "fixture: the band lies above its block";
    ASSERT_GT(onBand.y(), p1.top());

    auto clickAt = [&](QPointF doc) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.documentToViewport(doc).toPoint());
        // Both clicks hit the same point, so the wait keeps the second from counting as a double
        // click.
        QTest::qWait(400);
        return editor->state().composer()->selection();
    };
    auto selection = clickAt(onBand);
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->extent().nodeId(), "p2") << "the click on the chrome reaches its block";

    editor->floatingChrome().hide(&owner);
    // The same point is clicked again after the band is gone. The different answer shows that the
    // first click reached p2 through the chrome and not through the layout.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->floatingChrome().docRectOf(&owner).has_value(); }));
    selection = clickAt(onBand);
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->extent().nodeId(), "p1") << "without the chrome the click stays in the block above";
}

} // namespace
} // namespace zd
