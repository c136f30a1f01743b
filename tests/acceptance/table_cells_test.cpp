// Table cells in the real application on a real display (Xvfb). A note holding two tables is
// written into the vault as stored block JSON; a phase opens it as the library lists it and
// drives the cells with real clicks and keys: typing, Tab wrapping to the next row, Enter on the
// last row appending one and on a blank last row leaving the table, a sum formula showing its
// value, Escape restoring a cell, a merged range edited through a covered cell, and a sort from
// the column header's menu taken back with undo. The test then reads what the closed
// application stored, and a second start shows the same cells.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/editor/floating_chrome.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_menu.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_pointer_chrome.h"
#include "ui/common/frosted_menu.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QWheelEvent>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

const QString kCellsTable = QStringLiteral("t1");
const QString kMergedTable = QStringLiteral("t2");

// The shown table of the block `id`; null (with a FAIL line) when none shows within 10 s.
TableComponentState *shownTable(AppSession &s, QWidget &window, const QString &id) {
    TableComponentState *found = nullptr;
    (void)waitUntil(
        [&] {
            for (auto *t : window.findChildren<TableComponentState *>())
                if (t->isVisible() && t->mounted() && t->nodeId() == id)
                    found = t;
            return found != nullptr;
        },
        10s);
    if (!found)
        s.fail(QStringLiteral("the table ") + id + QStringLiteral(" does not show"));
    return found;
}

QPoint cellPointInWindow(TableComponentState &t, QWidget &window, int row, int col) {
    const QPointF inBlock = t.grid().cellRectInComponent(row, col).center();
    return t.mapTo(&window, (inBlock * t.displayScale).toPoint());
}

void clickInWindow(QWidget &window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, at);
    QApplication::processEvents();
}

QString cellShown(TableComponentState &t, int row, int col) {
    const auto content = t.cells().cellContent(row, col);
    return content ? content->plainText() : QStringLiteral("<none>");
}

// The shown text of every cell, rows joined by "|", cells by ";".
QString tableShown(TableComponentState &t) {
    QStringList rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.colCount(); ++c)
            cells << cellShown(t, r, c);
        rows << cells.join(QLatin1Char(';'));
    }
    return rows.join(QLatin1Char('|'));
}

// The cells holding a stored fill colour: "row,col=#rrggbb" joined by blanks.
QString colouredCells(const TableComponentState &t) {
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        for (int c = 0; c < t.colCount(); ++c)
            if (const auto colour = t.cells().getCellColor(r, c))
                out << QStringLiteral("%1,%2=%3").arg(r).arg(c).arg(colour->name());
    return out.join(QLatin1Char(' '));
}

QString activeOf(const TableComponentState &t) { return QStringLiteral("%1,%2").arg(t.activeRow).arg(t.activeCol); }

// Clicks the menu row named `label` of the open menu; false when it does not show.
bool chooseMenuRow(AppSession &s, QWidget &window, const QString &label) {
    QWidget *row = nullptr;
    (void)waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *w : panel->findChildren<QWidget *>())
                    if (w->isVisible() && w->accessibleName() == label)
                        row = w;
            return row != nullptr;
        },
        5s);
    if (!row)
        return s.fail(QStringLiteral("the menu row ") + label + QStringLiteral(" did not show"));
    (void)window;
    QTest::mouseClick(row->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, row->mapTo(row->window(), row->rect().center()));
    QApplication::processEvents();
    return true;
}

// The merged range holding a cell: "r0-r1,c0-c1"; "none" when the cell stands alone.
QString mergeAt(const TableComponentState &t, int row, int col) {
    const auto region = t.cells().getMergedRegionAt(row, col);
    return region ? QStringLiteral("%1-%2,%3-%4").arg(region->startRow).arg(region->endRow).arg(region->startCol).arg(region->endCol)
                  : QStringLiteral("none");
}

// The cell a click in the middle of (row, col) lands on, as "row,col".
QString cellUnder(const TableComponentState &t, int row, int col) {
    const auto hit = t.grid().cellAtComponentPoint(t.grid().cellRectInComponent(row, col).center());
    return hit ? QStringLiteral("%1,%2").arg(hit->row).arg(hit->col) : QStringLiteral("none");
}

// A right click on the cell, then the menu row `label`.
bool cellMenuChoice(AppSession &s, QWidget &window, TableComponentState &t, int row, int col, const QString &label) {
    clickInWindow(window, cellPointInWindow(t, window, row, col), Qt::RightButton);
    const bool chosen = chooseMenuRow(s, window, label);
    AppSession::pause(200);
    return chosen;
}

void tableMergePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    TableComponentState *t = shownTable(s, window, kCellsTable);
    if (!t)
        return;
    // A click on the first cell and a shift click on the cell diagonally below select 2x2.
    clickInWindow(window, cellPointInWindow(*t, window, 0, 0));
    AppSession::pause(450);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::ShiftModifier, cellPointInWindow(*t, window, 1, 1));
    QApplication::processEvents();
    AppSession::pause(200);
    const auto sel = t->cellMenu().getCurrentSelection();
    AppSession::report(QStringLiteral("SELECTED"), QStringLiteral("%1-%2,%3-%4").arg(sel[0]).arg(sel[2]).arg(sel[1]).arg(sel[3]));
    if (!cellMenuChoice(s, window, *t, 1, 1, QStringLiteral("Merge cells")) || !(t = shownTable(s, window, kCellsTable)))
        return;
    AppSession::report(QStringLiteral("MERGED"), mergeAt(*t, 1, 1) + QLatin1Char(' ') + cellUnder(*t, 1, 1));
    AppSession::report(QStringLiteral("MERGED_TEXT"), tableShown(*t));
    s.screenshot(QStringLiteral("1-merged"));
    if (!cellMenuChoice(s, window, *t, 0, 0, QStringLiteral("Unmerge cells")) || !(t = shownTable(s, window, kCellsTable)))
        return;
    AppSession::report(QStringLiteral("UNMERGED"), mergeAt(*t, 1, 1) + QLatin1Char(' ') + cellUnder(*t, 1, 1));
    (void)s.giveKeyboardTo(window);
    AppSession::report(QStringLiteral("KEYBOARD_AFTER_MENU"), QApplication::focusWidget() ? QStringLiteral("somewhere") : QStringLiteral("nowhere"));
    s.key(Qt::Key_Z, Qt::ControlModifier);
    AppSession::pause(200);
    if (!(t = shownTable(s, window, kCellsTable)))
        return;
    AppSession::report(QStringLiteral("UNDONE"), mergeAt(*t, 1, 1) + QLatin1Char(' ') + cellUnder(*t, 1, 1));
    AppSession::report(QStringLiteral("UNDONE_TEXT"), tableShown(*t));
    s.screenshot(QStringLiteral("2-undone"));
    closeMainWindow(s, window);
}

// The rows the grid builds now, as "first-last" ranges joined by blanks.
QString rowsBuilt(const TableComponentState &t) {
    QStringList out;
    for (const auto &range : t.grid().buildGridRows(t.rowCount()).ranges)
        out << QStringLiteral("%1-%2").arg(range.first).arg(range.last);
    return out.join(QLatin1Char(' '));
}

bool rowIsBuilt(const TableComponentState &t, int row) {
    for (const auto &range : t.grid().buildGridRows(t.rowCount()).ranges)
        if (range.first <= row && row <= range.last)
            return true;
    return false;
}

// Wheel turns over the middle of the note's body, downwards, until `row` is about the middle
// of the window; false when 400 turns did not get there.
bool wheelUntilRowCentred(AppSession &s, QWidget &window, TableComponentState &t, int row) {
    QWidget *body = s.body();
    for (int turn = 0; turn < 400; ++turn) {
        const double rowTop = t.mapTo(&window, QPointF(0, t.gridOrigin().y() + t.layoutRowOffsets[size_t(row)])).y();
        if (rowTop < window.height() / 2.0)
            return true;
        const QPoint at = body->mapTo(&window, body->rect().center());
        QWidget *target = window.childAt(at);
        if (!target)
            return s.fail(QStringLiteral("nothing under the middle of the body"));
        const QPoint local = target->mapFrom(&window, at);
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        AppSession::pause(15);
    }
    return s.fail(QStringLiteral("the wheel did not bring row %1 into view").arg(row));
}

const int kLongRows = 300;
const int kLongTarget = 150;

void tableLongPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    TableComponentState *t = shownTable(s, window, kCellsTable);
    if (!t)
        return;
    AppSession::pause(300);
    AppSession::report(QStringLiteral("ROWS"), QString::number(t->rowCount()));
    AppSession::report(QStringLiteral("OPENED_FAR_BUILT"), QStringLiteral("%1 %2")
                                                               .arg(rowIsBuilt(*t, kLongTarget) ? "yes" : "no")
                                                               .arg(rowIsBuilt(*t, kLongRows - 1) ? "yes" : "no"));
    AppSession::report(QStringLiteral("OPENED_BUILT"), rowsBuilt(*t));
    // Selecting a cell shows the table's chrome, the floating column band among it.
    clickInWindow(window, cellPointInWindow(*t, window, 1, 0));
    AppSession::pause(450);
    if (!wheelUntilRowCentred(s, window, *t, kLongTarget))
        return;
    AppSession::pause(400);
    AppSession::report(QStringLiteral("SCROLLED_BUILT"), rowsBuilt(*t));
    AppSession::report(QStringLiteral("SCROLLED_TARGET_BUILT"), rowIsBuilt(*t, kLongTarget) ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("SCROLLED_CELLS_PAINTED"), QString::number(t->grid().cellsPaintedLastFrame()));
    s.screenshot(QStringLiteral("1-scrolled"));
    auto *host = t->host();
    RichDocEditor *editor = s.body() ? s.body()->editor() : nullptr;
    if (!host || !editor)
        return (void)s.fail(QStringLiteral("the table has no host or the body no editor"));
    const auto viewTop = host->visibleDocTop();
    const auto block = host->blockDocRect(t->nodeId());
    const auto band = editor->floatingChrome().docRectOf(t);
    if (!viewTop || !block || !band)
        return (void)s.fail(QStringLiteral("no view top, block rectangle or column band after the scroll"));
    AppSession::report(QStringLiteral("TABLE_TOP_ABOVE_VIEW"), block->top() < *viewTop ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("BAND_FROM_VIEW_TOP"), QString::number(qRound(band->top() - *viewTop)));
    closeMainWindow(s, window);
}

// "table-first-click": right after opening, the wheel scrolls the long table; the first
// click on a cell selects it and the typing fills it.
void tableFirstClickPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    TableComponentState *t = shownTable(s, window, kCellsTable);
    if (!t)
        return;
    AppSession::pause(300);
    if (!wheelUntilRowCentred(s, window, *t, kLongTarget))
        return;
    AppSession::pause(300);
    clickInWindow(window, cellPointInWindow(*t, window, kLongTarget, 1));
    AppSession::pause(300);
    AppSession::report(QStringLiteral("FIRST_CLICK_ACTIVE"), activeOf(*t));
    s.type(QStringLiteral("Zq"));
    AppSession::pause(200);
    AppSession::report(QStringLiteral("EDITING_AFTER_TYPING"), t->inlineEditing ? QStringLiteral("yes") : QStringLiteral("no"));
    // Tab ends the edit and keeps the text.
    s.key(Qt::Key_Tab);
    AppSession::pause(300);
    AppSession::report(QStringLiteral("CELL_AFTER_TYPING"), cellShown(*t, kLongTarget, 1));
    AppSession::report(QStringLiteral("BLOCKS_AFTER_TYPING"), s.shownBlocks());
    s.screenshot(QStringLiteral("1-typed"));
    closeMainWindow(s, window);
}

void tableCellsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    TableComponentState *t = shownTable(s, window, kCellsTable);
    if (!t)
        return;
    s.screenshot(QStringLiteral("1-opened"));
    AppSession::report(QStringLiteral("OPENED_COLOURS"), colouredCells(*t));
    QStringList widths;
    for (double w : t->layoutColumnWidths)
        widths << QString::number(w);
    AppSession::report(QStringLiteral("OPENED_WIDTHS"), widths.join(QLatin1Char(' ')));
    // The first click selects the cell; typing starts editing it.
    clickInWindow(window, cellPointInWindow(*t, window, 1, 0));
    AppSession::pause(450);
    AppSession::report(QStringLiteral("CLICKED_ACTIVE"), activeOf(*t));
    s.type(QStringLiteral("2"));
    s.key(Qt::Key_Tab);
    s.type(QStringLiteral("apples"));
    s.key(Qt::Key_Tab);
    AppSession::report(QStringLiteral("TAB_WRAPPED"), activeOf(*t));
    s.type(QStringLiteral("3"));
    s.key(Qt::Key_Tab);
    s.type(QStringLiteral("pears"));
    s.key(Qt::Key_Return);
    AppSession::pause(100);
    AppSession::report(QStringLiteral("ENTER_APPENDED"), QStringLiteral("%1 rows, active %2").arg(t->rowCount()).arg(activeOf(*t)));
    s.key(Qt::Key_Left);
    s.typeText(QStringLiteral("=SUM(A2:A3)"));
    s.key(Qt::Key_Return);
    AppSession::pause(100);
    AppSession::report(QStringLiteral("SUM_SHOWN"), cellShown(*t, 3, 0));
    AppSession::report(QStringLiteral("AFTER_SUM"), QStringLiteral("%1 rows, active %2").arg(t->rowCount()).arg(activeOf(*t)));
    s.screenshot(QStringLiteral("2-typed"));
    // Enter edits the blank last row; Enter in it removes the row and leaves the table.
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Return);
    AppSession::pause(150);
    AppSession::report(QStringLiteral("BLANK_ENTER"), QStringLiteral("%1 rows, in table %2")
                                                          .arg(t->rowCount())
                                                          .arg(t->documentSelectionInTable() ? QStringLiteral("yes") : QStringLiteral("no")));

    // Escape puts the cell back as it was.
    clickInWindow(window, cellPointInWindow(*t, window, 1, 1));
    AppSession::pause(450);
    s.type(QStringLiteral("zzz"));
    AppSession::report(QStringLiteral("ESCAPE_EDITING"), t->inlineEditing ? QStringLiteral("yes") : QStringLiteral("no"));
    s.key(Qt::Key_Escape);
    AppSession::pause(100);
    AppSession::report(QStringLiteral("ESCAPED"), cellShown(*t, 1, 1) + (t->inlineEditing ? QStringLiteral(" editing") : QString()));

    // The column header's menu sorts the rows by the column; undo takes the sort back.
    const QPoint header = t->mapTo(&window, (t->chrome().headerRectInWidget(false, 1).center()).toPoint());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, header);
    QApplication::processEvents();
    if (chooseMenuRow(s, window, QStringLiteral("Sort Z → A"))) {
        AppSession::pause(200);
        AppSession::report(QStringLiteral("SORTED"), tableShown(*t));
        AppSession::report(QStringLiteral("SORTED_COLOURS"), colouredCells(*t));
        s.screenshot(QStringLiteral("3-sorted"));
        (void)s.giveKeyboardTo(window);
        s.key(Qt::Key_Z, Qt::ControlModifier);
        AppSession::pause(200);
        t = shownTable(s, window, kCellsTable);
        if (!t)
            return;
        AppSession::report(QStringLiteral("UNDONE"), tableShown(*t));
        AppSession::report(QStringLiteral("UNDONE_COLOURS"), colouredCells(*t));
    }

    // A click on a cell covered by a merged range edits the range's first cell at once.
    if (TableComponentState *m = shownTable(s, window, kMergedTable)) {
        clickInWindow(window, cellPointInWindow(*m, window, 0, 1));
        AppSession::pause(200);
        AppSession::report(QStringLiteral("MERGED_EDITING"),
                           m->inlineEditing ? QStringLiteral("%1,%2").arg(m->editingRow.value_or(-1)).arg(m->editingCol.value_or(-1))
                                            : QStringLiteral("no"));
        s.key(Qt::Key_Escape);
        AppSession::pause(100);
    }
    if (TableComponentState *h = shownTable(s, window, QStringLiteral("t3")))
        AppSession::report(QStringLiteral("HOSTILE_SHOWN"), tableShown(*h));
    t = shownTable(s, window, kCellsTable);
    if (t)
        AppSession::report(QStringLiteral("FINAL"), tableShown(*t));
    s.screenshot(QStringLiteral("4-final"));
    closeMainWindow(s, window);
}

void tableShowPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    if (TableComponentState *t = shownTable(s, window, kCellsTable))
        AppSession::report(QStringLiteral("REOPENED"), tableShown(*t));
    s.screenshot(QStringLiteral("5-reopened"));
    closeMainWindow(s, window);
}

const bool kTablePhases = registerPhase(QStringLiteral("table-cells"), tableCellsPhase) &&
                          registerPhase(QStringLiteral("table-show"), tableShowPhase) &&
                          registerPhase(QStringLiteral("table-merge"), tableMergePhase) &&
                          registerPhase(QStringLiteral("table-long"), tableLongPhase) &&
                          registerPhase(QStringLiteral("table-first-click"), tableFirstClickPhase);

// ---------------------------------------------------------------- the test's side

using TableRun = PhaseRun;
using TableNote = StoredNote;

Json cellRecord(const std::string &text) { return {{"text", text}, {"spans", Json::array()}}; }

Json tableCellsBlock(const std::string &id, const std::vector<std::vector<std::string>> &grid, const Json &attrs) {
    Json cells = Json::array();
    for (const auto &row : grid) {
        Json r = Json::array();
        for (const auto &c : row)
            r.push_back(cellRecord(c));
        cells.push_back(r);
    }
    return {{"id", id},
            {"type", "table"},
            {"content", {{"rows", int(grid.size())}, {"cols", int(grid.front().size())}, {"cells", cells}}},
            {"attrs", attrs}};
}

class TableCells : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTablePhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Tables"), name);
    }

    // "Long table", a table of kLongRows rows (a header and numbered values), "After".
    TableNote writeLongTableNote() {
        std::vector<std::vector<std::string>> grid = {{"Row", "Value"}};
        for (int i = 1; i < kLongRows; ++i)
            grid.push_back({std::to_string(i), "v" + std::to_string(i * 7)});
        const Json root = Json::array({"p0", "t1", "p1"});
        const Json blocks = {{"p0", {{"id", "p0"}, {"type", "paragraph"}, {"content", cellRecord("Long table")}}},
                             {"t1", tableCellsBlock("t1", grid, Json::object())},
                             {"p1", {{"id", "p1"}, {"type", "paragraph"}, {"content", cellRecord("After")}}}};
        return writeNote(QStringLiteral("Long table"), root, blocks);
    }
    TableNote writeNote(const QString &title, const Json &root, const Json &blocks) {
        openVaultService(m_vault);
        const TableNote note = createStoredNote(title, root, blocks, Json::object());
        closeVaultService();
        EXPECT_TRUE(rememberVaultAtLaunch(m_vault));
        return note;
    }

    Json stored(const TableNote &note) { return readStoredDocument(m_vault, note.id); }

    TableRun run(const QString &phase, const TableNote &note) {
        return runApplicationPhase(phase, {QStringLiteral("note=") + note.file}, m_shots);
    }

    static const Json &docOf(const Json &document) { return documentOf(document); }

    QString m_vault;
    QString m_shots;
};

// The text of every stored cell of a table block.
std::vector<std::vector<std::string>> storedCells(const Json &block) {
    std::vector<std::vector<std::string>> out;
    const Json content = block.value("content", Json::object());
    for (const auto &row : content.value("cells", Json::array())) {
        std::vector<std::string> r;
        for (const auto &cell : row)
            r.push_back(cell.value("text", std::string()));
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST_F(TableCells, CellsAreTypedNavigatedSortedAndStoredInTheRealProgram) {
    // The second table carries a merged range and values this program does not know or reads
    // as nothing (a three-digit colour, a key of its own); untouched, it is stored as written.
    const Json mergedAttrs = {{"mergedCells", Json::array({{{"startRow", 0}, {"startCol", 0}, {"endRow", 0}, {"endCol", 1}}})},
                              {"cellColors", {{"1,0", "#abc"}, {"1,1", "#00FF00"}}},
                              {"cellFontSizes", {{"1,1", "big"}}},
                              {"futureKey", {{"nested", Json::array({1, "two", nullptr})}}}};
    // It is stored as another writer may have left it: keys in an order of their own, a first row
    // shorter than the second (the merged range covers the missing cell) and declared sizes
    // smaller than the cells.
    Json merged = Json::object();
    merged["type"] = "table";
    merged["attrs"] = mergedAttrs;
    merged["content"] = {{"cells", Json::array({Json::array({{{"spans", Json::array()}, {"text", "Merged title"}}}),
                                                Json::array({cellRecord("left"), cellRecord("right")})})},
                         {"cols", 1},
                         {"rows", 1}};
    merged["id"] = "t2";
    // The pears row (the third) carries a fill colour: it moves with its row in a sort.
    const Json cellsAttrs = {{"columnWidths", Json::array({120, 200})}, {"cellColors", {{"2,1", "#ffcc00"}}}};
    // A third, hostile table: ragged rows, fewer rows declared than stored, a merge list that is
    // text, sizes of the wrong type. It opens, shows its cells, and keeps every setting as
    // written; untouched, it is stored back exactly as it came.
    const Json hostile = Json::parse(R"({"id":"t3","type":"table","content":{"rows":1,"cols":"two","cells":[[{"text":"x","spans":[]}],
        [{"text":"y","spans":[]},{"text":"z","spans":[]},{"text":"w","spans":[]}],"not a row"]},
        "attrs":{"mergedCells":"A1:B2","rowHeights":[null,-4,"tall"],"columnWidths":{"0":90},"cellColors":{"0,0":["#ff0000"]}}})");
    const Json root = Json::array({"p0", "t1", "p1", "t2", "t3", "p2"});
    const Json blocks = {{"p0", {{"id", "p0"}, {"type", "paragraph"}, {"content", cellRecord("Shopping")}}},
                         {"t1", tableCellsBlock("t1", {{"Qty", "Item"}, {"", ""}, {"", ""}}, cellsAttrs)},
                         {"p1", {{"id", "p1"}, {"type", "paragraph"}, {"content", cellRecord("Between")}}},
                         {"t2", merged},
                         {"t3", hostile},
                         {"p2", {{"id", "p2"}, {"type", "paragraph"}, {"content", cellRecord("End")}}}};
    const TableNote note = writeNote(QStringLiteral("Table cells"), root, blocks);

    const TableRun r = run(QStringLiteral("table-cells"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("CLICKED_ACTIVE"), "1,0") << r.all();
    EXPECT_EQ(r.value("TAB_WRAPPED"), "2,0") << "Tab past the last column goes on to the next row\n" << r.all();
    EXPECT_EQ(r.value("ENTER_APPENDED"), "4 rows, active 3,1") << "Enter on the last row appends one\n" << r.all();
    EXPECT_EQ(r.value("SUM_SHOWN"), "5") << r.all();
    EXPECT_EQ(r.value("AFTER_SUM"), "5 rows, active 4,0") << r.all();
    EXPECT_EQ(r.value("BLANK_ENTER"), "4 rows, in table no") << "Enter on a blank last row removes it and leaves\n" << r.all();
    EXPECT_EQ(r.value("ESCAPE_EDITING"), "yes") << r.all();
    EXPECT_EQ(r.value("ESCAPED"), "apples") << r.all();
    const QString typed = QStringLiteral("Qty;Item|2;apples|3;pears|5;");
    EXPECT_NE(r.value("SORTED"), typed) << "the sort moved rows\n" << r.all();
    EXPECT_TRUE(r.value("SORTED").startsWith(QStringLiteral("Qty;Item|3;pears"))) << r.all();
    EXPECT_EQ(r.value("OPENED_WIDTHS"), "120 200") << "the stored column widths are the grid's\n" << r.all();
    EXPECT_EQ(r.value("OPENED_COLOURS"), "2,1=#ffcc00") << "the stored colour shows\n" << r.all();
    EXPECT_EQ(r.value("SORTED_COLOURS"), "1,1=#ffcc00") << "a cell's colour goes with its row\n" << r.all();
    EXPECT_EQ(r.value("UNDONE"), typed) << r.all();
    EXPECT_EQ(r.value("UNDONE_COLOURS"), "2,1=#ffcc00") << r.all();
    EXPECT_EQ(r.value("MERGED_EDITING"), "0,0") << r.all();
    EXPECT_EQ(r.value("FINAL"), typed) << r.all();

    const Json document = stored(note);
    const Json &doc = docOf(document);
    ASSERT_TRUE(doc.contains("blocks")) << document.dump(1);
    const Json &t1 = doc["blocks"]["t1"];
    const std::vector<std::vector<std::string>> expectedCells = {{"Qty", "Item"}, {"2", "apples"}, {"3", "pears"}, {"=SUM(A2:A3)", ""}};
    EXPECT_EQ(storedCells(t1), expectedCells) << t1.dump(1);
    EXPECT_EQ(t1["content"].value("rows", 0), 4) << t1.dump(1);
    EXPECT_EQ(t1["content"].value("cols", 0), 2) << t1.dump(1);
    EXPECT_EQ(t1.value("attrs", Json::object()).value("columnWidths", Json()), cellsAttrs["columnWidths"]) << t1.dump(1);
    EXPECT_EQ(t1.value("attrs", Json::object()).value("cellColors", Json()), cellsAttrs["cellColors"]) << t1.dump(1);
    EXPECT_EQ(doc["blocks"]["t2"].dump(), merged.dump()) << "the untouched table is stored as written\n" << doc["blocks"]["t2"].dump(1);
    EXPECT_EQ(doc["blocks"]["t3"].dump(), hostile.dump()) << "the untouched hostile table is stored as written\n"
                                                          << doc["blocks"]["t3"].dump(1);
    EXPECT_EQ(r.value("HOSTILE_SHOWN"), "x;;|y;z;w|;;") << r.all();
    EXPECT_EQ(doc["root"], root);

    const TableRun again = run(QStringLiteral("table-show"), note);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("REOPENED"), typed) << again.all();
    EXPECT_EQ(docOf(stored(note))["blocks"]["t1"], t1) << "showing the note again changes nothing stored";
}

TEST_F(TableCells, CellsAreMergedAndUnmergedThroughTheCellMenu) {
    const Json root = Json::array({"p0", "t1", "p1"});
    const Json blocks = {{"p0", {{"id", "p0"}, {"type", "paragraph"}, {"content", cellRecord("Before")}}},
                         {"t1", tableCellsBlock("t1", {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}, Json::object())},
                         {"p1", {{"id", "p1"}, {"type", "paragraph"}, {"content", cellRecord("After")}}}};
    const TableNote note = writeNote(QStringLiteral("Merging"), root, blocks);

    const TableRun r = run(QStringLiteral("table-merge"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("SELECTED"), "0-1,0-1") << r.all();
    // One cell shows over the range: a click anywhere in it lands on its first cell.
    EXPECT_EQ(r.value("MERGED"), "0-1,0-1 0,0") << r.all();
    EXPECT_EQ(r.value("UNMERGED"), "none 1,1") << r.all();
    EXPECT_EQ(r.value("KEYBOARD_AFTER_MENU"), "somewhere") << "a menu change leaves the keyboard with the window's widgets\n" << r.all();
    EXPECT_EQ(r.value("UNDONE"), "0-1,0-1 0,0") << "undo brings the merged range back\n" << r.all();

    const Json document = stored(note);
    const Json &t1 = docOf(document)["blocks"]["t1"];
    const Json expectedRange = Json::array({{{"startRow", 0}, {"startCol", 0}, {"endRow", 1}, {"endCol", 1}}});
    // The order of a range's keys is the writer's own.
    EXPECT_EQ(nlohmann::json::parse(t1.value("attrs", Json::object()).value("mergedCells", Json()).dump()),
              nlohmann::json::parse(expectedRange.dump()))
        << t1.dump(1);
    EXPECT_EQ(t1["content"].value("rows", 0), 3) << t1.dump(1);
    EXPECT_EQ(storedCells(t1).at(2), (std::vector<std::string>{"g", "h", "i"})) << t1.dump(1);
}

TEST_F(TableCells, ALongTableBuildsOnlyTheRowsInViewAndItsColumnBandFloats) {
    const TableNote note = writeLongTableNote();

    const TableRun r = run(QStringLiteral("table-long"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("ROWS"), QString::number(kLongRows)) << r.all();
    EXPECT_EQ(r.value("OPENED_FAR_BUILT"), "no no") << "rows far below the view are not built at first\n" << r.all();
    EXPECT_EQ(r.value("SCROLLED_TARGET_BUILT"), "yes") << "the rows scrolled to are built\n" << r.all();
    // Far fewer cells than the table holds are painted in one frame.
    const int painted = r.value("SCROLLED_CELLS_PAINTED").toInt();
    EXPECT_GT(painted, 0) << r.all();
    EXPECT_LT(painted, kLongRows) << r.all();
    EXPECT_FALSE(r.value("SCROLLED_BUILT").startsWith(QStringLiteral("0-"))) << "the top rows are dropped\n" << r.all();
    EXPECT_EQ(r.value("TABLE_TOP_ABOVE_VIEW"), "yes") << r.all();
    EXPECT_EQ(r.value("BAND_FROM_VIEW_TOP"), "0") << "the column band stays at the top of the view\n" << r.all();
}

TEST_F(TableCells, AfterOpeningAndScrollingTheFirstClickSelectsTheCellAndTypingFillsIt) {
    const TableNote note = writeLongTableNote();

    const TableRun r = run(QStringLiteral("table-first-click"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.value("FIRST_CLICK_ACTIVE"), QStringLiteral("%1,1").arg(kLongTarget)) << r.all();
    EXPECT_EQ(r.value("EDITING_AFTER_TYPING"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("CELL_AFTER_TYPING"), QStringLiteral("Zq")) << r.all();
    EXPECT_FALSE(r.value("BLOCKS_AFTER_TYPING").contains(QStringLiteral("Zq"))) << "the typing went into a paragraph\n" << r.all();
}
