/*
 * Opens movable and fixed dialogs over a real window and checks where they appear, how far they
 * can be dragged, what closes them and which value they return. The fixture opens a dialog and
 * keeps its body, frame and result. A movable dialog is measured and placed after it opens, so a
 * test waits for that before it reads geometry or sends mouse input. Positions are compared in
 * window coordinates.
 */
#include "ui/common/movable_dialog.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// A plain dialog body of a fixed size with a button that closes it with "ok".
class Body : public QWidget {
public:
    explicit Body(QWidget *parent, QSize size = QSize(300, 200)) : QWidget(parent), m_size(size) {
        setObjectName(QStringLiteral("dialogBody"));
        setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(this);
        label = new QLabel(QStringLiteral("Body"), this);
        ok = new QPushButton(QStringLiteral("OK"), this);
        layout->addWidget(label);
        layout->addWidget(ok);
        // Closing goes through the body widget, from which the route is found, so the body needs
        // no pointer to its dialog.
        QObject::connect(ok, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, QStringLiteral("ok")); });
    }
    // The dialog takes its size from this hint. A 300 x 200 body in the 1000 x 800 window is
    // centred at ((1000 - 300) / 2, (800 - 200) / 2) = (350, 300), the starting point of the
    // checks below.
    QSize sizeHint() const override { return m_size; }
    QLabel *label;
    QPushButton *ok;

private:
    QSize m_size;
};

// `done` tells a dialog that closed without a value from one that is still open; `value` is empty
// in both cases.
struct DialogResult {
    bool done = false;
    std::optional<QVariant> value;
};

class MovableDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 800);
        window.show();
        window.activateWindow();
        // There is a focus widget only while a window is active, and the Escape checks send their
        // keys to it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Clears the previous result first, so a test that opens several dialogs never reads the
    // outcome of an earlier one.
    DialogRoute *openMovable(MovableDialogOptions options = {}, QSize size = QSize(300, 200)) {
        result = {};
        // The builder captures locals by reference and therefore has to run before this function
        // returns. The close callback runs later, so it captures only the fixture.
        DialogRoute *route = openMovableDialog(
            &window, [&](QWidget *parent) { return body = new Body(parent, size); }, options,
            [this](std::optional<QVariant> v) {
                result.done = true;
                result.value = std::move(v);
            });
        frame = qobject_cast<MovableDialogFrame *>(route->body());
        return route;
    }
    // Waits for both conditions: content that is visible but not yet measured would still give a
    // geometry that can change.
    void waitPlaced() { ASSERT_TRUE(zd::test::waitUntil([&] { return bool(frame->contentVisible() && frame->placement().measured()); })); }
    QRect bodyRect() const { return QRect(body->mapTo(&window, QPoint(0, 0)), body->size()); }

    // A mouse drag on the body's label by `delta`, in steps.
    // Positions are kept in window coordinates: the label moves with the dialog.
    void drag(QPoint delta) {
        QLabel *label = body->label;
        const QPoint start = label->mapTo(&window, label->rect().center());
        QTest::mousePress(label, Qt::LeftButton, {}, label->mapFrom(&window, start));
        const int steps = 4;
        // Multiplies before dividing, so the last step lands exactly on `delta` even when it is
        // not a multiple of 4.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(label, label->mapFrom(&window, start + delta * i / steps));
        QTest::mouseRelease(label, Qt::LeftButton, {}, label->mapFrom(&window, start + delta));
    }

    QWidget window;
    Body *body = nullptr;
    MovableDialogFrame *frame = nullptr;
    DialogResult result;
};

} // namespace

TEST_F(MovableDialogTest, OpensCentredAndClosesWithTheValueOfItsContent) {
    // The task starts running at once: the body already exists on the next line, before anything
    // waits for the result.
    auto task = showMovableDialog(&window, [&](QWidget *parent) { return body = new Body(parent); });
    // This test bypasses openMovable(), so it has to set the frame that waitPlaced() reads.
    frame = MovableDialogFrame::of(body);
    ASSERT_TRUE(frame);
    waitPlaced();
    EXPECT_EQ(bodyRect(), QRect(350, 300, 300, 200));
    QTest::mouseClick(body->ok, Qt::LeftButton);
    const auto value = test::wait(std::move(task));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->toString(), QStringLiteral("ok"));
}

TEST_F(MovableDialogTest, AvoidRectPlacesItBesideAndHiddenUntilPlaced) {
    MovableDialogOptions o;
    // Covers x 300 to 700 and y 250 to 550, so a centred dialog would overlap it. Placed below,
    // the dialog starts at 550 plus a gap of 12, which is 562, and ends at 762, inside the 800 px
    // window. Its x stays at the centred 350.
    o.avoidRect = QRectF(300, 250, 400, 300);
    openMovable(o);
    EXPECT_FALSE(frame->contentVisible()) << "never flashes at the centre";
    waitPlaced();
    const QRect r = bodyRect();
    EXPECT_FALSE(r.intersects(o.avoidRect->toRect()));
    // Neither side has room for 300 px; below and above leave 30 px each: below comes first.
    EXPECT_EQ(r.topLeft(), QPoint(350, 562));

    // Closes the first dialog without a value, so that the next one opens alone.
    DialogRoute::pop(body);
    MovableDialogOptions far;
    far.avoidRect = QRectF(0, 0, 40, 40);
    openMovable(far);
    waitPlaced();
    EXPECT_EQ(bodyRect(), QRect(350, 300, 300, 200)) << "an area the dialog does not cover leaves it centred";
}

TEST_F(MovableDialogTest, MouseDragNeedsMoreThan18PixelsAndStaysWithinTheWindow) {
    openMovable();
    waitPlaced();
    drag(QPoint(18, 0));
    EXPECT_EQ(bodyRect().topLeft(), QPoint(350, 300)) << "18 px is a click, not a drag";
    drag(QPoint(19, 0));
    // Once the threshold is passed the whole distance counts: 350 + 19 = 369, not just the one
    // pixel beyond 18.
    EXPECT_EQ(bodyRect().topLeft(), QPoint(369, 300));
    drag(QPoint(2000, 0));
    // The drags add up, each starting where the last one ended. This one asks for 2369 and is held
    // at 840.
    EXPECT_EQ(bodyRect().left(), 1000 - 160) << "a 160 px grip stays inside";
    drag(QPoint(0, -2000));
    EXPECT_EQ(bodyRect().top(), 0) << "the top never leaves the window";
    drag(QPoint(0, 2000));
    // At the bottom a strip of 44 px stays visible, so the top stops at 756.
    EXPECT_EQ(bodyRect().top(), 800 - 44);
    // Any widget inside the dialog will do, since the frame is looked up from it.
    MovableDialogFrame::recenter(body->label);
    EXPECT_EQ(bodyRect().topLeft(), QPoint(350, 300));
    EXPECT_FALSE(result.done) << "presses on the dialog's own text never reach the barrier";
}

TEST_F(MovableDialogTest, NarrowWindowsDoNotDrag) {
    window.resize(590, 800);
    QTest::qWait(5);
    openMovable();
    waitPlaced();
    const QPoint before = bodyRect().topLeft();
    // Far more than the 18 px threshold in a wide window, so only the window's width can keep the
    // dialog in place.
    drag(QPoint(60, 40));
    EXPECT_EQ(bodyRect().topLeft(), before);
}

TEST_F(MovableDialogTest, ResizePullsThePanelWhollyInside) {
    openMovable();
    waitPlaced();
    // Asks for x 850 but is held at 840, so the right edge lies at 1140. A drag may leave part of
    // the panel outside; a resize may not.
    drag(QPoint(500, 0)); // partly beyond the right edge
    ASSERT_FALSE(result.done) << "dragging never closes the dialog";
    ASSERT_GT(bodyRect().right() + 1, 1000);
    window.resize(900, 800);
    // QRect::right() is left + width - 1, hence the + 1. The 300 px panel ends up at x 600 in the
    // 900 px window.
    ASSERT_TRUE(zd::test::waitUntil([&] { return (bodyRect().right() + 1) == (900); })) << "bodyRect().right() + 1";
}

TEST_F(MovableDialogTest, KeyboardKeepsThePanelAboveItAndItsGoingRestoresThePlace) {
    openMovable();
    waitPlaced();
    drag(QPoint(0, 250));
    const QPoint chosen = bodyRect().topLeft();
    ASSERT_EQ(chosen, QPoint(350, 550));
    // An inset of 300 leaves 500 px of height. The panel, which reached down to 750, has to move
    // up until its bottom is at 500.
    frame->setKeyboardInsetForTesting(300);
    ASSERT_TRUE(zd::test::waitUntil([&] { return (bodyRect().bottom() + 1) == (500); })) << "bodyRect().bottom() + 1";
    // The move for the keyboard is temporary and must not replace the place the user dragged the
    // dialog to.
    frame->setKeyboardInsetForTesting(0);
    ASSERT_TRUE(zd::test::waitUntil([&] { return (bodyRect().topLeft()) == (chosen); })) << "bodyRect().topLeft()";
}

TEST_F(MovableDialogTest, BarrierAndEscapeFollowTheOptions) {
    struct Case {
        const char *name;
        int windowWidth;
        MovableDialogOptions options;
        bool barrierCloses;
        bool escapeCloses;
    };
    MovableDialogOptions plain;
    MovableDialogOptions sticky;
    sticky.barrierDismissible = false;
    MovableDialogOptions stickyNoEscape = sticky;
    stickyNoEscape.escapeCloses = false;
    MovableDialogOptions workbench;
    workbench.workbench = true;
    MovableDialogOptions workbenchNoEscape = workbench;
    workbenchNoEscape.workbenchEscape = false;
    // Wide workbench dialogs ignore clicks on the barrier, and workbenchEscape decides about
    // Escape. At 500 px the same options behave like a plain dialog, so Escape closes it although
    // workbenchEscape is false.
    const Case cases[] = {
        {"plain", 1000, plain, true, true},
        {"barrier not dismissible, Escape through the frame", 1000, sticky, false, true},
        {"neither", 1000, stickyNoEscape, false, false},
        {"workbench on a wide window", 1000, workbench, false, true},
        {"workbench without Escape", 1000, workbenchNoEscape, false, false},
        {"workbench on a narrow window is a plain dialog", 500, workbenchNoEscape, true, true},
    };
    for (const Case &c : cases) {
        window.resize(c.windowWidth, 800);
        QTest::qWait(5);
        DialogRoute *route = openMovable(c.options);
        waitPlaced();
        // The route covers the window, and the point (5, 5) is well outside the centred dialog, so
        // the click lands on the barrier.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(result.done, c.barrierCloses) << c.name << ": barrier";
        if (!result.done) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : route, Qt::Key_Escape);
            EXPECT_EQ(result.done, c.escapeCloses) << c.name << ": Escape";
        } else {
            // The click already closed the dialog, so Escape needs a fresh one with the same
            // options.
            DialogRoute *again = openMovable(c.options);
            waitPlaced();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : again, Qt::Key_Escape);
            EXPECT_EQ(result.done, c.escapeCloses) << c.name << ": Escape";
            route = again;
        }
        // Where neither way closes the dialog, it is closed by hand, so that the next case does
        // not open on top of it.
        if (!result.done)
            route->close(std::nullopt);
        // However the dialog was dismissed, it must not report a value; only its content can
        // supply one.
        EXPECT_FALSE(result.value.has_value()) << c.name;
        QTest::qWait(1);
    }
}

TEST_F(MovableDialogTest, FixedDialogIsCentredAndDoesNotMove) {
    DialogResult fixed;
    DialogRoute *route = openFixedDialog(
        &window, [&](QWidget *parent) { return body = new Body(parent, QSize(200, 100)); }, {},
        [&](std::optional<QVariant> v) {
            fixed.done = true;
            fixed.value = v;
        });
    // A fixed dialog has no movable frame, so waitPlaced() does not apply and its geometry is read
    // right after opening.
    EXPECT_FALSE(MovableDialogFrame::of(body));
    EXPECT_EQ(bodyRect(), QRect(400, 350, 200, 100));
    drag(QPoint(100, 0));
    EXPECT_EQ(bodyRect(), QRect(400, 350, 200, 100));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : route, Qt::Key_Escape);
    EXPECT_TRUE(fixed.done);
    EXPECT_FALSE(fixed.value.has_value());
}

// Uses its own window on the heap instead of the fixture's, because the window has to be destroyed
// in the middle of the test.
TEST(MovableDialogLifetime, AWindowClosedWithItsDialogOpenCompletesTheDialogEmpty) {
    auto *window = new QWidget;
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto movable = showMovableDialog(window, [](QWidget *parent) { return new Body(parent); });
    auto fixed = showFixedDialog(window, [](QWidget *parent) { return new Body(parent); });
    // Takes both open dialogs with it. Each task must still finish, with an empty value, or code
    // awaiting a dialog would never resume.
    delete window;
    EXPECT_FALSE(test::wait(std::move(movable)).has_value());
    EXPECT_FALSE(test::wait(std::move(fixed)).has_value());
}
