// The canvas's decorations in a shown canvas: placing a new one in the middle of the view at
// the zoom's initial scale, culling by the visible margin, the handles driven with real mouse
// drags (reported once, at the release), colours, z order, sticky-note editing in place with
// real keys, records this build cannot read or whose keys it does not know, and export.
#include "canvas_test_support.h"

#include "views/canvas/canvas_decoration_layer.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/sticky_note_inline_editor.h"

#include <QPlainTextEdit>

#include <cmath>

namespace zd::test {
namespace {

Decoration sticker(const QString &id, double x, double y, double scale = 1, qint64 z = 0) {
    Decoration d;
    d.id = id;
    d.kind = DecorationKind::sticker;
    d.resourceId = QStringLiteral("star");
    d.anchor.rel = AnchorRelation::free;
    d.anchor.dx = x;
    d.anchor.dy = y;
    d.transform = DecorationTransform(scale, 0, z, 1);
    return d;
}

Decoration stickyNote(const QString &id, const QString &text) {
    Decoration d = sticker(id, 100, 100);
    d.kind = DecorationKind::stickyNote;
    d.resourceId.clear();
    d.extras = makeDecorationExtras(Json{{"text", text.toStdString()}});
    return d;
}

struct DecorationLayerTest : ::testing::Test {
    CanvasHarness h;
    CanvasDecorationLayer &layer() { return h.view->decorationLayer(); }
    void store(const Decoration &d) { h.data->decorations.append(SharedJson(d.toJson())); }
    Json storedRecord(const QString &id) {
        for (const SharedJson &r : h.data->decorations.records())
            if (r->value("id", std::string()) == id.toStdString())
                return r.get();
        return Json();
    }
};

TEST_F(DecorationLayerTest, AnAddedDecorationIsCentredInTheViewAtTheZoomsInitialScale) {
    h.open();
    h.state().zoom = 2;
    h.state().panOffset = QPointF(-300, 100);
    h.state().selectedNodeIds.insert(QStringLiteral("n"));
    const Decoration picked = sticker(QString(), 0, 0);
    layer().addCanvasDecoration(picked);
    ASSERT_EQ(h.data->decorations.size(), 1);
    const Decoration added = Decoration::fromJson(h.data->decorations.at(0).get());
    EXPECT_TRUE(added.id.startsWith(QStringLiteral("cdeco-")));
    EXPECT_GT(added.id.mid(6).toLongLong(), 1'700'000'000'000'000LL);
    EXPECT_DOUBLE_EQ(added.transform.scale(), decorationInitialScale(picked, 800, 2));
    const QRectF bounds = CanvasDecorationLayer::decorationCanvasBounds(added);
    const QPointF centre = h.state().screenToCanvas(QPointF(400, 300));
    EXPECT_NEAR(bounds.center().x(), centre.x(), 1e-9);
    EXPECT_NEAR(bounds.center().y(), centre.y(), 1e-9);
    EXPECT_EQ(added.anchor.rel, AnchorRelation::free);
    EXPECT_TRUE(h.state().selectedNodeIds.isEmpty());
    EXPECT_EQ(h.state().selectedDecorationIds.values(), QStringList{added.id});
    EXPECT_EQ(h.changes, 1);

    // An id of its own is kept.
    layer().addCanvasDecoration(sticker(QStringLiteral("mine"), 0, 0));
    EXPECT_EQ(h.data->decorations.idAt(1), QStringLiteral("mine"));
}

TEST_F(DecorationLayerTest, DecorationsWhollyBeyondTheMarginAreNotDrawn) {
    // At 100 % a 36 × 36 sticker: right of the view by 40 (drawn) or 60 (not), and the same
    // above it; one touching the margin's edge is not drawn either.
    struct Case {
        double x, y;
        bool drawn;
    };
    const Case cases[] = {{840, 100, true}, {860, 100, false}, {100, -76, true}, {100, -96, false}, {850, 100, false},
                          {-86, 100, false}, {-85, 100, true}};
    h.open();
    for (const Case &c : cases) {
        h.data->decorations = CanvasDecorations();
        store(sticker(QStringLiteral("d"), c.x, c.y));
        EXPECT_EQ(layer().visibleDecorations().size(), c.drawn ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(DecorationLayerTest, ADecorationIsDrawnOverItsRectangleWithThePanAndZoom) {
    // A sticky note (120 × 120 unscaled) at scale 0.5 on a canvas at 200 %, panned: its screen
    // rectangle is (50 × 2 + 30, 40 × 2 - 20) and 120 wide.
    Decoration note = stickyNote(QStringLiteral("s"), QString());
    note.anchor.dx = 50;
    note.anchor.dy = 40;
    note.transform = DecorationTransform(0.5, 0, 0, 1);
    store(note);
    h.open();
    h.state().zoom = 2;
    h.state().panOffset = QPointF(30, -20);
    ASSERT_EQ(layer().visibleDecorations().size(), 1);
    EXPECT_EQ(layer().visibleDecorations()[0].screen, QRectF(130, 60, 120, 120));
    const QImage image = h.state().renderContent(1);
    const QColor yellow(0xFF, 0xEB, 0x3B);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_TRUE(near(image.pixelColor(190, 120), yellow)) << image.pixelColor(190, 120).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(135, 170), yellow));
    EXPECT_EQ(image.pixelColor(300, 120).alpha(), 0) << "nothing beside it";
    EXPECT_EQ(image.pixelColor(190, 40).alpha(), 0) << "nothing above it";
}

TEST_F(DecorationLayerTest, HandlesScaleAndRotateWithRealDragsAndReportOnce) {
    store(sticker(QStringLiteral("a"), 100, 100, 2));
    store(sticker(QStringLiteral("b"), 400, 100, 1));
    h.open();
    h.state().selectedDecorationIds.insert(QStringLiteral("a"));
    h.state().selectedDecorationIds.insert(QStringLiteral("b"));
    h.state().setState();
    // Both selected decorations have handles; the stored sticker is 72 × 72 at (100, 100).
    const QRectF screen(100, 100, 72, 72);
    const QPoint scaleHandle = CanvasDecorationLayer::scaleHandleCenter(screen, 0).toPoint();
    QTest::mousePress(h.view.get(), Qt::LeftButton, {}, scaleHandle);
    QTest::mouseMove(h.view.get(), QPoint(172 + 36, 172 + 36));
    QTest::mouseMove(h.view.get(), QPoint(244, 244));
    EXPECT_EQ(h.changes, 0) << "a drag reports when it ends";
    QTest::mouseRelease(h.view.get(), Qt::LeftButton, {}, QPoint(244, 244));
    EXPECT_EQ(h.changes, 1);
    EXPECT_NEAR(storedRecord("a")["transform"]["scale"].get<double>(), 4, 1e-6);
    // The other selected decoration's scale handle works as well.
    const QPoint otherHandle = CanvasDecorationLayer::scaleHandleCenter(QRectF(400, 100, 36, 36), 0).toPoint();
    QTest::mousePress(h.view.get(), Qt::LeftButton, {}, otherHandle);
    QTest::mouseMove(h.view.get(), QPoint(400 + 18, 100 + 18));
    QTest::mouseRelease(h.view.get(), Qt::LeftButton, {}, QPoint(400 + 18, 100 + 18));
    EXPECT_NEAR(storedRecord("b")["transform"]["scale"].get<double>(), 0.5, 1e-6);
    EXPECT_EQ(h.changes, 2);

    // The rotation knob above the (now 144 × 144) sticker turns it a quarter about its centre.
    h.state().selectedDecorationIds.remove(QStringLiteral("b"));
    const QRectF big(100, 100, 144, 144);
    const QPoint knob = CanvasDecorationLayer::rotateHandleCenter(big, 0).toPoint();
    QTest::mousePress(h.view.get(), Qt::LeftButton, {}, knob);
    const QPoint right(int(big.center().x() + 100), int(big.center().y()));
    QTest::mouseMove(h.view.get(), right);
    QTest::mouseRelease(h.view.get(), Qt::LeftButton, {}, right);
    EXPECT_NEAR(storedRecord("a")["transform"]["rotation"].get<double>(), M_PI / 2, 0.02);
    EXPECT_EQ(h.changes, 3);

    // In export no handle is drawn or pressed.
    h.state().exportMode = true;
    EXPECT_FALSE(layer().handlesActive());
    h.state().exportMode = false;
    EXPECT_TRUE(layer().handlesActive());
}

TEST_F(DecorationLayerTest, ColoursZOrderAndUnknownKeysOfTheRecord) {
    Decoration tinted = sticker(QStringLiteral("t"), 0, 0, 1, 3);
    tinted.extras = makeDecorationExtras(Json{{"tint_color", "#FF0000"}});
    store(tinted);
    store(sticker(QStringLiteral("u"), 50, 0, 1, 1));
    h.open();
    // A key of a newer writer stays in the record through every change.
    {
        Json record = h.data->decorations.at(0).get();
        record["future_field"] = {{"x", 1}};
        h.data->decorations.replace(0, SharedJson(record));
    }
    layer().onCanvasDecoColorPicked(*layer().decorationById("t"),
                                    DecorationColorPickResult{QStringLiteral("#00FF00"), DecorationColorPurpose::stickerTint});
    EXPECT_EQ(storedRecord("t")["extras"], (Json{{"tint_color", "#00FF00"}}));
    // An empty colour removes the key; with no extra left, the extras go.
    layer().onCanvasDecoColorPicked(*layer().decorationById("t"),
                                    DecorationColorPickResult{QString(), DecorationColorPurpose::stickerTint});
    EXPECT_FALSE(storedRecord("t").contains("extras")) << storedRecord("t").dump();
    EXPECT_EQ(storedRecord("t")["future_field"], (Json{{"x", 1}}));
    EXPECT_EQ(h.changes, 2);

    // The top decoration brought forward changes nothing and reports nothing.
    EXPECT_FALSE(layer().changeDecorationLayer(QStringLiteral("t"), DecorationZOrderOp::forward));
    EXPECT_EQ(h.changes, 2);
    EXPECT_TRUE(layer().changeDecorationLayer(QStringLiteral("u"), DecorationZOrderOp::toFront));
    EXPECT_GT(storedRecord("u")["transform"]["z_index"].get<qint64>(), 3);
    EXPECT_EQ(h.changes, 3);
    EXPECT_EQ(layer().visibleDecorations().last().decoration.id, QStringLiteral("u"));
    // Updating an id nobody has does nothing.
    EXPECT_FALSE(layer().updateDecoration(sticker(QStringLiteral("nobody"), 0, 0)));
    EXPECT_EQ(h.changes, 3);
}

TEST_F(DecorationLayerTest, AnUnreadableRecordIsKeptInPlaceAndNotDrawn) {
    store(sticker(QStringLiteral("a"), 10, 10));
    h.data->decorations.append(SharedJson(Json{{"id", "newer"}, {"kind", "hologram"}}));
    store(sticker(QStringLiteral("b"), 60, 10));
    h.open();
    EXPECT_EQ(layer().visibleDecorations().size(), 2);
    layer().updateDecoration(sticker(QStringLiteral("b"), 90, 10));
    ASSERT_EQ(h.data->decorations.size(), 3);
    EXPECT_EQ(h.data->decorations.at(1).get(), (Json{{"id", "newer"}, {"kind", "hologram"}}));
    ASSERT_FALSE(h.stored.isEmpty());
    EXPECT_TRUE(h.stored.last().contains("hologram"));
}

TEST_F(DecorationLayerTest, StickyNotesAreEditedInPlace) {
    store(stickyNote(QStringLiteral("s"), QStringLiteral("before")));
    h.open();
    layer().enterStickyNoteEdit(*layer().decorationById("s"));
    EXPECT_TRUE(h.state().selectedDecorationIds.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return layer().stickyEditor() && layer().stickyEditor()->isVisible(); }));
    EXPECT_EQ(layer().stickyEditor()->objectName(), QStringLiteral("canvas-deco-edit-s"));
    QPlainTextEdit *field = layer().stickyEditor()->field();
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Escape cancels: the text stays as it was.
    QTest::keyClicks(field, QStringLiteral(" typed"));
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !h.state().editingStickyNoteId.has_value(); }));
    EXPECT_EQ(storedRecord("s")["extras"]["text"], "before");
    EXPECT_EQ(h.changes, 0);

    // Committing an empty text stores an empty text.
    layer().enterStickyNoteEdit(*layer().decorationById("s"));
    ASSERT_TRUE(waitUntil([&] {
        return layer().stickyEditor() && layer().stickyEditor()->isAncestorOf(QApplication::focusWidget());
    }));
    field = layer().stickyEditor()->field();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // A click on the canvas away from the note takes the focus: the note is committed.
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, QPoint(700, 500));
    ASSERT_TRUE(waitUntil([&] { return h.changes == 1; })) << h.changes;
    EXPECT_EQ(storedRecord("s")["extras"]["text"], "");
    ASSERT_TRUE(waitUntil([&] { return !h.state().editingStickyNoteId.has_value() && !layer().stickyEditor(); }));
}

} // namespace
} // namespace zd::test

