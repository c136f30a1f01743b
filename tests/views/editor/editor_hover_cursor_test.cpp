// The editor's cursor requests: holds take precedence in the order they were (re)taken, a hold of
// the cursor already in force notifies nobody, a hold during a frame notifies after it, regions
// set and clear the hover cursor with real enter and leave events (and after the frame when
// removed under the pointer), and a resize handle holds its cursor from a primary press to the
// release even when the pointer crosses text — in the real editor, which shows what is in force.
#include "views/editor/editor_hover_cursor.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

namespace zd {
namespace {

// The table is one continuous run against a single controller, so each row builds on the holds
// left by the rows above it. Inserting, removing or reordering a row means working out the
// expected shapes and totals again.
TEST(EditorHoverCursorController, HoldsWinInTheOrderTakenAndOnlyChangesNotify) {
    EditorHoverCursorController controller;
    int notified = 0;
    controller.addListener([&] { ++notified; });
    int first = 0, second = 0;
    struct Step {
        const char *what;
        // Holders are told apart by address; the ints behind these pointers just provide two
        // distinct addresses and are never read here.
        const void *owner;
        std::optional<Qt::CursorShape> cursor;
        Qt::CursorShape shows;
        int notifications; // total so far
    };
    // The fifth row repeats the top hold with the same shape, so the total stays at 4. In the
    // seventh row, first asks for the shape it already had, but by then second's split cursor is
    // on top; moving first back above it changes what shows, so the total goes from 5 to 6.
    // Releasing first then uncovers second's split cursor.
    const std::vector<Step> steps{
        {"first holds the open hand", &first, Qt::OpenHandCursor, Qt::OpenHandCursor, 1},
        {"second holds column resize", &second, Qt::SplitHCursor, Qt::SplitHCursor, 2},
        {"second releases", &second, std::nullopt, Qt::OpenHandCursor, 3},
        {"first holds the closed hand", &first, Qt::ClosedHandCursor, Qt::ClosedHandCursor, 4},
        {"first holds the cursor in force again", &first, Qt::ClosedHandCursor, Qt::ClosedHandCursor, 4},
        {"second holds below nothing new", &second, Qt::SplitHCursor, Qt::SplitHCursor, 5},
        {"first re-holds: moves last", &first, Qt::ClosedHandCursor, Qt::ClosedHandCursor, 6},
        {"both release", &first, std::nullopt, Qt::SplitHCursor, 7},
        {"last release", &second, std::nullopt, Qt::IBeamCursor, 8},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        controller.hold(s.owner, s.cursor);
        // The argument is the fallback for when there is neither a hold nor a hover cursor, which
        // is what the last row ends on.
        EXPECT_EQ(controller.inForce(Qt::IBeamCursor), s.shows);
        EXPECT_EQ(notified, s.notifications);
    }
    // Hover below holds, default below hover.
    controller.set(Qt::PointingHandCursor);
    EXPECT_EQ(controller.inForce(Qt::IBeamCursor), Qt::PointingHandCursor);
    controller.hold(&first, Qt::SizeHorCursor);
    EXPECT_EQ(controller.inForce(Qt::IBeamCursor), Qt::SizeHorCursor);
    // A hold is deliberately still in place at disposal. Without one, held() would be empty either
    // way and the ignored release below would prove nothing.
    controller.dispose();
    controller.hold(&first, std::nullopt);
    EXPECT_EQ(controller.held(), std::optional(Qt::SizeHorCursor)) << "after disposal holds are ignored";
}

TEST(EditorHoverCursorController, FrameAndDisposalWorkWaitsForTheFrameEnd) {
    EditorHoverCursorController controller;
    int notified = 0;
    controller.addListener([&] { ++notified; });
    int owner = 0;
    {
        // The frame lasts as long as this object lives, so the braces decide when it ends. The
        // wait has to come after them.
        EditorHoverCursorController::FramePhase frame(controller);
        controller.hold(&owner, Qt::SizeVerCursor);
        EXPECT_EQ(notified, 0) << "not during the frame";
    }
    ASSERT_TRUE(test::waitUntil([&] { return notified == 1; })) << "after the frame";

    // No frame is open here, yet the release is still put off. The check on the next line must
    // therefore run before anything spins the event loop.
    controller.releaseAfterDispose(&owner);
    EXPECT_TRUE(controller.held().has_value()) << "released only after the frame";
    ASSERT_TRUE(test::waitUntil([&] { return !controller.held().has_value(); }));

    controller.set(Qt::PointingHandCursor);
    controller.clearAfterDispose();
    EXPECT_TRUE(controller.value().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !controller.value().has_value(); }));

    // Scheduled work finds a disposed controller and does nothing.
    controller.hold(&owner, Qt::SizeAllCursor);
    {
        // This hold changes the cursor inside a frame, which leaves an announcement pending when
        // the braces close. The count is read and the controller disposed before the event loop
        // runs again, so that pending work meets a disposed controller.
        EditorHoverCursorController::FramePhase frame(controller);
        controller.hold(&owner, Qt::CrossCursor);
    }
    const int before = notified;
    controller.dispose();
    // An announcement that must not come cannot be polled for, so a fixed wait gives the pending
    // work time to run.
    QTest::qWait(30);
    EXPECT_EQ(notified, before);
}

TEST(EditorViewportScope, WidthsAndNotNumbersAlwaysDiffer) {
    EXPECT_FALSE(EditorViewportScope::updateShouldNotify(640, 640));
    EXPECT_TRUE(EditorViewportScope::updateShouldNotify(640, 641));
    // NaN compares unequal even to itself, so two NaN widths count as a change.
    EXPECT_TRUE(EditorViewportScope::updateShouldNotify(std::nan(""), std::nan("")));
    QWidget host;
    QWidget child(&host);
    EXPECT_EQ(EditorViewportScope::maybeOf(&child), std::nullopt);
    EditorViewportScope::install(&host, 512);
    // The width was installed on the parent and is read through the child, so the lookup has to
    // reach ancestors. Before the install the same call gave nothing.
    EXPECT_EQ(EditorViewportScope::maybeOf(&child), std::optional(512.0));
}

TEST(EdgeResizeHandleLook, DefaultFillAgainstTheBorderAndActivePillGrows) {
    struct Case {
        QColor color;
        std::optional<QColor> fill;
        bool active;
        QRgb expectedFill; // without alpha
        double alpha;
        double pill;
    };
    // With no fill given, the pill contrasts with the colour: dark on white, white on black. The
    // last case shows that a given fill wins over that default. Being active adds 2 to the
    // thickness of 4 and raises the fill's alpha from 0.5 to 0.66.
    const std::vector<Case> cases{
        {Qt::white, std::nullopt, false, qRgb(0x1B, 0x1B, 0x1B), 0.5, 4},
        {Qt::white, std::nullopt, true, qRgb(0x1B, 0x1B, 0x1B), 0.66, 6},
        {Qt::black, std::nullopt, false, qRgb(0xFF, 0xFF, 0xFF), 0.5, 4},
        {Qt::black, QColor(Qt::red), true, qRgb(0xFF, 0, 0), 0.66, 6},
    };
    for (const Case &c : cases) {
        EdgeResizeHandle handle({{}, c.color, c.fill, c.active, EdgeResizeHandle::Axis::vertical, 16, 4});
        // rgb() reports an opaque colour whatever the alpha, so the colour is compared here and
        // the alpha separately, with a tolerance for rounding.
        EXPECT_EQ(handle.pillFill().rgb(), c.expectedFill);
        EXPECT_NEAR(handle.pillFill().alphaF(), c.alpha, 0.01);
        EXPECT_NEAR(handle.pillBorder().alphaF(), c.active ? 1.0 : 0.9, 0.01);
        EXPECT_EQ(handle.pillThickness(), c.pill);
        // The 16 passed in is the size across the handle and 48 is its length. The active state
        // thickens the pill but leaves the widget's size alone; for the horizontal axis below, the
        // two dimensions swap.
        EXPECT_EQ(handle.size(), QSize(16, 48));
    }
    EdgeResizeHandle handle({{}, Qt::white, std::nullopt, false, EdgeResizeHandle::Axis::horizontal, 14, 4});
    EXPECT_EQ(handle.size(), QSize(48, 14));
    EXPECT_EQ(handle.resizeCursor(), Qt::SizeVerCursor);
    handle.setActive(true);
    // A handle built active has its full thickness at once, as the table shows, but after
    // setActive the new thickness is polled for.
    ASSERT_TRUE(test::waitUntil([&] { return handle.pillThickness() == 6; })) << "it grows from 4 to 6";
}

// Sharp black and white stripes, two pixels wide.
class HoverStripes final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 2)
            painter.fillRect(x, 0, 1, height(), (x / 2) % 2 ? Qt::black : Qt::white);
    }
};

TEST(EdgeResizeHandleLook, PillShowsWhatLiesBehindItBlurred) {
    HoverStripes window;
    window.resize(200, 120);
    auto *handle = new EdgeResizeHandle({{}, Qt::black, QColor(Qt::white), false, EdgeResizeHandle::Axis::vertical, 22, 8},
                                        &window);
    handle->move(80, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The backdrop is taken explicitly once the window is exposed, so it is there before the grab
    // below draws the pill.
    handle->refreshBackdrop();
    ASSERT_FALSE(handle->backdrop().isNull());
    const QImage shot = window.grab(QRect(handle->pos(), handle->size())).toImage().convertToFormat(QImage::Format_RGB32);
    // pillRect() is in widget coordinates while the grabbed image is in device pixels, so the
    // centre is scaled by the image's pixel ratio before pixels are read.
    const QPointF centre = handle->pillRect().center() * shot.devicePixelRatio();
    const int y = int(centre.y());
    int widest = 0;
    // Four neighbouring pairs are compared, from two pixels left of the centre to two pixels right
    // of it. That keeps within a pill 8 thick, so its edges do not count as contrast.
    for (int x = int(centre.x()) - 2; x < int(centre.x()) + 2; ++x)
        widest = std::max(widest, std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))));
    EXPECT_LT(widest, 24) << "behind the pill the stripes are blurred together";
    const QImage beside = window.grab(QRect(10, 10, 10, 10)).toImage().convertToFormat(QImage::Format_RGB32);
    // The grab starts at x = 10, so its pixels 0 and 2 are window columns 10 and 12 at a pixel
    // ratio of 1. 10 / 2 = 5 is odd and black, 12 / 2 = 6 is even and white, a difference of 255.
    EXPECT_GT(std::abs(qGray(beside.pixel(0, 5)) - qGray(beside.pixel(2, 5))), 200) << "beside it they stay sharp";
}

class EditorHoverCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("some text to cross\n\nmore text");
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(700, 500);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        // The helpers below dereference editorView() without a check, so no test may start before
        // it exists.
        ASSERT_TRUE(test::waitUntil([&] { return editor->editorView() != nullptr; }));
    }

    QWidget *viewport() const { return editor->editorView()->viewport(); }
    Qt::CursorShape shown() const { return viewport()->cursor().shape(); }
    void moveTo(QWidget *over, QPoint at) { QTest::mouseMove(over, at); }

    std::unique_ptr<RichDocEditor> editor;
};

TEST_F(EditorHoverCursorTest, EditorShowsHeldOverHoverOverItsOwn) {
    moveTo(viewport(), QPoint(120, 40));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == Qt::IBeamCursor; })) << "the editor's own cursor over text";
    int owner = 0;
    editor->hoverCursor().set(Qt::PointingHandCursor);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == Qt::PointingHandCursor; }));
    editor->hoverCursor().hold(&owner, Qt::SplitHCursor);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == Qt::SplitHCursor; }));
    editor->hoverCursor().hold(&owner, std::nullopt);
    editor->hoverCursor().set(std::nullopt);
    // The pointer goes one pixel further than the first move, so its position really changes and
    // the editor can choose its own cursor again.
    moveTo(viewport(), QPoint(121, 41));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == Qt::IBeamCursor; }));
}

// A view inside the document that takes a hold while it paints.
class HoldingWhilePainting final : public QWidget {
public:
    HoldingWhilePainting(EditorHoverCursorController &controller, int &notified, QWidget *parent)
        : QWidget(parent), m_controller(controller), m_notified(notified) {}
    // -1 means not painted yet. The first paint stores the count seen right after the hold, and
    // the guard in paintEvent keeps later paints from taking the hold again or overwriting that
    // value.
    int notifiedDuringPaint = -1;

protected:
    void paintEvent(QPaintEvent *) override {
        if (notifiedDuringPaint >= 0)
            return;
        m_controller.hold(this, Qt::SizeAllCursor);
        notifiedDuringPaint = m_notified;
    }

private:
    EditorHoverCursorController &m_controller;
    // A reference to the test's own counter, so the paint reads the count as it stands at that
    // moment.
    int &m_notified;
};

TEST_F(EditorHoverCursorTest, HoldTakenWhileTheDocumentPaintsIsAnnouncedAfterTheFrame) {
    int notified = 0;
    editor->hoverCursor().addListener([&] { ++notified; });
    auto *view = new HoldingWhilePainting(editor->hoverCursor(), notified, viewport());
    view->setGeometry(10, 10, 40, 40);
    view->show();
    // repaint() paints before it returns, children included, so the recorded count can be read on
    // the next line.
    viewport()->repaint();
    ASSERT_EQ(view->notifiedDuringPaint, 0) << "nobody heard of it during the frame";
    ASSERT_TRUE(test::waitUntil([&] { return notified == 1; })) << "announced after it";
    EXPECT_EQ(editor->hoverCursor().held(), std::optional(Qt::SizeAllCursor));
    // The release must name the same owner pointer that paintEvent passed as this.
    editor->hoverCursor().hold(view, std::nullopt);
    EXPECT_EQ(notified, 2) << "outside a frame at once";
}

TEST_F(EditorHoverCursorTest, RegionSetsAndClearsTheHoverCursorWithRealEnterAndLeave) {
    auto *view = new QWidget(viewport());
    view->setGeometry(300, 200, 80, 40);
    view->show();
    auto region = std::make_unique<EditorHoverCursorRegion>(view, Qt::PointingHandCursor);
    // The second point is the first one shifted by the view's position in the viewport: 300 + 5
    // and 200 + 5.
    QEnterEvent enter(QPointF(5, 5), QPointF(305, 205), view->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(view, &enter);
    EXPECT_EQ(editor->hoverCursor().value(), std::optional(Qt::PointingHandCursor));
    region->setCursorShape(Qt::WhatsThisCursor);
    EXPECT_EQ(editor->hoverCursor().value(), std::optional(Qt::WhatsThisCursor)) << "a new cursor while inside";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(editor->hoverCursor().value(), std::nullopt);

    // Removed while the pointer is over it: cleared after the frame, not left stale.
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(editor->hoverCursor().value().has_value());
    // The region goes without any leave event having been sent, so its removal has to clear the
    // cursor itself. The value is still there on the next line because the clearing is deferred.
    region.reset();
    EXPECT_TRUE(editor->hoverCursor().value().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !editor->hoverCursor().value().has_value(); }));
}

TEST_F(EditorHoverCursorTest, ResizeHandleHoldsItsCursorFromThePressToTheRelease) {
    struct Case {
        const char *name;
        Qt::MouseButton button;
        bool holds;
    };
    for (const Case &c : {Case{"primary", Qt::LeftButton, true}, Case{"secondary", Qt::RightButton, false}}) {
        SCOPED_TRACE(c.name);
        int downs = 0;
        auto *handle = new EdgeResizeHandle({[&](QMouseEvent &) { ++downs; }, Qt::black, std::nullopt, false,
                                             EdgeResizeHandle::Axis::vertical, 16, 4},
                                            viewport());
        handle->move(600, 100);
        handle->show();
        // (8, 24) is the middle of the 16 x 48 handle.
        QTest::mousePress(handle, c.button, Qt::NoModifier, QPoint(8, 24));
        EXPECT_EQ(downs, 1) << "the caller hears of every press";
        EXPECT_EQ(editor->hoverCursor().held().has_value(), c.holds);
        if (c.holds) {
            // The drag leaves the handle and crosses text: the resize cursor stays.
            QMouseEvent move(QEvent::MouseMove, QPointF(100, 40), viewport()->mapToGlobal(QPointF(100, 40)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport(), &move);
            ASSERT_TRUE(test::waitUntil([&] { return shown() == Qt::SizeHorCursor; }));
        }
        // The release goes to the viewport and not to the handle, so the hold has to end even
        // though the handle's own release event never comes.
        QTest::mouseRelease(viewport(), c.button, Qt::NoModifier, QPoint(100, 40));
        EXPECT_FALSE(editor->hoverCursor().held().has_value()) << "released with the button";
        // The next round puts its handle at the same place, so this one is removed first.
        delete handle;
    }
}

} // namespace
} // namespace zd
