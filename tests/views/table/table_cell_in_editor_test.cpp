// Cells of a table in an open editor, through the editor's own table edit host and the table's
// block: real keys type into cells and move through the grid, a draft flush takes the cell being
// typed, and the block paints cells with their stored colours and formula results.
#include "table_host_fixture.h"

#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_navigation.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/cell_markup.h"
#include "core/editor/metadata_json.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTimer>
#include <QTest>
#include <QToolTip>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// An event handled in one pass can post another, so the queue is run three times. Each pass ends
// when the queue is empty or after 50 ms; timers due later are not waited for.
void settleFrames() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Builds the table's block by hand: `state` holds the document, `host` serves the table's edits
// and `block` is the component built last. After a change the order is events, then
// clock.advance(0), then relayout(). Without the last step a test keeps looking at a block made
// from the earlier node.
class CellsInEditor : public TableHostFixture {
protected:
    void SetUp() override {
        hookViewport(QSize(800, 600));
        // The paint tests fill their images with white as well, so paper and image background
        // agree when pixels are compared.
        host.viewHooks.paperColorHex = QStringLiteral("#ffffff");
    }

    // Replaces the whole document, so a test may call it repeatedly and gets a table with the same
    // id "tb" each time. Rows and columns count from 0, header row included.
    void openTable(std::vector<QStringList> grid, QVariantMap meta = {}) {
        std::vector<TableNode::Row> rows;
        for (const QStringList &r : grid) {
            TableNode::Row row;
            // Cells are given as edit text, the form cell() returns, so formulas and inline markup
            // can be written in the grid literally.
            for (const QString &m : r)
                row.push_back(cellTextToAttributed(m));
            rows.push_back(row);
        }
        // Set before the document is opened, so a payload reported during opening is collected
        // too.
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                                   std::make_shared<TableNode>("tb", std::move(rows), std::move(meta)),
                                   std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
        clock.advance(0);
        relayout();
        viewport.show();
        QApplication::setActiveWindow(&viewport);
        // The block is built again now that the viewport is visible and active; it replaces the
        // one laid out before the show.
        relayout();
    }

    // Looks the node up at each call, because an edit can put a new node under the same id. The
    // result is null once "tb" has left the document, and cell() does not check for that.
    std::shared_ptr<const TableNode> table() const {
        return std::dynamic_pointer_cast<const TableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"));
    }
    // Reads the document and not the open edit: text still being typed appears here only after its
    // commit.
    QString cell(int r, int c) const { return cellEditText(table()->cellAt(r, c)); }

    // What the editor does after each change: a new component for the node, laid out and placed.
    void relayout() {
        TableComponentBuilder builder(state.editor(), &host, nullptr, std::nullopt, 16, Qt::black, 800);
        auto vm = builder.createViewModel(*state.tryGetDocumentOrNull(), table());
        auto component = builder.createComponent({QStringLiteral("tb-key"), {}}, vm);
        // The new component is complete before reset() destroys the old one. The cast is unchecked
        // and relies on the builder making a table block for a table's view model.
        block.reset(static_cast<TableBlockComponent *>(component.release()));
        block->layout(800);
        // Must follow layout(), which gives the block its size. The callback ignores the id and
        // answers with one rectangle for all, which is enough for a document with a single table.
        host.placeStates([this](const QString &) -> std::optional<QRectF> { return QRectF(QPointF(0, 40), block->size()); });
    }
    // Null until openTable() has run. Ask for it again after a relayout() instead of keeping the
    // pointer.
    TableComponentState *s() const { return block ? block->state() : nullptr; }

    // QTest delivers to the widget it is given, whatever has the focus, so the target is chosen
    // here: the cell editor while a cell is edited, otherwise the table itself. The handlers must
    // finish before the clock moves, and the rebuild comes last so that it sees the changed node.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget *target = s()->inlineEditing && s()->inlineEdit().inlineCellEditor() ? static_cast<QWidget *>(s()->inlineEdit().inlineCellEditor()) : s();
        QTest::keyClick(target, k, m);
        settleFrames();
        clock.advance(0); // the editor's frame: rebuild and undo snapshot
        relayout();
    }
    // The target is picked once for the whole text. With no edit open all characters go to the
    // table, which opens the edit and still ends up with the full text. Unlike key(), this neither
    // advances the clock nor rebuilds the block, so the edit stays uncommitted.
    void type(const QString &text) {
        QWidget *target = s()->inlineEditing && s()->inlineEdit().inlineCellEditor() ? static_cast<QWidget *>(s()->inlineEdit().inlineCellEditor()) : s();
        QTest::keyClicks(target, text);
        settleFrames();
    }
    // Needed before the first arrow key. From this selection one Down leads to cell (1, 0).
    void selectTable() {
        s()->selectThisNode();
        settleFrames();
    }
};

// The path is Down to (1, 0), Tab to (1, 1), then Return to (2, 1). Tab and Return both commit the
// open edit before the active cell moves.
TEST_F(CellsInEditor, TypingTabAndEnterWriteThroughTheEditorsHost) {
    openTable({{"Item", "n"}, {"", ""}, {"", ""}});
    selectTable();
    key(Qt::Key_Down);
    type("pears");
    ASSERT_TRUE(s()->inlineEditing);
    // Focus can arrive after the edit has opened, so the editor's visibility and place are read
    // only once it has it.
    ASSERT_TRUE(waitUntil([&] { return s()->inlineEdit().inlineCellEditor()->hasFocus(); }));
    EXPECT_TRUE(s()->inlineEdit().inlineCellEditor()->isVisible());
    const QRect editorRect = s()->inlineEdit().inlineCellEditor()->geometry();
    EXPECT_EQ(editorRect.topLeft(), s()->grid().cellRectInComponent(1, 0).topLeft().toPoint()) << "the editor lies over its cell";
    EXPECT_EQ(s()->cellEditingController.text(), "pears");
    key(Qt::Key_Tab);

    EXPECT_FALSE(s()->inlineEditing);
    EXPECT_EQ(cell(1, 0), "pears");
    type("2");
    key(Qt::Key_Return);
    EXPECT_EQ(cell(1, 1), "2");
    EXPECT_EQ(std::pair(s()->activeRow, s()->activeCol), std::pair(2, 1));
    // The edit is undone in one step by the editor.
    clock.advance(0);
    // The frame run just before lets a pending snapshot be taken, so the undo removes "2" alone
    // and "pears", an earlier edit, remains. Another frame and a rebuild follow before the cells
    // are read.
    host.requestEditorUndo();
    clock.advance(0);
    relayout();
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_EQ(cell(1, 0), "pears");
}

TEST_F(CellsInEditor, ADraftFlushTakesTheCellBeingTyped) {
    openTable({{"H"}, {""}});
    selectTable();
    key(Qt::Key_Down);
    type("mid-edit");
    ASSERT_TRUE(s()->inlineEditing);
    EXPECT_FALSE(state.openCellEdits().isEmpty());
    // What the pane does on save, note switch, lock and quit.
    state.openCellEdits().commitAll();
    // The typed text reaches the draft through the node, so commitAll() has to come first. It
    // writes the text without closing the edit; Escape below is what ends the edit and takes it
    // off the list.
    state.drafts().flushDraftNow(QStringLiteral("manual_flush"));
    EXPECT_TRUE(state.drafts().lastDraftText().contains(QStringLiteral("mid-edit")));
    EXPECT_TRUE(s()->inlineEditing) << "the user keeps typing";
    key(Qt::Key_Escape);
    EXPECT_TRUE(state.openCellEdits().isEmpty());
}

TEST_F(CellsInEditor, TheBlockPaintsStoredColoursAndFormulaResults) {
    // Colour keys are "row,column" from 0, while formulas count rows from 1: A2:A3 means rows 1
    // and 2 of column 0, so the sum is 2 + 3 = 5.
    openTable({{"Sum", "x"}, {"2", ""}, {"3", ""}, {"=SUM(A2:A3)", ""}}, QVariantMap{{"cellColors", QVariantMap{{"1,1", "#ff0000"}}}});
    QImage image(block->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before any pixel is read.
        QPainter painter(&image);
        block->paint(painter, QPointF(0, 0));
    }
    const QRectF red = s()->grid().cellRectInComponent(1, 1);
    const QColor mid = image.pixelColor(red.center().toPoint());
    EXPECT_GT(mid.red(), 230);
    EXPECT_LT(mid.green(), 30) << "the stored colour fills the cell";
    // The formula cell shows ink (its result, "5") and no source: count dark pixels in it.
    const QRect sum = s()->grid().cellRectInComponent(3, 0).toRect().adjusted(2, 2, -2, -2);
    // The rectangle was shrunk by 2 pixels on each side to keep grid lines out of the count. Each
    // comparison adds 1 for a pixel darker than grey 100.
    int dark = 0;
    for (int y = sum.top(); y <= sum.bottom(); ++y)
        for (int x = sum.left(); x <= sum.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
    EXPECT_EQ(s()->cells().cellContent(3, 0)->plainText(), "5");
    EXPECT_TRUE(s()->cells().cellContent(3, 0)->italic());
    // Odd rows carry the stripe, even rows do not.
    const QColor odd = image.pixelColor(s()->grid().cellRectInComponent(3, 1).center().toPoint());
    // Both samples come from empty cells of column 1, so no ink lies at the centre and only the
    // fills are compared.
    const QColor even = image.pixelColor(s()->grid().cellRectInComponent(2, 1).center().toPoint());
    EXPECT_LT(odd.lightness(), even.lightness());
}

TEST_F(CellsInEditor, ColumnWidthsStoredInANoteAreTheGridsWidths) {
    // A loaded note keeps its settings as the JSON it stored; as Qt lists they come from edits.
    for (const QVariant &widths : {jsonToVariant(Json::parse("[120, 300]")), QVariant(QVariantList{120, 300})}) {
        SCOPED_TRACE(widths.typeName());
        openTable({{"H", "x"}, {"a", "b"}}, QVariantMap{{"columnWidths", widths}});
        // Fatal on purpose: indexing a shorter vector below would read past its end.
        ASSERT_EQ(s()->layoutColumnWidths.size(), 2u);
        EXPECT_EQ(s()->layoutColumnWidths[0], 120);
        EXPECT_EQ(s()->layoutColumnWidths[1], 300);
    }
}

TEST_F(CellsInEditor, LongAndFormulaCellsShowTheirTextAsTooltip) {
    // Long enough not to fit its cell, unlike "short", which is expected to have no tip.
    const QString longText(120, u'w');
    openTable({{"H", "x"}, {"=1+2", longText}, {"short", ""}});
    struct Case {
        int row, col;
        QString tip; // empty: none
    };
    for (const Case &c : std::vector<Case>{{1, 0, "=1+2"}, {1, 1, longText}, {2, 0, ""}}) {
        QToolTip::hideText();
        // QToolTip hides with a delay, so each case waits until the previous tip is gone;
        // otherwise that tip could pass for the new one.
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        const QPoint at = s()->grid().cellRectInComponent(c.row, c.col).center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, s()->mapToGlobal(at));
        // Sending the help event directly skips the hover wait and is handled before the call
        // returns. The formula cell must answer with its source "=1+2" and not with its result.
        QApplication::sendEvent(s(), &help);
        if (c.tip.isEmpty()) {
            EXPECT_FALSE(QToolTip::isVisible()) << c.row << "," << c.col;
        } else {
            EXPECT_TRUE(QToolTip::isVisible()) << c.row << "," << c.col;
            EXPECT_EQ(QToolTip::text(), c.tip) << c.row << "," << c.col;
        }
    }
}

TEST_F(CellsInEditor, RestingTheMouseOnACellShowsItsTooltipAfterHalfASecond) {
    const QString longText(120, u'q');
    openTable({{"H", "x"}, {"short", longText}, {"=2*3", ""}});
    QToolTip::hideText();
    ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
    // A short cell: the mouse rests on it and nothing shows.
    QTest::mouseMove(s(), s()->grid().cellRectInComponent(1, 0).center().toPoint());
    ASSERT_NE(s()->cellTipTimer, nullptr) << "a move over the cells arms the wait";
    EXPECT_EQ(s()->cellTipTimer->interval(), 500);
    {
        QSignalSpy fired(s()->cellTipTimer, &QTimer::timeout);
        ASSERT_TRUE(fired.wait(int(zd::test::kDefaultWaitTimeout.count())));
        // The spy may see the timeout before the table has acted on it, so pending events run
        // before the absence of a tip is checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(QToolTip::isVisible());
    }
    // A long cell: nothing during the first part of the wait, its text when the wait ends.
    for (const auto &[row, col, tip] : std::vector<std::tuple<int, int, QString>>{{1, 1, longText}, {2, 0, "=2*3"}}) {
        QToolTip::hideText();
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        // The spy and the stopwatch both start before the move, so no timeout is missed and the
        // measured time covers the full wait.
        QSignalSpy fired(s()->cellTipTimer, &QTimer::timeout);
        QElapsedTimer waited;
        waited.start();
        QTest::mouseMove(s(), s()->grid().cellRectInComponent(row, col).center().toPoint());
        ASSERT_TRUE(s()->cellTipTimer->isActive());
        QTest::qWait(250);
        EXPECT_FALSE(QToolTip::isVisible()) << "not before the wait ends";
        // Moving within the same cell does not start the wait again.
        QTest::mouseMove(s(), s()->grid().cellRectInComponent(row, col).center().toPoint() + QPoint(3, 1));
        ASSERT_TRUE(fired.wait(int(zd::test::kDefaultWaitTimeout.count())));
        // A coarse QTimer may fire up to 5% early, which is 475 ms for an interval of 500, so the
        // limit lies a little lower.
        EXPECT_GE(waited.elapsed(), 450) << "the wait runs from the first move into the cell";
        ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(QToolTip::text(), tip);
    }
    // A press ends the wait: no tip pops up over a cell being clicked.
    QToolTip::hideText();
    ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
    // The mouse last rested on (2, 0), and moving within one cell does not arm the wait again. It
    // therefore goes to (1, 1) first and then comes back.
    QTest::mouseMove(s(), s()->grid().cellRectInComponent(1, 1).center().toPoint() + QPoint(0, 2));
    QTest::mouseMove(s(), s()->grid().cellRectInComponent(2, 0).center().toPoint());
    ASSERT_TRUE(s()->cellTipTimer->isActive());
    QTest::mousePress(s(), Qt::LeftButton, {}, s()->grid().cellRectInComponent(2, 0).center().toPoint());
    EXPECT_FALSE(s()->cellTipTimer->isActive());
    QTest::mouseRelease(s(), Qt::LeftButton, {}, s()->grid().cellRectInComponent(2, 0).center().toPoint());
}

TEST_F(CellsInEditor, AChangedCellFillFadesInOverTwoHundredMilliseconds) {
    openTable({{"H", "x"}, {"", ""}, {"", ""}, {"", ""}});
    qint64 now = 10000;
    // The fade reads its time from `now`, so the test decides how far it has got and real delays
    // do not matter.
    s()->cells().cellFadeClock = [&now] { return now; };
    // Painting is what shows the fades a cell's fill, so a fade begins at the first paint with the
    // new fill and not at the key press. Calls must use rising times.
    const auto paintAt = [&](qint64 at, int row, int col) {
        now = at;
        QImage image(block->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        block->paint(painter, QPointF(0, 0));
        painter.end();
        // A point inside the cell clear of its outline and text.
        const QRectF cellRect = s()->grid().cellRectInComponent(row, col);
        return image.pixelColor((cellRect.topLeft() + QPointF(cellRect.width() - 6, cellRect.height() / 2)).toPoint());
    };
    const QColor before = paintAt(10000, 2, 1);
    // The keyboard moves the active cell to (2, 1): its fill gains the active tint.
    selectTable();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    ASSERT_EQ(std::pair(s()->activeRow, s()->activeCol), std::pair(2, 1));
    s()->cells().cellFadeClock = [&now] { return now; };
    // This paint starts the fade at 20000, which makes 20100 the half-way point and 20200 the end.
    const QColor start = paintAt(20000, 2, 1);
    const QColor mid = paintAt(20100, 2, 1);
    const QColor end = paintAt(20200, 2, 1);
    const QColor later = paintAt(21000, 2, 1);
    EXPECT_EQ(start, before) << "the change starts from the fill shown";
    EXPECT_LT(end.lightness(), before.lightness() - 8) << "the active tint is reached";
    EXPECT_EQ(later, end);
    EXPECT_LT(mid.lightness(), before.lightness());
    EXPECT_GT(mid.lightness(), end.lightness()) << "half way the fill lies between the two";
    // While the fade runs the table asks for a paint each frame, and stops once it ended.
    key(Qt::Key_Up);
    // Set again because key() rebuilds the block; the next paints must read `now` and not real
    // time.
    s()->cells().cellFadeClock = [&now] { return now; };
    int paints = 0;
    const auto editorRepaint = s()->onRepaint;
    s()->onRepaint = [&paints, editorRepaint] {
        ++paints;
        if (editorRepaint)
            editorRepaint();
    };
    paintAt(30000, 1, 1);
    ASSERT_TRUE(s()->cellFadeTimer->isActive());
    // `now` stands still at 30000, so the fade cannot end here however many paints arrive. Setting
    // it to 30200 completes the 200 ms and the next tick can stop the timer.
    ASSERT_TRUE(waitUntil([&] { return paints >= 3; }));
    EXPECT_TRUE(s()->cellFadeTimer->isActive()) << "the fade has not ended on its clock";
    now = 30200;
    EXPECT_TRUE(waitUntil([&] { return !s()->cellFadeTimer->isActive(); }));
    // The counting callback refers to a local variable, so the earlier one is put back before the
    // test returns.
    s()->onRepaint = editorRepaint;
}

TEST_F(CellsInEditor, InlineFormulasAreTypesetIntoTheCell) {
    // The second formula leaves its brace open, which makes the typesetter refuse it.
    openTable({{"H"}, {"a $\\frac{x}{y}$ b"}, {"c $\\frac{x$ d"}});
    // The first paint asks the typesetter; the table repaints when the picture is there.
    ASSERT_NE(s()->cells().cellContent(1, 0), nullptr);
    // Both conditions are needed: nothing is pending before the request is made either, and only
    // the vanished source shows that the picture has taken its place.
    ASSERT_TRUE(waitUntil([&] { return s()->cells().cellMathPending.isEmpty() && !s()->cells().cellContent(1, 0)->plainText().contains("frac"); },
                          std::chrono::milliseconds(20000)))
        << s()->cells().cellContent(1, 0)->plainText().toStdString();
    EXPECT_TRUE(s()->cells().cellContent(1, 0)->plainText().startsWith("a "));
    // A formula the typesetter refuses shows its source between dollars, in the error colour.
    ASSERT_TRUE(waitUntil([&] { (void)s()->cells().cellContent(2, 0); return s()->cells().cellMathPending.isEmpty(); }, std::chrono::milliseconds(20000)));
    const auto failed = s()->cells().cellContent(2, 0);
    EXPECT_TRUE(failed->plainText().contains("$\\frac{x$")) << failed->plainText().toStdString();
}

TEST_F(CellsInEditor, CellImageShapesGoWithTheDocument) {
    openTable({{"H"}});
    // No cell uses "pic", so whether the entry stays depends on the document being the same one
    // and not on the images in it.
    s()->navigation().onCellImageAspect("pic", 1.5);
    ASSERT_EQ(host.imageAspectCache().value("pic"), 1.5);
    host.dropTablesNotIn(state.tryGetDocumentOrNull());
    EXPECT_TRUE(host.imageAspectCache().contains("pic")) << "the same document keeps them";
    // Another note opens in the same editor: its images start unknown.
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("other note"))});
    host.dropTablesNotIn(state.tryGetDocumentOrNull());
    EXPECT_FALSE(host.imageAspectCache().contains("pic"));
}

TEST(CellLinks, OnlyWebAndMailAddressesLeaveTheApp) {
    for (const QString bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "smb://host/share", "not a url"}) {
        // Counted anew for each address, so every refusal has to add an entry of its own.
        const int before = int(DiagnosticLog::instance().entries().size());
        EXPECT_FALSE(openCellUrl(bad)) << bad.toStdString();
        EXPECT_GT(int(DiagnosticLog::instance().entries().size()), before) << "the refusal is noted: " << bad.toStdString();
    }
}

} // namespace
