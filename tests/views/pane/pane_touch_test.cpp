// Fingers and touchpads over the page of an open note: one finger on a touch screen places the
// caret where it taps and selects where it drags, as the mouse does; two fingers pinch the zoom
// around the point between them without touching the caret; a touchpad pinch that also pans
// keeps the point under the moving fingers.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;
using folivane::DocumentPosition;

const QStringList kLines{QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"),
                         QStringLiteral("one two three four five six seven"), QStringLiteral("red green blue cyan")};

class PaneTouch : public test::VaultNoteTest {
protected:
    PaneTouch() : VaultNoteTest(QStringLiteral("Touched")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }

    // The pane in a window, its note holding `lines` (then `extraLines` short ones).
    void open(const QStringList &lines = kLines, int extraLines = 0) {
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pane = new EditorPane(m_note.entry, paneInputs(), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(900, 640);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
        QStringList all = lines;
        for (int i = 0; i < extraLines; ++i)
            all << QStringLiteral("line %1 with a few words to read").arg(i);
        for (int i = 0; i < all.size(); ++i) {
            if (i > 0)
                QTest::keyClick(input(), Qt::Key_Return);
            QTest::keyClicks(input(), all[i]);
        }
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body()->shownText(), all.join(QLatin1Char('\n')));
    }

    QWidget *input() const { return m_pane->body()->inputWidget(); }
    folivane::FolivaneView *view() const { return m_pane->body()->editor()->editorView(); }
    std::optional<folivane::DocumentSelection> selection() const {
        return m_pane->body()->editor()->state().composer()->selection();
    }
    DocumentPosition positionIn(int block, int offset) const {
        int index = 0;
        for (const auto &node : m_pane->body()->editor()->state().tryGetDocumentOrNull()->nodes())
            if (folivane::nodeAs<folivane::TextNode>(node) && node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId &&
                index++ == block)
                return DocumentPosition(node->id(), folivane::TextNodePosition(offset));
        ADD_FAILURE() << "no text block " << block;
        return DocumentPosition();
    }
    // Where the caret of a position shows, in the viewport.
    QPoint shownAt(const DocumentPosition &position) const {
        view()->ensureLaidOut();
        const QRectF r = *view()->documentLayout().getRectForPosition(position);
        return view()->documentToViewport(QPointF(r.left(), r.center().y())).toPoint();
    }
    // The document point (unscaled, scroll included) shown under a global point.
    QPointF documentPointAt(QPointF global) const {
        const QPointF local = global - QPointF(view()->viewport()->mapToGlobal(QPoint(0, 0)));
        const double k = view()->contentScale();
        return QPointF(local.x() / k, local.y() / k + view()->scrollPosition().pixels());
    }
    void settle() {
        QApplication::processEvents();
        QTest::qWait(450); // the next tap is no double tap
    }
    void tap(QPoint at) {
        QTest::touchEvent(input(), m_screen).press(0, at);
        QTest::touchEvent(input(), m_screen).release(0, at);
        settle();
    }
    // Two fingers around `mid`, spread horizontally from `from` to `to` pixels apart; the first
    // finger wanders a little before the second one lands.
    void pinch(QPoint mid, int from, int to) {
        QTest::touchEvent(input(), m_screen).press(0, mid - QPoint(from / 2, 0));
        QTest::touchEvent(input(), m_screen).move(0, mid - QPoint(from / 2, 0) + QPoint(0, 2));
        QTest::touchEvent(input(), m_screen).stationary(0).press(1, mid + QPoint(from / 2, 0));
        for (int step = 1; step <= 4; ++step) {
            const int half = (from + (to - from) * step / 4) / 2;
            QTest::touchEvent(input(), m_screen).move(0, mid - QPoint(half, 0)).move(1, mid + QPoint(half, 0));
        }
        QTest::touchEvent(input(), m_screen).release(0, mid - QPoint(to / 2, 0)).release(1, mid + QPoint(to / 2, 0));
        settle();
    }

    QPointingDevice *m_screen = QTest::createTouchDevice();
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

// A tap puts the caret at the letter under the finger, at each zoom; the keys typed next land
// there.
TEST_F(PaneTouch, ATapPlacesTheCaretWhereTheFingerLands) {
    ASSERT_NO_FATAL_FAILURE(open());
    const struct {
        int block, offset;
        double zoom;
    } cases[] = {{0, 6, 1.0}, {1, 14, 1.0}, {2, 0, 1.0}, {0, 17, 1.5}, {2, 10, 0.75}, {1, 4, 1.0}};
    QStringList lines = kLines;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << ":" << c.offset << " at " << c.zoom);
        m_pane->setPageZoom(c.zoom);
        settle();
        const DocumentPosition wanted = positionIn(c.block, c.offset);
        tap(shownAt(wanted));
        ASSERT_TRUE(selection());
        EXPECT_TRUE(selection()->isCollapsed());
        EXPECT_EQ(selection()->extent(), wanted);
        QTest::keyClicks(input(), QStringLiteral("#"));
        lines[c.block].insert(c.offset, QLatin1Char('#'));
        EXPECT_EQ(m_pane->body()->shownText(), lines.join(QLatin1Char('\n')));
    }
}

// One finger dragged over the text selects from where it landed to where it is, as a mouse
// drag does; the zoom stays.
TEST_F(PaneTouch, AOneFingerDragSelectsLikeAMouseDrag) {
    ASSERT_NO_FATAL_FAILURE(open());
    const struct {
        int fromBlock, fromOffset, toBlock, toOffset;
    } cases[] = {{0, 6, 0, 31}, {0, 11, 2, 9}, {1, 18, 0, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromBlock << ":" << c.fromOffset << " to " << c.toBlock << ":" << c.toOffset);
        const DocumentPosition from = positionIn(c.fromBlock, c.fromOffset);
        const DocumentPosition to = positionIn(c.toBlock, c.toOffset);
        const QPoint a = shownAt(from), b = shownAt(to);
        QTest::touchEvent(input(), m_screen).press(0, a);
        for (int step = 1; step <= 8; ++step)
            QTest::touchEvent(input(), m_screen).move(0, a + (b - a) * step / 8);
        QTest::touchEvent(input(), m_screen).release(0, b);
        settle();
        ASSERT_TRUE(selection());
        EXPECT_EQ(selection()->base(), from);
        EXPECT_EQ(selection()->extent(), to);
        EXPECT_DOUBLE_EQ(m_pane->pageZoom(), 1.0);
    }
}

// Two quick taps at one place select the word there, as a double click does; the next double
// tap, on a word close by, selects that word (no third tap).
TEST_F(PaneTouch, ADoubleTapSelectsTheWordAsADoubleClickDoes) {
    ASSERT_NO_FATAL_FAILURE(open());
    const struct {
        int block, offset, wordStart, wordEnd;
    } cases[] = {{0, 13, 11, 16}, {1, 9, 8, 13}, {2, 16, 15, 19}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << ":" << c.offset);
        const QPoint at = shownAt(positionIn(c.block, c.offset)) + QPoint(3, 0);
        QTest::touchEvent(input(), m_screen).press(0, at);
        QTest::touchEvent(input(), m_screen).release(0, at);
        QTest::qWait(60);
        QTest::touchEvent(input(), m_screen).press(0, at + QPoint(2, 1));
        QTest::touchEvent(input(), m_screen).release(0, at + QPoint(2, 1));
        settle();
        ASSERT_TRUE(selection());
        EXPECT_TRUE(selection()->base() == positionIn(c.block, c.wordStart));
        EXPECT_TRUE(selection()->extent() == positionIn(c.block, c.wordEnd));
    }
}

// Two fingers zoom by their spread around the point between them and leave the caret where
// a tap put it; a tap after the pinch places the caret again.
TEST_F(PaneTouch, ATwoFingerPinchZoomsAndLeavesTheCaretAlone) {
    ASSERT_NO_FATAL_FAILURE(open(kLines, 40));
    view()->ensureLaidOut();
    m_pane->jumpScroll(*m_pane->scrollMaxExtent() / 3);
    settle();
    QWidget *area = m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea"));
    const struct {
        double startZoom;
        int fromSpread, toSpread;
        double zoom;
    } cases[] = {{1.0, 100, 160, 1.6}, {1.6, 200, 100, 0.8}, {1.2, 120, 120, 1.2}, {0.5, 100, 300, 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromSpread << " to " << c.toSpread);
        m_pane->setPageZoom(c.startZoom);
        settle();
        // The caret, tapped into a line shown near the top of the page area.
        const QPointF near = documentPointAt(area->mapToGlobal(QPoint(area->width() / 3, 60)));
        const auto shown = view()->documentLayout().getDocumentPositionNearestToOffset(near);
        ASSERT_TRUE(shown);
        tap(shownAt(*shown));
        ASSERT_TRUE(selection());
        const folivane::DocumentSelection before = *selection();
        ASSERT_TRUE(before.extent() == *shown);

        const QPoint mid = input()->mapFrom(area, QPoint(area->width() / 3, 300));
        const QPointF anchor = documentPointAt(input()->mapToGlobal(mid));
        pinch(mid, c.fromSpread, c.toSpread);
        EXPECT_NEAR(m_pane->pageZoom(), c.zoom, 1e-9);
        EXPECT_NEAR(documentPointAt(input()->mapToGlobal(mid)).y(), anchor.y(), 1.0 / c.zoom + 0.01);
        ASSERT_TRUE(selection());
        EXPECT_TRUE(*selection() == before);
    }
    m_pane->setPageZoom(1.0);
    m_pane->jumpScroll(0);
    settle();
    tap(shownAt(positionIn(0, 11)));
    ASSERT_TRUE(selection());
    EXPECT_TRUE(selection()->isCollapsed());
    EXPECT_TRUE(selection()->extent() == positionIn(0, 11));
}

// A touchpad pinch whose fingers also move: the focus is the pointer moved by the gesture's
// pan, so the point under the fingers is the one kept, whether they pan before or after the
// zoom changes.
TEST_F(PaneTouch, ATouchpadPinchFollowsThePanOfItsFingers) {
    ASSERT_NO_FATAL_FAILURE(open(kLines, 40));
    view()->ensureLaidOut();
    struct Step {
        bool pan;
        double value;
    };
    const struct {
        const char *label;
        std::vector<Step> steps;
        double zoom;
        bool anchoredAfterPan; // the zoom changed after the pan: the point under the moved fingers
    } cases[] = {
        {"pan, then zoom in", {{true, 40}, {true, 40}, {false, 0.3}}, 1.3, true},
        {"zoom in, then pan", {{false, 0.3}, {true, 50}, {true, 30}}, 1.3, false},
        {"zoom out while panning up", {{false, -0.2}, {true, -60}, {false, -0.1}}, 0.72, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        m_pane->jumpScroll(*m_pane->scrollMaxExtent() / 3);
        settle();
        QWidget *target = view()->viewport();
        const QPointF pointer = target->mapToGlobal(QPointF(target->width() / 3.0, 200));
        double pan = 0;
        for (const Step &s : c.steps)
            pan += s.pan ? s.value : 0;
        const QPointF fingers = pointer + QPointF(0, pan);
        // The document point the pinch keeps: under the pointer when the zoom first changed
        // before any pan, else under the moved fingers.
        const QPointF kept = documentPointAt(c.anchoredAfterPan ? fingers : pointer);
        const QPointF local = target->mapFromGlobal(pointer);
        const auto send = [&](Qt::NativeGestureType type, double value, QPointF delta) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local, pointer, value, delta);
            QApplication::sendEvent(target, &event);
            // Each event of the gesture comes in its own turn of the event loop.
            QApplication::processEvents();
        };
        send(Qt::BeginNativeGesture, 0, QPointF());
        for (const Step &s : c.steps) {
            if (s.pan)
                send(Qt::PanNativeGesture, 0, QPointF(0, s.value));
            else
                send(Qt::ZoomNativeGesture, s.value, QPointF());
        }
        send(Qt::EndNativeGesture, 0, QPointF());
        QApplication::processEvents();
        EXPECT_NEAR(m_pane->pageZoom(), c.zoom, 1e-9);
        EXPECT_NEAR(documentPointAt(fingers).y(), kept.y(), 1.0 / c.zoom + 0.01);
        m_pane->setPageZoom(1.0);
    }
}

} // namespace
} // namespace zd
