// Dragging one block by the gutter strip across a long note: the press, 60 pointer moves
// (each followed by the frame's layout and paint) and the drop that moves the block and
// writes the note's draft. Printed:
// - the mean frame time of a drag move against a plain hover move of the pointer over the
//   same note (goal <= 3, and under 16 ms a move);
// - the drag move's frame time in a note of 10,000 paragraphs against 1,000 (goal <= 2: the
//   hit tests read laid-out rectangles only);
// - the whole drag with its stored commit, 10,000 against 1,000 paragraphs (goal <= 12).
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/editor_gutter_drag.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/block_drag_controller.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kMoves = 60;

double seconds(const std::chrono::steady_clock::time_point &since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class Note {
public:
    explicit Note(int paragraphs) {
        QStringList lines;
        for (int i = 0; i < paragraphs; ++i)
            lines << QStringLiteral("Paragraph %1 with a few words of text to lay out").arg(i);
        zd::RichDocEditorParams params;
        params.markdown = lines.join(QStringLiteral("\n\n"));
        params.onDraftChanged = [this](const zd::DraftPayload &) { ++m_drafts; };
        m_editor = std::make_unique<zd::RichDocEditor>(std::move(params));
        m_editor->resize(1200, 800);
        m_editor->show();
        QElapsedTimer wait;
        wait.start();
        while (!ready() && wait.elapsed() < 60000) {
            QApplication::processEvents();
            if (m_editor->editorView())
                view().ensureLaidOut();
        }
    }
    bool ready() const {
        return !m_editor->loading() && m_editor->editorView() && m_editor->gutterDrag() && m_editor->gutterDrag()->strip() &&
               m_editor->gutterDrag()->strip()->isVisible() && m_editor->blockDragLayout().globalRectOf(bodyId(12));
    }
    // Seconds of 60 hover moves over the text, each with its frame.
    double hoverMoves() {
        const QPoint from = textPointAt(4);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kMoves; ++i)
            frameAfter(QEvent::MouseMove, view().viewport(), from + QPoint(0, 3 * i), Qt::NoButton);
        return seconds(start) / kMoves;
    }
    struct Drag {
        double perMove = 0;
        double whole = 0;
    };
    // Grabs the fifth block, moves it below the tenth and drops it; the next drag takes the
    // block now fifth the same way, so every drag moves something.
    Drag drag() {
        auto *strip = m_editor->gutterDrag()->strip();
        const QPoint from = stripPointAt(4), to = stripPointAt(10) + QPoint(0, 4);
        const auto start = std::chrono::steady_clock::now();
        frameAfter(QEvent::MouseMove, strip, from, Qt::NoButton);
        frameAfter(QEvent::MouseButtonPress, strip, from, Qt::LeftButton);
        const auto movesStart = std::chrono::steady_clock::now();
        for (int i = 1; i <= kMoves; ++i)
            frameAfter(QEvent::MouseMove, strip, from + (to - from) * i / kMoves, Qt::LeftButton);
        const double perMove = seconds(movesStart) / kMoves;
        const int drafts = m_drafts;
        frameAfter(QEvent::MouseButtonRelease, strip, to, Qt::NoButton);
        QElapsedTimer wait;
        wait.start();
        while (m_drafts == drafts && wait.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return {perMove, seconds(start)};
    }
    QString bodyId(int index) const {
        const QStringList ids = m_editor->blockDragLayout().bodyNodeIds();
        return index < ids.size() ? ids.at(index) : QString();
    }
    bool moved() const { return m_drafts > 0; }

private:
    folivane::FolivaneView &view() const { return *m_editor->editorView(); }
    QPoint stripPointAt(int index) {
        auto *strip = m_editor->gutterDrag()->strip();
        const QRectF r = m_editor->blockDragLayout().globalRectOf(bodyId(index)).value_or(QRectF());
        return QPoint(strip->width() / 2, strip->mapFromGlobal(r.center()).y());
    }
    QPoint textPointAt(int index) {
        const QRectF r = m_editor->blockDragLayout().globalRectOf(bodyId(index)).value_or(QRectF());
        return view().viewport()->mapFromGlobal(r.center()).toPoint();
    }
    // One pointer event and the frame it causes: layout and paint of the viewport.
    void frameAfter(QEvent::Type type, QWidget *target, QPoint at, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        view().ensureLaidOut();
        view().viewport()->repaint();
    }
    std::unique_ptr<zd::RichDocEditor> m_editor;
    int m_drafts = 0;
};

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "editor*=false");
    QApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv);
    Note large(10000), small(1000);
    if (!large.ready() || !small.ready()) {
        std::fprintf(stderr, "a note did not open\n");
        return 1;
    }
    // The drag is real: the fifth block changes.
    const QString before = small.bodyId(4);
    small.drag();
    if (small.bodyId(4) == before || !small.moved()) {
        std::fprintf(stderr, "the drag moved nothing\n");
        return 1;
    }
    large.drag();

    zd::bench::InterleavedRatio againstHover("drag move, 10,000 paragraphs (per move)",
                                             "hover move over the same note (per move)");
    againstHover.run([&] { return large.drag().perMove; }, [&] { return large.hoverMoves(); }, 1, rounds);
    againstHover.print(3);
    zd::bench::InterleavedRatio perMove("drag move, 10,000 paragraphs (per move)", "drag move, 1,000 paragraphs (per move)");
    perMove.run([&] { return large.drag().perMove; }, [&] { return small.drag().perMove; }, 1, rounds);
    perMove.print(2);
    zd::bench::InterleavedRatio whole("whole drag with its stored commit, 10,000 paragraphs",
                                      "the same drag, 1,000 paragraphs");
    whole.run([&] { return large.drag().whole; }, [&] { return small.drag().whole; }, 1, rounds);
    whole.print(12);
    return 0;
}
