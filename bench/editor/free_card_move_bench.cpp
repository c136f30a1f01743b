// Moving one card of a free section by its grip: the press, 60 pointer moves (each laying the
// board out again with the card at its live box) and the release that stores the new place, in
// a section of 500 cards against the same move in a section of 50.
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <cstdio>

namespace {

// Each board is a real editor window opened from a generated draft whose single free section "s"
// holds all the cards. Mouse events sent straight to the viewport drive card "c0" through press,
// moves and release, with layout forced after each move and after the release so that its cost
// falls inside the timing. Successive moves go in opposite directions, which lets one board serve
// every round without the card drifting away. A board has to report ready before it is moved,
// since a move reads the section's geometry without checking for it.
constexpr int kMoves = 60;

// Builds the draft text for the given number of cards. Every card is named in three places: the
// root list, the section's children and the block table. The root and the table already begin with
// the section, so each card can add a leading comma there, while the children list has to skip it
// for the first card. Card 4, for example, lands in column 1 of row 1, at x 320 and y 120.
QString boardDraft(int cards) {
    QString root = QStringLiteral("\"s\"");
    QString children, blocks;
    for (int i = 0; i < cards; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        root += QStringLiteral(",\"%1\"").arg(id);
        children += (i ? QStringLiteral(",") : QString()) + QStringLiteral("\"%1\"").arg(id);
        // Three cards a row, 40 apart, rows 120 apart.
        blocks += QStringLiteral(R"(,"%1":{"id":"%1","type":"paragraph","content":{"text":"Card %2 with a few words","spans":[]},)"
                                 R"("attrs":{"spatial":{"x":%3,"y":%4,"w":240}}})")
                      .arg(id)
                      .arg(i)
                      .arg(40 + (i % 3) * 280)
                      .arg((i / 3) * 120);
    }
    // The three pieces go in through one arg() call, which fills all the places in a single pass
    // and does not search the inserted text for further markers.
    return QStringLiteral(R"({"format":"qxnote.draft","schema_version":1,"payload_kind":"blocks_v1_sub","updated_at":1,)"
                          R"("doc":{"root":[%1],"blocks":{"s":{"id":"s","type":"spatial_section","content":{},)"
                          R"("attrs":{"layout":"free","children":[%2]}}%3}}})")
        .arg(root, children, blocks);
}

class Board {
public:
    explicit Board(int cards) {
        zd::RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.draftJson = boardDraft(cards);
        m_editor = std::make_unique<zd::RichDocEditor>(std::move(params));
        m_editor->resize(1200, 800);
        m_editor->show();
        QElapsedTimer wait;
        wait.start();
        // Opening needs the event loop, so events are pumped until the editor has loaded and the
        // section has geometry. After 20 seconds the loop gives up quietly, and ready() is what
        // tells the caller whether it succeeded.
        while ((m_editor->loading() || !m_editor->editorView() || !view().documentLayout().freeRegionGeometry("s")) &&
               wait.elapsed() < 20000) {
            QApplication::processEvents();
            if (m_editor->editorView()) view().ensureLaidOut();
        }
    }
    bool ready() { return m_editor->editorView() && view().documentLayout().freeRegionGeometry("s").has_value(); }
    // One move of the first card, right and down or back, stored at the release.
    double move() {
        const QRectF card = view().documentLayout().freeRegionGeometry("s")->cardRects.value("c0");
        // The press point lies 12 to the left of the card's edge and 14 below its top, in document
        // coordinates. It is taken from the current geometry on each call because the previous
        // move left the card elsewhere.
        const QPointF from(card.left() - 12, card.top() + 14);
        const QPointF by = m_forward ? QPointF(0, 64) : QPointF(0, -64);
        m_forward = !m_forward;
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The 64 units are split into equal steps of about 1.07, counted from 1 so that the
        // sixtieth step reaches the release point exactly.
        for (int i = 1; i <= kMoves; ++i) {
            send(QEvent::MouseMove, from + by * (double(i) / kMoves), Qt::LeftButton);
            view().ensureLaidOut();
        }
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
        view().ensureLaidOut();
        return view().documentLayout().freeRegionGeometry("s")->cardRects.value("c0").top();
    }

private:
    folivane::FolivaneView &view() { return *m_editor->editorView(); }
    void send(QEvent::Type type, QPointF doc, Qt::MouseButtons buttons) {
        const QPointF at = view().documentToViewport(doc);
        // Qt expects a move event to name no button of its own and to list the held ones
        // separately, whereas a press or release names the button that changed. The release
        // therefore carries the left button with an empty held set.
        QMouseEvent event(type, at, view().viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &event);
    }
    std::unique_ptr<zd::RichDocEditor> m_editor;
    bool m_forward = true;
};

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "editor*=false");
    QApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv);
    zd::bench::RatioReporter reporter;
    Board large(500), small(50);
    if (!large.ready() || !small.ready()) {
        std::fprintf(stderr, "a board did not open\n");
        return 1;
    }
    // The move is real: the card lands elsewhere and comes back.
    const double before = small.move(), after = small.move();
    // The two moves run in opposite directions, so their final top positions differ if the card
    // follows the pointer. Equal values mean the timings would measure a drag that did nothing.
    if (before == after) {
        std::fprintf(stderr, "the card did not move\n");
        return 1;
    }
    zd::bench::interleave(reporter, "move_500", [&] { return large.move(); }, "move_50", [&] { return small.move(); }, rounds);
    reporter.printRatio("move_500", "moving one card of 500 (press, 60 moves, stored release)", "move_50",
                        "the same move among 50 cards");
    return 0;
}
