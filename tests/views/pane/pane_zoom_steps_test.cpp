// The page zoom's steps: the wheel with Control (or Meta) over the body or beside it steps the
// zoom by exactly 0.1 per notch within 25..400%, a pinch's zoom follows its scale to the
// hundredth, and the zoom commands step, clamp and reset; every change is the note's.
#include "views/pane/page_zoom.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "pane_window_test.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

TEST(PageZoomArithmetic, WheelStepsPinchZoomsAndModifiers) {
    const struct {
        double angle;
        double step;
    } wheels[] = {{120, 0.1}, {15, 0.1}, {-120, -0.1}, {0, -0.1}};
    for (const auto &w : wheels) {
        SCOPED_TRACE(w.angle);
        EXPECT_DOUBLE_EQ(pageZoomWheelStep(w.angle), w.step);
    }
    const struct {
        double start;
        double scale;
        double zoom;
    } pinches[] = {
        {1.0, 1.004, 1.0},  // below the threshold: the starting zoom
        {1.0, 0.996, 1.0},
        {1.0, 1.237, 1.24}, // to the hundredth
        {1.0, 1.125, 1.13}, // a half goes away from zero
        {3.9, 2.0, 4.0},    // clamped
        {0.3, 0.5, 0.25},
        {1.5, 0.5, 0.75},
    };
    for (const auto &p : pinches) {
        SCOPED_TRACE(testing::Message() << p.start << " x " << p.scale);
        EXPECT_NEAR(pinchPageZoom(p.start, p.scale), p.zoom, 1e-12);
    }
    EXPECT_TRUE(isPageZoomWheel(Qt::ControlModifier));
    EXPECT_TRUE(isPageZoomWheel(Qt::MetaModifier));
    EXPECT_TRUE(isPageZoomWheel(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(isPageZoomWheel(Qt::ShiftModifier));
    EXPECT_FALSE(isPageZoomWheel(Qt::NoModifier));
}

class PaneZoomSteps : public test::PaneWindowTest {
protected:
    PaneZoomSteps() : PaneWindowTest(QStringLiteral("Zoomed")) {}
    folivane::FolivaneView *view() const { return m_pane->body()->editor()->editorView(); }
    // One notch of the wheel (120 away from the user, -120 toward) over the middle of the body.
    void wheelOverBody(int angle, Qt::KeyboardModifiers modifiers) {
        QWidget *viewport = view()->viewport();
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(viewport, &e);
        QApplication::processEvents();
    }
};

// One notch is one step wherever the wheel turns over the page; the range holds.
TEST_F(PaneZoomSteps, EachNotchOverTheBodyIsOneStepWithinTheRange) {
    int changes = 0;
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    QObject::connect(m_pane, &EditorPane::pageZoomChanged, m_pane, [&] { ++changes; });
    const struct {
        double from;
        int angle;
        Qt::KeyboardModifiers modifiers;
        double to;
        int changes;
    } cases[] = {
        {1.0, 120, Qt::ControlModifier, 1.1, 1},
        {1.0, -120, Qt::ControlModifier, 0.9, 1},
        {1.0, 120, Qt::MetaModifier, 1.1, 1},
        {3.95, 120, Qt::ControlModifier, 4.0, 1},
        {4.0, 120, Qt::ControlModifier, 4.0, 0},
        {0.3, -120, Qt::ControlModifier, 0.25, 1},
        {0.25, -120, Qt::ControlModifier, 0.25, 0},
        // Without the modifier the wheel scrolls and never zooms.
        {1.0, 120, Qt::NoModifier, 1.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " angle " << c.angle << " modifiers " << int(c.modifiers));
        m_pane->setPageZoom(c.from);
        ASSERT_NEAR(m_pane->pageZoom(), c.from, 1e-9);
        changes = 0;
        wheelOverBody(c.angle, c.modifiers);
        EXPECT_NEAR(m_pane->pageZoom(), c.to, 1e-9);
        EXPECT_EQ(changes, c.changes);
        EXPECT_NEAR(view()->contentScale(), m_pane->pageZoom(), 1e-9) << "the body is not drawn at the zoom";
    }
}

// The zoom commands step by 0.1 with no snapping, clamp and reset; the note's metadata takes
// each zoom, and the note is not marked changed: zooming is no edit of the note.
TEST_F(PaneZoomSteps, ZoomCommandsStepClampAndResetAndLeaveTheNoteUnchanged) {
    int changed = 0;
    EditorPaneInputs inputs;
    inputs.onChanged = [&] { ++changed; };
    ASSERT_TRUE(openPane(std::move(inputs)));
    m_note.entry->setDirty(false);
    m_pane->pageZoomIn();
    EXPECT_NEAR(m_pane->pageZoom(), 1.1, 1e-9);
    EXPECT_NEAR(m_note.entry->meta().pageZoom, 1.1, 1e-9);
    EXPECT_FALSE(m_note.entry->dirty());
    EXPECT_EQ(changed, 0);
    m_pane->pageZoomOut();
    m_pane->pageZoomOut();
    EXPECT_NEAR(m_pane->pageZoom(), 0.9, 1e-9);
    m_pane->setPageZoom(0.3);
    m_pane->pageZoomOut();
    EXPECT_NEAR(m_pane->pageZoom(), 0.25, 1e-9);
    m_pane->setPageZoom(4.0);
    m_pane->pageZoomIn();
    EXPECT_NEAR(m_pane->pageZoom(), 4.0, 1e-9);
    m_pane->pageZoomReset();
    EXPECT_DOUBLE_EQ(m_pane->pageZoom(), 1.0);
    EXPECT_DOUBLE_EQ(m_note.entry->meta().pageZoom, 1.0);
    // A change below a thousandth changes nothing.
    m_note.entry->setDirty(false);
    m_pane->setPageZoom(1.0005);
    EXPECT_DOUBLE_EQ(m_pane->pageZoom(), 1.0);
    EXPECT_FALSE(m_note.entry->dirty());
}

} // namespace
} // namespace zd
