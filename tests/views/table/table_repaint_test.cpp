// What the editor paints again after an edit: a cell commit paints the cell and the formula
// cells whose results changed, not the page; and whatever was painted in part shows the same
// pixels as a paint of the whole view.
#include "table_rich_editor_fixture.h"

#include "core/editor/rich_doc_editor_state.h"

#include "views/table/inline_cell_editor.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_cell_inline.h"

#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <map>

namespace zd::test {
namespace {

using folivane::AttributedText;

// Labels, then A = r, B = 2r, C = running total of A, D = A + B of the row.
std::shared_ptr<TableNode> sheet(int rowCount = 16) {
    std::vector<TableNode::Row> rows(size_t(rowCount), TableNode::Row(4));
    rows[0] = {AttributedText("A"), AttributedText("B"), AttributedText("Running"), AttributedText("Sum")};
    for (int r = 1; r < rowCount; ++r) {
        rows[size_t(r)][0] = AttributedText(QString::number(r));
        rows[size_t(r)][1] = AttributedText(QString::number(2 * r));
        rows[size_t(r)][2] = AttributedText(QStringLiteral("=SUM(A2:A%1)").arg(r + 1));
        rows[size_t(r)][3] = AttributedText(QStringLiteral("=SUM(A%1:B%1)").arg(r + 1));
    }
    return std::make_shared<TableNode>("tb", std::move(rows));
}

class TableRepaintTest : public TableInRichEditorTest {
public:
    void run(folivane::EditRequestPtr request) { editor->state().editor()->execute(std::move(request)); }

protected:
    folivane::FolivaneView *view() const { return editor->editorView(); }

    // Runs the event loop until the edit is laid out and painted, and answers what was painted.
    QRegion paintedAfter(const std::function<void()> &edit) {
        QCoreApplication::processEvents();
        (void)view()->takePaintedRegion();
        edit();
        QRegion painted;
        EXPECT_TRUE(waitUntil([&] {
            painted += view()->takePaintedRegion();
            return !painted.isEmpty();
        }));
        // Paints the first one asked for on its way.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            painted += view()->takePaintedRegion();
        }
        return painted;
    }
    // Runs the event loop until the view has painted everything asked so far (bounded).
    // Clicks the cell where it shows; true once it is the focused active cell.
    bool clickCell(int row, int col) {
        const QPoint at = cellInViewport(row, col).center();
        QWidget *under = view()->viewport()->childAt(at);
        if (!under)
            under = view()->viewport();
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(view()->viewport(), at));
        return waitUntil([&] { return state->activeRow == row && state->activeCol == col && state->hasFocus(); });
    }
    // The cell fades have run out and their last frame, which shows the target colours, is asked for.
    bool fadesDone() const { return !state->cells().cellFades.running(state->cells().cellFadeNow()) && !state->cellFadeTimer->isActive(); }
    // Runs the event loop until the fades are done and nothing has painted for a while: a fade
    // starts only when its cell is first painted with its new fill, which a busy machine may do
    // a frame or two after the edit (bounded).
    void settleFades() {
        QElapsedTimer quiet, overall;
        quiet.start();
        overall.start();
        while (overall.elapsed() < test::kDefaultWaitTimeout.count() && quiet.elapsed() < 60) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!view()->takePaintedRegion().isEmpty() || !fadesDone())
                quiet.restart();
        }
        EXPECT_GE(quiet.elapsed(), 60) << "the view kept painting";
    }
    // What the next few turns of the event loop paint.
    QRegion drainPaints() {
        QRegion painted;
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            painted += view()->takePaintedRegion();
        }
        return painted;
    }
    void settlePaints() {
        int quiet = 0;
        for (int i = 0; i < 100 && quiet < 3; ++i) {
            QCoreApplication::processEvents();
            quiet = view()->takePaintedRegion().isEmpty() ? quiet + 1 : 0;
        }
        EXPECT_GE(quiet, 3) << "the view kept painting";
    }
    // A cell's box in the viewport, a pixel inside its lines.
    QRect cellInViewport(int row, int col) const {
        const auto block = view()->documentLayout().componentRect("tb");
        EXPECT_TRUE(block.has_value());
        const QRectF cell = state->grid().cellRectInComponent(row, col).translated(block->topLeft());
        return view()->documentToViewport(cell).toAlignedRect().adjusted(1, 1, -1, -1);
    }
    // What the window shows now, as it was last painted (not painted afresh for the grab).
    QImage shown() const {
        QWidget *window = editor->window();
        return window->windowHandle()->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The pixels of the window that differ from a paint of the whole view.
    int pixelsUnlikeAWholePaint() {
        const QImage partial = shown();
        EXPECT_FALSE(partial.isNull());
        view()->viewport()->repaint();
        const QImage whole = shown();
        EXPECT_EQ(partial.size(), whole.size());
        if (partial.size() != whole.size())
            return -1;
        int differing = 0;
        QRect where;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (partial.pixel(x, y) != whole.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        if (differing)
            ADD_FAILURE() << "differing pixels within " << where.x() << "," << where.y() << " " << where.width() << "x" << where.height();
        return differing;
    }
    static qint64 areaOf(const QRegion &region) {
        qint64 area = 0;
        for (const QRect &r : region)
            area += qint64(r.width()) * r.height();
        return area;
    }
};

TEST_F(TableRepaintTest, CellCommitPaintsTheCellAndTheFormulasThatChangedOnly) {
    openWithTable(sheet());
    const QRegion painted = paintedAfter([&] { run(std::make_shared<UpdateTableCellTextRequest>("tb", 8, 0, "100")); });
    ASSERT_EQ(state->grid().displayTextOf(8, 3), "116");
    const QRect viewport = view()->viewport()->rect();
    qint64 area = 0;
    for (const QRect &r : painted)
        area += qint64(r.width()) * r.height();
    EXPECT_LT(area, qint64(viewport.width()) * viewport.height() / 4) << "most of the view was painted";
    // The part of the cell in view is painted (the last rows lie below the view).
    auto covered = [&](int row, int col) {
        const QRegion cell = QRegion(cellInViewport(row, col)) & viewport;
        EXPECT_FALSE(cell.isEmpty()) << "cell " << row << "," << col << " is not in view";
        return (cell - painted).isEmpty();
    };
    EXPECT_TRUE(covered(8, 0)) << "the edited cell";
    EXPECT_TRUE(covered(8, 3)) << "the sum of its row";
    for (int r = 8; r < 16 && cellInViewport(r, 2).top() < viewport.bottom(); ++r)
        EXPECT_TRUE(covered(r, 2)) << "the running total of row " << r;
    EXPECT_FALSE(covered(3, 3)) << "another row's sum does not change";
    EXPECT_FALSE(covered(3, 2)) << "a running total above the edit does not change";
    EXPECT_FALSE(covered(8, 1)) << "a neighbour of the edited cell";
}

TEST_F(TableRepaintTest, ACellCommitBuildsTheTableViewModelAloneNotTheParagraphsAround) {
    openWithTable(sheet());
    auto models = [&] {
        std::map<QString, const void *> out;
        for (const auto &vm : view()->presenter().viewModel()->componentViewModels())
            out[vm->nodeId] = vm.get();
        return out;
    };
    const auto before = models();
    ASSERT_TRUE(before.count("p0") && before.count("p2") && before.count("tb"));
    (void)paintedAfter([&] { run(std::make_shared<UpdateTableCellTextRequest>("tb", 8, 0, "100")); });
    ASSERT_EQ(state->grid().displayTextOf(8, 3), "116");
    const auto after = models();
    EXPECT_NE(after.at("tb"), before.at("tb")) << "the table shows its new node";
    EXPECT_EQ(after.at("p0"), before.at("p0")) << "the paragraph above";
    EXPECT_EQ(after.at("p2"), before.at("p2")) << "the paragraph below";
}

TEST_F(TableRepaintTest, EnterInATypedCellPaintsTheCellItsNeighbourAndTheFormulasThatChanged) {
    openWithTable(sheet());
    // A click makes the cell active; typing opens its editor.
    ASSERT_TRUE(clickCell(8, 0));
    QTest::keyClicks(state, QStringLiteral("100"));
    ASSERT_TRUE(waitUntil([&] { return state->inlineEditing && state->inlineEdit().inlineCellEditor() && state->inlineEdit().inlineCellEditor()->hasFocus(); }));
    ASSERT_TRUE(waitUntil([&] { return state->cellEditingController.text() == "100"; }));
    settlePaints();
    QRegion painted = paintedAfter([&] { QTest::keyClick(state->inlineEdit().inlineCellEditor(), Qt::Key_Return); });
    // The active cell's fill fades to its new colour: every frame of it counts.
    EXPECT_TRUE(waitUntil([&] {
        painted += view()->takePaintedRegion();
        return fadesDone();
    }));
    painted += drainPaints();
    ASSERT_FALSE(state->inlineEditing);
    ASSERT_EQ(state->grid().displayTextOf(8, 0), "100");
    ASSERT_EQ(state->grid().displayTextOf(8, 3), "116");
    ASSERT_EQ(std::pair(state->activeRow, state->activeCol), std::pair(9, 0)) << "Enter moves down";
    const QRect viewport = view()->viewport()->rect();
    EXPECT_LT(areaOf(painted), qint64(viewport.width()) * viewport.height() / 4)
        << "most of the view was painted: " << painted.boundingRect().width() << "x" << painted.boundingRect().height();
    auto covered = [&](int row, int col) {
        const QRegion cell = QRegion(cellInViewport(row, col)) & viewport;
        EXPECT_FALSE(cell.isEmpty()) << "cell " << row << "," << col << " is not in view";
        return (cell - painted).isEmpty();
    };
    EXPECT_TRUE(covered(8, 0)) << "the committed cell";
    EXPECT_TRUE(covered(9, 0)) << "the cell made active";
    EXPECT_TRUE(covered(8, 3)) << "the sum of its row";
    for (int r = 8; r < 16 && cellInViewport(r, 2).top() < viewport.bottom(); ++r)
        EXPECT_TRUE(covered(r, 2)) << "the running total of row " << r;
    EXPECT_FALSE(covered(3, 3)) << "another row's sum does not change";
    EXPECT_FALSE(covered(3, 2)) << "a running total above the edit does not change";
    EXPECT_FALSE(covered(8, 1)) << "a neighbour the commit leaves alone";
    EXPECT_EQ(pixelsUnlikeAWholePaint(), 0) << "pixels left from before the commit";
}

TEST_F(TableRepaintTest, TypingTheFirstCharacterIntoACellPaintsAndMeasuresThatCellOnly) {
    openWithTable(sheet());
    ASSERT_TRUE(clickCell(8, 0));
    // The fades the click started run out first.
    settleFades();
    const int measuredBefore = state->grid().rowsRemeasured();
    QRegion painted = paintedAfter([&] { QTest::keyClick(state, Qt::Key_7, Qt::NoModifier); });
    ASSERT_TRUE(waitUntil([&] {
        painted += view()->takePaintedRegion();
        return state->inlineEditing && state->inlineEdit().inlineCellEditor() && state->inlineEdit().inlineCellEditor()->hasFocus();
    }));
    painted += drainPaints();
    ASSERT_EQ(state->cellEditingController.text(), "7");
    EXPECT_LE(state->grid().rowsRemeasured() - measuredBefore, 1) << "rows other than the edited one were measured again";
    const QRect viewport = view()->viewport()->rect();
    EXPECT_LT(areaOf(painted), qint64(viewport.width()) * viewport.height() / 20)
        << "more than the cell was painted: " << painted.boundingRect().width() << "x" << painted.boundingRect().height();
    EXPECT_TRUE((QRegion(cellInViewport(8, 0)) - painted).isEmpty()) << "the cell's old text is painted over";
    EXPECT_FALSE((QRegion(cellInViewport(8, 1)) - painted).isEmpty()) << "a neighbour of the edited cell";
    // Typing on in the open editor, the row keeping its height, paints no more than the cell
    // (once the fade the first key started, whose frames paint a margin around the cell, is over).
    settleFades();
    QRegion typed;
    QTest::keyClicks(state->inlineEdit().inlineCellEditor(), QStringLiteral("4"));
    typed += drainPaints();
    ASSERT_EQ(state->cellEditingController.text(), "74");
    // (A layout pass asks for the view's first pixel so that it runs before the window paints.)
    const QRegion outside = typed - QRegion(cellInViewport(8, 0)).boundingRect().adjusted(-6, -6, 6, 6) - QRect(0, 0, 1, 1);
    EXPECT_TRUE(outside.isEmpty()) << "typing painted outside the cell: " << outside.boundingRect().x() << ","
                                   << outside.boundingRect().y() << " " << outside.boundingRect().width() << "x"
                                   << outside.boundingRect().height();
    // The typed text shows in the editor over the cell and is written on Enter.
    QTest::keyClick(state->inlineEdit().inlineCellEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !state->inlineEditing && state->grid().displayTextOf(8, 3) == "90"; }));
    settleFades();
    EXPECT_EQ(pixelsUnlikeAWholePaint(), 0) << "pixels left from the edit";
}

// A formula typed into a cell tints the cells it reads; the commit takes the tint away from them.
TEST_F(TableRepaintTest, CommittingAFormulaTakesTheTintOffTheCellsItReads) {
    openWithTable(sheet());
    ASSERT_TRUE(clickCell(5, 1));
    QTest::keyClicks(state, QStringLiteral("=A2+A3"));
    ASSERT_TRUE(waitUntil([&] { return state->inlineEditing && state->cellEditingController.text() == "=A2+A3"; }));
    ASSERT_TRUE(waitUntil([&] { return !state->formulaReferences.isEmpty(); }));
    settlePaints();
    QTest::keyClick(state->inlineEdit().inlineCellEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !state->inlineEditing && state->grid().displayTextOf(5, 1) == "3"; }));
    settleFades();
    EXPECT_EQ(pixelsUnlikeAWholePaint(), 0) << "a tint left on the cells the formula read";
}

struct PartialPaintCase {
    const char *name;
    std::function<void(TableRepaintTest &)> edit;
};

void PrintTo(const PartialPaintCase &c, std::ostream *os) { *os << c.name; }

class TableRepaintPixels : public TableRepaintTest, public ::testing::WithParamInterface<PartialPaintCase> {};

TEST_P(TableRepaintPixels, PaintingInPartShowsWhatAWholePaintShows) {
    // The paragraph below the table is in view: what moves shows.
    openWithTable(sheet(6));
    const QRegion painted = paintedAfter([&] { GetParam().edit(*this); });
    EXPECT_EQ(pixelsUnlikeAWholePaint(), 0) << "pixels left from before the edit; painted " << painted.boundingRect().x() << ","
                            << painted.boundingRect().y() << " " << painted.boundingRect().width() << "x"
                            << painted.boundingRect().height();
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TableRepaintPixels,
    ::testing::Values(
        PartialPaintCase{"CellEdit",
                         [](TableRepaintTest &t) { t.run(std::make_shared<UpdateTableCellTextRequest>("tb", 3, 0, "100")); }},
        PartialPaintCase{"RowInsert", [](TableRepaintTest &t) { t.run(std::make_shared<InsertTableRowRequest>("tb", 4)); }},
        PartialPaintCase{"TypingAboveTheTable",
                         [](TableRepaintTest &t) {
                             t.run(std::make_shared<folivane::InsertTextRequest>(
                                 folivane::DocumentPosition("p0", folivane::TextNodePosition(5)), QStringLiteral(" it")));
                         }},
        PartialPaintCase{"BlockGrowsTaller",
                         [](TableRepaintTest &t) {
                             t.run(std::make_shared<folivane::InsertTextRequest>(
                                 folivane::DocumentPosition("p0", folivane::TextNodePosition(5)),
                                 QStringLiteral(" and a sentence long enough to wrap onto a second line of the page, and then on and on")
                                     .repeated(2)));
                         }}),
    [](const ::testing::TestParamInfo<PartialPaintCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace zd::test
