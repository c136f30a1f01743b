/*
 * Drives a real math edit dialog with simulated keys and clicks and checks what its symbol section
 * writes into the formula input. SymbolDialog owns one dialog and wraps the steps the tests
 * repeat: search, look a chip up by id, click it, then read back the text and selection. Recent
 * symbols and the grid height live in MathSymbolMemory, which outlasts a dialog. The fixture
 * therefore resets it around each test, and two tests open a second dialog to see what carried
 * over.
 */
#include "core/math/latex_placeholder.h"
#include "core/math/symbol_palette.h"
#include "views/math/math_edit_dialog.h"
#include "views/math/math_formula_view.h"
#include "views/math/math_symbol_section.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <memory>

using namespace zd;

namespace {

// Owns the dialog through a unique_ptr, so it can be moved but not copied, and the dialog goes
// away with its holder. The accessors read the live widgets on each call and cache nothing.
struct SymbolDialog {
    std::unique_ptr<MathEditDialogState> state;
    MathSymbolSection *section() const { return state->symbolSection(); }
    QString text() const { return state->input()->toPlainText(); }
    std::pair<int, int> selection() const {
        const QTextCursor c = state->input()->textCursor();
        return {c.selectionStart(), c.selectionEnd()};
    }
    // Three passes rather than one, because handling an event can post further ones, such as a
    // relayout after chips change. The number is fixed, so work that finishes later needs
    // waitUntil instead.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Typing over the selected text replaces the previous query. An empty query needs its own key,
    // since keyClicks with an empty string sends nothing and the old text would stay.
    void search(const QString &query) const {
        QLineEdit *field = section()->searchField();
        field->selectAll();
        if (query.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, query);
        }
        settle();
    }
    // Looks only at the chips now in the grid, so a symbol that the current search or category
    // filters out gives nullptr.
    DialogSymbolChip *gridChip(const QString &id) const {
        for (DialogSymbolChip *chip : section()->gridChips()) {
            if (chip->entry().id == id) {
                return chip;
            }
        }
        return nullptr;
    }
    // A null widget fails the test but returns from this helper only, and the caller runs on. A
    // test that dereferences the widget itself has to assert it first.
    void click(QWidget *widget) const {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
        settle();
    }
};

// The locale is fixed because a test compares an English label. The window is exposed and
// activated so that visibility and focus checks mean something. The exposure check is an EXPECT
// since an ASSERT cannot return from a function that has a result.
SymbolDialog openSymbolDialog(const QString &latex) {
    MathEditDialog config;
    config.latex = latex;
    SymbolDialog dialog;
    dialog.state = std::make_unique<MathEditDialogState>(config, nullptr, QStringLiteral("en_US"));
    dialog.state->resize(640, 760);
    dialog.state->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.state.get()));
    dialog.state->activateWindow();
    SymbolDialog::settle();
    return dialog;
}

class MathSymbolSectionTest : public ::testing::Test {
protected:
    // Reset before as well as after, so neither an earlier user of this process-wide state nor
    // this test's own clicks leak into the next test.
    void SetUp() override { MathSymbolMemory::resetForTesting(); }
    void TearDown() override { MathSymbolMemory::resetForTesting(); }
};

} // namespace

TEST_F(MathSymbolSectionTest, SearchAlphaInsertsTheCommandAndKeepsItAsRecentForTheNextDialog) {
    {
        // The inner scope destroys this dialog before the second one opens, so the recent chip
        // seen there can only come from MathSymbolMemory.
        SymbolDialog dialog = openSymbolDialog(QStringLiteral("x+"));
        QTextCursor caret = dialog.state->input()->textCursor();
        // Position 2 is the end of "x+", so the command has to land behind the existing text.
        caret.setPosition(2);
        dialog.state->input()->setTextCursor(caret);
        EXPECT_FALSE(dialog.section()->recentRow()->isVisible()) << "nothing used yet";
        dialog.search(QStringLiteral("alpha"));
        EXPECT_EQ(dialog.section()->symbolQuery(), QStringLiteral("alpha"));
        DialogSymbolChip *alpha = dialog.gridChip(QStringLiteral("alpha"));
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->tooltipText(), alpha->entry().display + QStringLiteral("  \\alpha"));
        dialog.click(alpha);
        EXPECT_EQ(dialog.text(), QStringLiteral("x+\\alpha"));
        // Two characters of "x+" and six of "\alpha" put the caret at 8, with nothing selected.
        EXPECT_EQ(dialog.selection(), std::make_pair(8, 8));
        EXPECT_TRUE(dialog.state->input()->hasFocus());
        // The caret right behind the command offers its completions, as if it had been typed.
        ASSERT_FALSE(dialog.state->suggestions().isEmpty());
        EXPECT_EQ(dialog.state->suggestions().first().command, QStringLiteral("\\alpha"));
        EXPECT_EQ(MathSymbolMemory::recentSymbolIds(), QStringList{QStringLiteral("alpha")});
        // While a search text is present the recent row stays hidden; cleared, it shows.
        EXPECT_FALSE(dialog.section()->recentRow()->isVisible());
        dialog.search(QString());
        EXPECT_TRUE(dialog.section()->recentRow()->isVisible());
    }
    // A new dialog of the same process shows it in its recent row; a click inserts it again.
    SymbolDialog again = openSymbolDialog(QString());
    ASSERT_TRUE(again.section()->recentRow()->isVisible());
    const QList<DialogSymbolChip *> recent = again.section()->recentChips();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent.first()->entry().id, QStringLiteral("alpha"));
    again.click(recent.first());
    EXPECT_EQ(again.text(), QStringLiteral("\\alpha"));
}

TEST_F(MathSymbolSectionTest, FracOverASelectionSelectsItsFirstSlotAndLeadsTheRecentRow) {
    SymbolDialog dialog = openSymbolDialog(QStringLiteral("a+b"));
    // Remembered before the click on frac, so the final order shows that a newly used symbol goes
    // in front of older ones.
    MathSymbolMemory::rememberRecent(QStringLiteral("alpha"));
    // textCursor() hands out a copy, so the selection takes effect only once it is set back on the
    // input.
    QTextCursor all = dialog.state->input()->textCursor();
    all.select(QTextCursor::Document);
    dialog.state->input()->setTextCursor(all);
    dialog.search(QStringLiteral("frac"));
    DialogSymbolChip *frac = dialog.gridChip(QStringLiteral("frac"));
    ASSERT_NE(frac, nullptr);
    dialog.click(frac);
    EXPECT_EQ(dialog.text(), QString::fromUtf16(u"\\frac{⬚}{⬚}"));
    // "\frac{" is six characters long and the placeholder is one UTF-16 unit, so the first slot
    // spans 6 to 7. The selected "a+b" is replaced, not moved into the slot.
    EXPECT_EQ(dialog.selection(), std::make_pair(6, 7));
    EXPECT_EQ(MathSymbolMemory::recentSymbolIds(), (QStringList{QStringLiteral("frac"), QStringLiteral("alpha")}));
}

TEST_F(MathSymbolSectionTest, CategoryChipsFilterAndASecondClickClears) {
    SymbolDialog dialog = openSymbolDialog(QString());
    const int all = dialog.section()->gridChips().size();
    // An empty query and no category mean no filter, so the grid must show as many chips as the
    // entry function returns.
    EXPECT_EQ(static_cast<std::size_t>(all), mathDialogGridEntries(QString(), std::nullopt).size());
    for (DialogSymbolChip *chip : dialog.section()->gridChips()) {
        ASSERT_FALSE(chip->entry().isUnicode()) << chip->entry().id.toStdString();
    }
    dialog.click(dialog.section()->categoryChip(QStringLiteral("greek")));
    EXPECT_EQ(dialog.section()->selectedCategory(), QStringLiteral("greek"));
    const QList<DialogSymbolChip *> greek = dialog.section()->gridChips();
    ASSERT_FALSE(greek.isEmpty());
    EXPECT_LT(greek.size(), all);
    for (DialogSymbolChip *chip : greek) {
        EXPECT_EQ(chip->entry().category, QStringLiteral("greek"));
    }
    // The same chip acts as a toggle: clicking the selected category clears it, and the full count
    // from the start must come back.
    dialog.click(dialog.section()->categoryChip(QStringLiteral("greek")));
    EXPECT_FALSE(dialog.section()->selectedCategory().has_value());
    EXPECT_EQ(dialog.section()->gridChips().size(), all);
    // A search that finds nothing says so.
    dialog.search(QStringLiteral("zzqqxx"));
    EXPECT_TRUE(dialog.section()->gridChips().isEmpty());
    EXPECT_TRUE(dialog.section()->noMatchLabel()->isVisible());
    EXPECT_EQ(dialog.section()->noMatchLabel()->text(), QStringLiteral("No match"));
    // Collapsing the header hides everything below it.
    dialog.click(dialog.section()->header());
    EXPECT_FALSE(dialog.section()->symbolsExpanded());
    EXPECT_FALSE(dialog.section()->searchField()->isVisible());
    dialog.click(dialog.section()->header());
    EXPECT_TRUE(dialog.section()->searchField()->isVisible());
}

// Each drag starts from the height the previous one left. The first is cut off at the lower limit
// of 64, the second gives 64 + 40 = 104, and the third would give 1004 but stops at the upper
// limit of 320.
TEST_F(MathSymbolSectionTest, ResizeHandleClampsAndDoubleClickResets) {
    SymbolDialog dialog = openSymbolDialog(QString());
    MathSymbolResizeHandle *handle = dialog.section()->resizeHandle();
    const QPoint centre = handle->rect().center();
    struct Case {
        int dragBy;
        int expected;
    };
    const Case cases[] = {{-500, 64}, {40, 104}, {900, 320}};
    for (const Case &c : cases) {
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
        // Built by hand so that it carries the held left button and a shifted global position. The
        // local position stays at the centre, so the handle must take the distance from the global
        // one.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre), QPointF(handle->mapToGlobal(centre + QPoint(0, c.dragBy))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_EQ(MathSymbolMemory::symbolPanelHeight(), c.expected) << c.dragBy;
        EXPECT_EQ(dialog.section()->gridBox()->height(), c.expected);
    }
    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(MathSymbolMemory::symbolPanelHeight(), 100);
    // The height holds for the next dialog.
    MathSymbolMemory::setSymbolPanelHeight(150);
    SymbolDialog next = openSymbolDialog(QString());
    EXPECT_EQ(next.section()->gridBox()->height(), 150);
}

TEST_F(MathSymbolSectionTest, MatrixEntryOpensTheGeneratorWhichWritesTheFullStructure) {
    SymbolDialog dialog = openSymbolDialog(QString());
    // The search text uses the multiplication sign while the entry's id is plain "mxn".
    dialog.search(QStringLiteral("m\u00D7n"));
    DialogSymbolChip *mxn = dialog.gridChip(QStringLiteral("mxn"));
    ASSERT_NE(mxn, nullptr);
    dialog.click(mxn);
    MathSymbolSection *s = dialog.section();
    ASSERT_TRUE(s->structureGeneratorOpen());
    EXPECT_TRUE(s->generator()->isVisible());
    EXPECT_FALSE(s->gridBox()->isVisible());
    EXPECT_EQ(s->structureKind(), LatexStructureKind::matrix);
    EXPECT_EQ(s->structureRows(), 3);
    EXPECT_EQ(s->structureCols(), 3);
    EXPECT_EQ(s->matrixEnvironment(), QStringLiteral("pmatrix"));
    EXPECT_TRUE(MathSymbolMemory::recentSymbolIds().isEmpty()) << "opening the generator is no use of a symbol";
    EXPECT_TRUE(dialog.text().isEmpty());

    // Which options show for each kind.
    struct KindCase {
        LatexStructureKind kind;
        bool columns, brackets;
    };
    // Matrix comes last on purpose: the steps below need both the column spinner and the bracket
    // choice on screen.
    const KindCase kinds[] = {{LatexStructureKind::cases, false, false},
                              {LatexStructureKind::array, true, false},
                              {LatexStructureKind::aligned, false, false},
                              {LatexStructureKind::matrix, true, true}};
    for (const KindCase &k : kinds) {
        dialog.click(s->kindChip(k.kind));
        EXPECT_EQ(s->structureKind(), k.kind);
        EXPECT_TRUE(s->rowsSpinner()->isVisible());
        EXPECT_EQ(s->colsOption()->isVisible(), k.columns);
        EXPECT_EQ(s->bracketOption()->isVisible(), k.brackets);
    }
    // Rows down to 1 disables minus; up to 12 disables plus.
    for (int i = 0; i < 4; ++i) {
        dialog.click(s->rowsSpinner()->minusButton());
    }
    EXPECT_EQ(s->structureRows(), 1);
    EXPECT_FALSE(s->rowsSpinner()->minusButton()->isEnabled());
    // Eleven clicks lead from 1 to 12, and the remaining rounds are skipped once plus is disabled.
    for (int i = 0; i < 14; ++i) {
        if (s->rowsSpinner()->plusButton()->isEnabled()) {
            dialog.click(s->rowsSpinner()->plusButton());
        }
    }
    EXPECT_EQ(s->structureRows(), 12);
    EXPECT_FALSE(s->rowsSpinner()->plusButton()->isEnabled());
    // 5 rows, 2 columns, square brackets.
    for (int i = 0; i < 7; ++i) {
        dialog.click(s->rowsSpinner()->minusButton());
    }
    dialog.click(s->colsSpinner()->minusButton());
    dialog.click(s->bracketChoice(QStringLiteral("bmatrix")));
    EXPECT_EQ(s->structureRows(), 5);
    EXPECT_EQ(s->structureCols(), 2);
    // The preview is shortened: of the five rows it draws three and then \vdots, while both
    // columns stay. The inserted text below has all five rows.
    EXPECT_EQ(s->structurePreviewSource(),
              QStringLiteral("\\begin{bmatrix} \\cdot & \\cdot \\\\ \\cdot & \\cdot \\\\ \\cdot & \\cdot \\\\ \\vdots "
                             "\\end{bmatrix}"));
    // Rendering finishes asynchronously. Either an image or the error text counts as a result, so
    // the test does not depend on the formula being drawable here.
    EXPECT_TRUE(test::waitUntil([s] { return !s->structurePreview()->isPending(); }));
    EXPECT_TRUE(s->structurePreview()->hasImage() || s->structurePreview()->shownError() == QStringLiteral("Preview error"));

    dialog.click(s->generatorInsert());
    EXPECT_FALSE(s->structureGeneratorOpen());
    EXPECT_TRUE(s->gridBox()->isVisible());
    EXPECT_EQ(dialog.text(), buildLatexStructure(LatexStructureKind::matrix, 5, 2, QStringLiteral("bmatrix")));
    // 5 rows of 2 columns make 10 slots, and the first of them ends up selected, ready to be typed
    // over.
    EXPECT_EQ(countLatexPlaceholders(dialog.text()), 10);
    const int first = static_cast<int>(dialog.text().indexOf(kLatexPlaceholder));
    EXPECT_EQ(dialog.selection(), std::make_pair(first, first + 1));
    EXPECT_TRUE(MathSymbolMemory::recentSymbolIds().isEmpty()) << "structures are not recent symbols";

    // Cancel closes the generator without writing.
    s->openStructureGenerator();
    const QString before = dialog.text();
    dialog.click(s->generatorCancel());
    EXPECT_FALSE(s->structureGeneratorOpen());
    EXPECT_EQ(dialog.text(), before);
}
