// The table's fill handle and formula entry in the real application on a real display (Xvfb).
// A phase opens a stored note holding a table and, with real clicks and keys: drags the fill
// handle of "Item 9" three rows down, takes the fill back with Control+Z, double-presses the
// handle of "5" beside a filled column, and types "=co" into a cell, takes COUNT from the list
// and clicks B3 into it. The test then reads what the closed application stored.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/table/table_autofill.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_component_state.h"
#include "views/table/table_formula_entry.h"
#include "views/table/table_grid.h"
#include "views/table/table_handles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

TableComponentState *shownFillTable(AppSession &s, QWidget &window) {
    // Looks the table up afresh on each poll for up to 10 seconds and keeps the last match. A
    // timeout is recorded as a failure and gives null, so callers stop on null without reporting
    // again.
    TableComponentState *found = nullptr;
    (void)waitUntil(
        [&] {
            // The id has to be the one the test stores its table block under, "t1".
            for (auto *t : window.findChildren<TableComponentState *>())
                if (t->isVisible() && t->mounted() && t->nodeId() == QStringLiteral("t1"))
                    found = t;
            return found != nullptr;
        },
        10s);
    if (!found)
        s.fail(QStringLiteral("the table does not show"));
    return found;
}

// The grid measures cells in unscaled units, so the centre is multiplied by displayScale before it
// is mapped: a centre of (100, 40) at scale 1.5 becomes (150, 60), then gets the table's offset in
// the window. Rows and columns count from zero.
QPoint fillCellInWindow(TableComponentState &t, QWidget &window, int row, int col) {
    return t.mapTo(&window, (t.grid().cellRectInComponent(row, col).center() * t.displayScale).toPoint());
}

// The click goes to the native window, not to a chosen widget, so Qt itself decides which widget
// lies under the point.
void fillClickAt(QWidget &window, QPoint at) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
}

// Selects the cell with a click and edits it with a second; its fill handle then shows.
FillHandleWidget *fillEditWithHandle(AppSession &s, QWidget &window, TableComponentState &t, int row, int col) {
    fillClickAt(window, fillCellInWindow(t, window, row, col));
    // Longer than Qt's usual 400 ms double-click interval, so the next click counts as a separate
    // one.
    AppSession::pause(450);
    fillClickAt(window, fillCellInWindow(t, window, row, col));
    // Declared outside the wait and read again on each poll, since the handle may not exist until
    // the edit has begun.
    FillHandleWidget *handle = nullptr;
    (void)waitUntil([&] {
        handle = t.autoFill().handle();
        return t.inlineEditing && handle && handle->isVisible();
    }, 5s);
    if (!handle || !handle->isVisible()) {
        s.fail(QStringLiteral("no fill handle on the edited cell %1,%2").arg(row).arg(col));
        return nullptr;
    }
    // A press this soon after an earlier one would count as its second press.
    AppSession::pause(int(TableAutoFill::kQuickPressMs) + 50);
    return handle;
}

QString fillColumnShown(TableComponentState &t, int col, int from, int to) {
    QStringList out;
    for (int r = from; r <= to; ++r) {
        const auto content = t.cells().cellContent(r, col);
        out << (content ? content->plainText() : QStringLiteral("<none>"));
    }
    return out.join(QLatin1Char(';'));
}

// The steps build on each other: undo must restore column A before the double press, and the
// formula later refers to a cell that press filled. Results leave as named reports, which the test
// compares after the application has closed.
void tableFillPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    TableComponentState *t = shownFillTable(s, window);
    if (!t)
        return;

    // The handle of "Item 9" dragged three rows down.
    FillHandleWidget *handle = fillEditWithHandle(s, window, *t, 1, 0);
    if (!handle)
        return;
    const QPoint from = handle->mapTo(&window, handle->rect().center());
    // Row 4 lies three rows below the source in row 1.
    const QPoint to = fillCellInWindow(*t, window, 4, 0);
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    AppSession::pause(50);
    // The pointer passes through the midpoint before it reaches the target, so the drag has a
    // position between press and release.
    QTest::mouseMove(window.windowHandle(), (from + to) / 2);
    AppSession::pause(50);
    QTest::mouseMove(window.windowHandle(), to);
    AppSession::pause(100);
    // Read while the button is still down, because it is the live target of the drag that is
    // wanted here.
    AppSession::report(QStringLiteral("DRAG_TARGET"), t->autoFillTarget ? QStringLiteral("%1,%2").arg(t->autoFillTarget->row).arg(t->autoFillTarget->col)
                                                                         : QStringLiteral("none"));
    s.screenshot(QStringLiteral("1-dragging"));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
    (void)waitUntil([&] { return fillColumnShown(*t, 0, 2, 4) != QStringLiteral("a;b;c"); }, 5s);
    // The wait ends once the three cells differ from "a;b;c". A timeout is not a failure in
    // itself: the unchanged text is reported and the test's comparison shows it.
    AppSession::report(QStringLiteral("DRAG_FILLED"), fillColumnShown(*t, 0, 2, 4));
    s.screenshot(QStringLiteral("2-filled"));

    // Control+Z takes the whole fill back.
    AppSession::pause(200);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    (void)waitUntil([&] { return (t = shownFillTable(s, window)) && fillColumnShown(*t, 0, 2, 4) == QStringLiteral("a;b;c"); }, 5s);
    // The wait assigned t anew on each poll, so undo may replace the table widget without leaving
    // a stale pointer here. It is null if no table showed.
    if (!t)
        return;
    // Starts at row 1 to show that the source cell kept its text as well.
    AppSession::report(QStringLiteral("UNDONE"), fillColumnShown(*t, 0, 1, 4));

    // A quick double press on the handle of "5": the column fills as far as column A does.
    handle = fillEditWithHandle(s, window, *t, 1, 1);
    if (!handle)
        return;
    const QPoint at = handle->mapTo(&window, handle->rect().center());
    // No pause between the two clicks, as they must fall within kQuickPressMs of each other. The
    // pause at the end of fillEditWithHandle keeps the earlier clicks from being counted with
    // them.
    fillClickAt(window, at);
    fillClickAt(window, at);
    (void)waitUntil([&] { return fillColumnShown(*t, 1, 2, 5) == QStringLiteral("6;7;8;9"); }, 5s);
    // Reads one row past the expected end: column A is filled down to row 5, so row 6 must stay
    // empty and the text ends in a semicolon, "5;6;7;8;9;".
    AppSession::report(QStringLiteral("COLUMN_FILLED"), fillColumnShown(*t, 1, 1, 6));
    // The order is first row, last row, first column, last column; "1-5,1-1" is column B from the
    // source to the last filled cell.
    const auto bounds = t->selectionBounds();
    AppSession::report(QStringLiteral("COLUMN_SELECTED"), QStringLiteral("%1-%2,%3-%4").arg(bounds[0]).arg(bounds[1]).arg(bounds[2]).arg(bounds[3]));
    s.screenshot(QStringLiteral("3-column"));

    // A formula typed with the function list, and a click on B3.
    fillClickAt(window, fillCellInWindow(*t, window, 0, 2));
    // One click only selects the cell; the typing that follows opens the edit and replaces the "F"
    // in it.
    AppSession::pause(450);
    s.type(QStringLiteral("=co"));
    (void)waitUntil([&] { return t->formulaEntry().list() && t->formulaEntry().list()->isVisible(); }, 5s);
    // Stays empty if the list never showed, which the test then sees as a mismatch.
    QStringList names;
    if (FormulaSuggestionList *list = t->formulaEntry().list(); list && list->isVisible())
        for (const FunctionDef &f : list->entries())
            names << f.name;
    AppSession::report(QStringLiteral("SUGGESTED"), names.join(QLatin1Char(' ')));
    if (FormulaSuggestionList *list = t->formulaEntry().list()) {
        // Taken in global coordinates to compare with the screen; contains() needs the whole list
        // inside it, not just an overlap.
        const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
        const QScreen *screen = window.screen();
        AppSession::report(QStringLiteral("LIST_ON_SCREEN"), screen && screen->geometry().contains(box) ? QStringLiteral("yes") : QStringLiteral("no"));
        AppSession::report(QStringLiteral("LIST_KEEPS_KEYBOARD"), QApplication::focusWidget() == t->inlineEditFocusNode.data() ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    AppSession::pause(200);
    s.screenshotScreen(QStringLiteral("4-suggestions"));
    // With the list open, Return takes the entry COUNT instead of ending the edit. The caret lands
    // between the brackets: "=COUNT(" is 7 characters, hence "=COUNT() @7".
    s.key(Qt::Key_Return);
    AppSession::pause(100);
    const CellEditValue &value = t->cellEditingController.value();
    AppSession::report(QStringLiteral("INSERTED"), QStringLiteral("%1 @%2").arg(value.text).arg(value.selectionBase));
    // Row 2, column 1 is B3. While the formula is being edited, the click writes that reference at
    // the caret.
    fillClickAt(window, fillCellInWindow(*t, window, 2, 1));
    AppSession::pause(100);
    AppSession::report(QStringLiteral("CLICKED_REF"), t->cellEditingController.text());
    // Each range is written as start-end with zero-based cells, so B3 alone gives "2,1-2,1".
    QStringList tinted;
    for (const FormulaReference &ref : t->formulaReferences)
        tinted << QStringLiteral("%1,%2-%3,%4").arg(ref.startRow).arg(ref.startCol).arg(ref.endRow).arg(ref.endCol);
    AppSession::report(QStringLiteral("TINTED"), tinted.join(QLatin1Char(' ')));
    s.screenshot(QStringLiteral("5-reference"));
    // The list is closed by now, so this Return commits the formula, which has to happen before
    // the window closes.
    s.key(Qt::Key_Return);
    AppSession::pause(200);
    closeMainWindow(s, window);
}

// Runs during static initialisation, so the phase is known by name before any test body starts.
const bool kFillPhases = registerPhase(QStringLiteral("table-fill"), tableFillPhase);

// ---------------------------------------------------------------- the test's side

Json fillCell(const std::string &text) { return {{"text", text}, {"spans", Json::array()}}; }

// Reduces a stored table block to its cell texts and drops the spans. Missing content or cells
// give an empty grid and a missing text an empty string, so such a block shows up as a plain
// mismatch.
std::vector<std::vector<std::string>> fillStoredGrid(const Json &block) {
    std::vector<std::vector<std::string>> out;
    for (const auto &row : block.value("content", Json::object()).value("cells", Json::array())) {
        std::vector<std::string> r;
        for (const auto &cell : row)
            r.push_back(cell.value("text", std::string()));
        out.push_back(r);
    }
    return out;
}

} // namespace

TEST(TableFillInTheApp, TheFillHandleAndTheFormulaListWorkWithRealEventsAndAreStored) {
    ASSERT_TRUE(kFillPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("TableFill"), currentTestName());
    // Column A is filled through row 5 and column B only through row 1, which gives the double
    // press a neighbour to follow and a row to stop at.
    const std::vector<std::vector<std::string>> grid = {{"Item", "N", "F"}, {"Item 9", "5", ""}, {"a", "", ""},
                                                        {"b", "", ""},       {"c", "", ""},      {"d", "", ""},
                                                        {"", "", ""}};
    Json cells = Json::array();
    for (const auto &row : grid) {
        Json r = Json::array();
        for (const auto &c : row)
            r.push_back(fillCell(c));
        cells.push_back(r);
    }
    // The row and column counts are written by hand and must match the grid above.
    const Json table = {{"id", "t1"}, {"type", "table"}, {"content", {{"rows", 7}, {"cols", 3}, {"cells", cells}}}, {"attrs", Json::object()}};
    const Json root = Json::array({"p0", "t1", "p1"});
    const Json blocks = {{"p0", {{"id", "p0"}, {"type", "paragraph"}, {"content", fillCell("Fills")}}},
                         {"t1", table},
                         {"p1", {{"id", "p1"}, {"type", "paragraph"}, {"content", fillCell("After")}}}};
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Fills"), root, blocks, Json::object());
    // The test lets go of the vault before the application opens it.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("table-fill"), {QStringLiteral("note=") + note.file}, shots);
    // Checked first and fatally: a phase that failed returns early, and its absent reports would
    // only add misleading mismatches.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("DRAG_TARGET"), "4,0") << r.all();
    // The number at the end of the text counts up, 9 to 10, 11 and 12, and overwrites a, b and c.
    EXPECT_EQ(r.value("DRAG_FILLED"), "Item 10;Item 11;Item 12") << r.all();
    EXPECT_EQ(r.value("UNDONE"), "Item 9;a;b;c") << "one Control+Z takes the whole fill back\n" << r.all();
    EXPECT_EQ(r.value("COLUMN_FILLED"), "5;6;7;8;9;") << r.all();
    EXPECT_EQ(r.value("COLUMN_SELECTED"), "1-5,1-1") << r.all();
    // Compares names and order exactly, so a change to either in the suggestions has to be made
    // here too.
    EXPECT_EQ(r.value("SUGGESTED"), "COUNT COUNTA COUNTROW COUNTCOL COL COLS") << r.all();
    EXPECT_EQ(r.value("LIST_ON_SCREEN"), "yes") << r.all();
    EXPECT_EQ(r.value("LIST_KEEPS_KEYBOARD"), "yes") << "the cell editor keeps the keyboard while the list shows\n" << r.all();
    EXPECT_EQ(r.value("INSERTED"), "=COUNT() @7") << r.all();
    EXPECT_EQ(r.value("CLICKED_REF"), "=COUNT(B3)") << r.all();
    EXPECT_EQ(r.value("TINTED"), "2,1-2,1") << r.all();

    const Json stored = readStoredDocument(vault, note.id);
    const Json &doc = documentOf(stored);
    // Fatal because doc is const, and reading a missing key of a const Json with [] is undefined.
    ASSERT_TRUE(doc.contains("blocks")) << doc.dump(1);
    // Column A is back to its original text after the undo, column B holds the fill, and C1 stores
    // the formula itself, not its result.
    const std::vector<std::vector<std::string>> expected = {{"Item", "N", "=COUNT(B3)"}, {"Item 9", "5", ""}, {"a", "6", ""},
                                                            {"b", "7", ""},             {"c", "8", ""},     {"d", "9", ""},
                                                            {"", "", ""}};
    EXPECT_EQ(fillStoredGrid(doc["blocks"]["t1"]), expected) << doc["blocks"]["t1"].dump(1);
}
