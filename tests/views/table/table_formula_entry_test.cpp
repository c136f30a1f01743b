// Typing a formula into a cell of the real rich editor: the function list follows the name
// before the caret, Enter inserts the highlighted function with the caret between its
// parentheses, a click on another cell inserts its label, and the referenced cells are tinted,
// clamped to the table however far a pasted range reaches.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_formula_entry.h"
#include "views/table/table_grid.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include "folivane/model/mutable_document.h"

#include "support/english_texts.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// Drives formula typing from plain string functions up to the real editor. The first three tests
// check the function list, the search for a name before the caret and the insertion of a call on
// bare text and caret values. The fixture then loads a document with an empty table into a rich
// editor, clicks cells and sends keys, and reads back the suggestion list, the edited value and
// the tinted references. Each test calls the fixture's open first, since the other helpers use the
// table state that it finds.
QStringList namesOf(const std::vector<FunctionDef> &functions) {
    QStringList out;
    for (const FunctionDef &f : functions)
        out << f.name;
    return out;
}

// Suggestions keep the order of the full list rather than the alphabet, so COUNT comes before COL.
// An empty prefix offers nothing instead of all 27 functions.
TEST(FormulaFunctions, TheEvaluatorsFunctionsInListOrder) {
    test::EnglishTexts english;
    const auto all = formulaFunctions();
    ASSERT_EQ(all.size(), 27u);
    EXPECT_EQ(all.front().signature, "SUM(range)");
    EXPECT_EQ(all.front().description, "Sum of values in range");
    EXPECT_EQ(all[16].signature, "POWER(base, exp)");
    EXPECT_EQ(all.back().name, "COLS");
    // Ties each example to its own name, so a new entry whose example was copied from another
    // function fails here.
    for (const FunctionDef &f : all)
        EXPECT_TRUE(f.example.startsWith(f.name + u'(')) << f.name.toStdString();
    EXPECT_EQ(namesOf(functionSuggestions("CO")), (QStringList{"COUNT", "COUNTA", "COUNTROW", "COUNTCOL", "COL", "COLS"}));
    EXPECT_EQ(namesOf(functionSuggestions("R")), (QStringList{"ROUND", "ROUNDUP", "ROUNDDOWN", "ROW", "ROWS"}));
    EXPECT_TRUE(functionSuggestions("XYZ").empty());
    EXPECT_TRUE(functionSuggestions("").empty());
}

// The prefix is the run of letters that ends at the caret, returned in capitals, with -1 and no
// value when there is none. For "=A1+ro" with the caret at 6 the walk passes o and r and stops at
// the plus, giving start 4 and "RO". The character before the letters counts too: after a space or
// a colon the same letters are no function name. Carets at 0 or past the end of the text also
// yield nothing.
TEST(FormulaFunctions, TheNamePrefixBeforeTheCaret) {
    struct Case {
        const char *text;
        int caret;
        int start;
        std::optional<QString> prefix;
    } cases[] = {
        {"=su", 3, 1, "SU"},
        {"=A1+ro", 6, 4, "RO"},
        {"=SUM(A", 6, 5, "A"},
        {"=A1", 3, -1, std::nullopt},  // a digit before the caret
        {"=", 1, -1, std::nullopt},    // no letter
        {"=SUM(", 5, -1, std::nullopt}, // right after "("
        {"sum", 3, 0, "SUM"},          // the text's start ends the walk
        {"=a b", 4, -1, std::nullopt}, // a space
        {"=ab:cd", 6, -1, std::nullopt},
        {"=su", 0, -1, std::nullopt},
        {"=su", 4, -1, std::nullopt},
        {"=x,mi", 5, 3, "MI"},
        {"=é", 2, -1, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(findFunctionPrefixStart(text, c.caret), c.start) << c.text << " @" << c.caret;
        EXPECT_EQ(extractFunctionPrefix(CellEditValue::caretAt(text, c.caret)), c.prefix) << c.text << " @" << c.caret;
    }
}

// The letters before the caret give way to the name and its parentheses, and text after the caret
// stays. In "=A1+s" the prefix starts at 4, and the four characters of "SUM(" put the caret at 8.
TEST(FormulaFunctions, InsertingAFunctionReplacesThePrefix) {
    const FunctionDef sum{"SUM", "SUM(range)", "", "SUM(A1:A10)"};
    struct Case {
        const char *text;
        int caret;
        const char *expected;
        int expectedCaret;
    } cases[] = {
        {"=su", 3, "=SUM()", 5},
        {"=SU)", 3, "=SUM()", 5}, // a closing parenthesis after the caret is kept, not doubled
        {"=A1+s", 5, "=A1+SUM()", 8},
        {"=", 1, "=SUM()", 5},     // no prefix: inserted at the caret
        {"=su", -1, "=SUM()", 5}, // no caret: as if at the end
        {"=s+1", 2, "=SUM()+1", 5},
    };
    for (const Case &c : cases) {
        const CellEditValue got = insertFunctionCall(CellEditValue::caretAt(QString::fromUtf8(c.text), c.caret), sum);
        EXPECT_EQ(got.text, QString::fromUtf8(c.expected)) << c.text;
        EXPECT_EQ(got.selectionBase, c.expectedCaret) << c.text;
        // The base alone would not show whether text was left selected; a collapsed selection
        // makes it a plain caret.
        EXPECT_TRUE(got.collapsed());
    }
}

// Holds the editor that owns the screen under test and a plain pointer to the table state inside
// it, which is valid only while that editor lives.
class FormulaEntryInRichEditor : public ::testing::Test {
protected:
    test::EnglishTexts m_english;
    std::unique_ptr<RichDocEditor> m_editor;
    TableComponentState *m_table = nullptr;

    // A temporary editor state writes the document as draft JSON and the real editor loads that
    // draft, so the table goes through the normal loading path. The paragraphs above and below
    // give the table neighbours.
    void open(int rows, int cols) {
        RichDocEditorState writer;
        writer.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")), TableNode::empty("tb", rows, cols),
                                    std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
        RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        m_editor = std::make_unique<RichDocEditor>(std::move(params));
        m_editor->resize(900, 700);
        m_editor->show();
        QApplication::setActiveWindow(m_editor.get());
        // The table state appears only after loading and layout, and cell rectangles are of use
        // only once cells have been painted, so clicks must wait for all three conditions.
        ASSERT_TRUE(test::waitUntil([&] {
            m_table = m_editor->tableHost().states().value(QStringLiteral("tb"));
            return m_table && m_table->isVisible() && m_table->grid().cellsPaintedLastFrame() > 0;
        }, 10s));
    }
    // Looks the node up in the current document at each call, so a test reads the committed text
    // and not a node it fetched earlier.
    std::shared_ptr<const TableNode> table() const {
        return nodeAs<TableNode>(m_editor->state().tryGetDocumentOrNull()->getNodeById("tb"));
    }
    // Row and column count from zero, so clickCell(2, 1) hits B3. The short wait lets queued
    // events run before the test looks at the result.
    void clickCell(int row, int col) {
        QTest::mouseClick(m_table, Qt::LeftButton, {}, m_table->grid().cellRectInComponent(row, col).center().toPoint());
        QTest::qWait(20);
    }
    // Keys go to whichever widget has the focus at that moment, because focus can move between the
    // table and its inline editor; the table is the fallback when nothing has it.
    QWidget *keyTarget() const {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : static_cast<QWidget *>(m_table);
    }
    void type(const QString &text) {
        QTest::keyClicks(keyTarget(), text);
        QTest::qWait(20);
    }
    void press(Qt::Key key) {
        QTest::keyClick(keyTarget(), key);
        QTest::qWait(20);
    }
    // A list that exists but is hidden counts as none, so tests can compare with null for both
    // cases.
    FormulaSuggestionList *shownList() const {
        FormulaSuggestionList *list = m_table->formulaEntry().list();
        return list && list->isVisible() ? list : nullptr;
    }
    const CellEditValue &edited() const { return m_table->cellEditingController.value(); }
};

TEST_F(FormulaEntryInRichEditor, SuggestionsInsertionAndReferencesByClicking) {
    open(5, 3);
    clickCell(0, 0);
    type("=co");
    ASSERT_TRUE(test::waitUntil([&] { return shownList() != nullptr; })) << "the list follows the typing";
    EXPECT_EQ(namesOf(shownList()->entries()), (QStringList{"COUNT", "COUNTA", "COUNTROW", "COUNTCOL", "COL", "COLS"}));
    EXPECT_EQ(shownList()->highlighted(), 0) << "COUNT highlighted";
    const QWidget *editor = m_table->inlineEdit().inlineCellEditor();
    const QPoint textBottom = editor->mapToGlobal(QPoint(11, editor->height() - 9));
    EXPECT_EQ(shownList()->mapToGlobal(QPoint(0, 0)), textBottom + QPoint(0, 2)) << "2 below the edited text field, at its left edge";

    // Down and Up move the highlight, clamped.
    press(Qt::Key_Down);
    EXPECT_EQ(shownList()->highlighted(), 1);
    // The first Up returns from 1 to 0, and the second must stay there instead of wrapping to the
    // last entry.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(shownList()->highlighted(), 0);

    // With the list up, Return completes "co" to the highlighted COUNT. The caret lands at 7,
    // after the seven characters of "=COUNT(".
    press(Qt::Key_Return);
    EXPECT_EQ(edited().text, "=COUNT()");
    EXPECT_EQ(edited().selectionBase, 7) << "the caret between the parentheses";
    EXPECT_TRUE(m_table->inlineEditing) << "Enter took the suggestion, not the commit";
    ASSERT_TRUE(test::waitUntil([&] { return shownList() == nullptr; }));

    // A click on B3 puts its label at the caret and tints it.
    clickCell(2, 1);
    EXPECT_EQ(edited().text, "=COUNT(B3)");
    EXPECT_EQ(edited().selectionBase, 9);
    ASSERT_EQ(m_table->formulaReferences.size(), 1);
    // The fields read as first row, first column, last row, last column and colour slot, so a
    // single cell repeats its position.
    EXPECT_EQ(m_table->formulaReferences.front(), (FormulaReference{2, 1, 2, 1, 0}));
    QTest::mouseRelease(m_table, Qt::LeftButton, {}, m_table->grid().cellRectInComponent(2, 1).center().toPoint());

    // A click that the caret does not accept commits the formula.
    clickCell(4, 2);
    // The caret now stands right after B3, where another label would not fit, so this click ends
    // the edit instead of adding C5.
    ASSERT_TRUE(test::waitUntil([&] { return !m_table->inlineEditing; }));
    EXPECT_EQ(table()->cellAt(0, 0).text(), "=COUNT(B3)");
    EXPECT_TRUE(m_table->formulaReferences.isEmpty()) << "the tints go with the edit";
}

TEST_F(FormulaEntryInRichEditor, ATappedEntryIsInsertedAndEscapeHidesTheList) {
    open(3, 3);
    clickCell(1, 1);
    type("=A1+r");
    ASSERT_TRUE(test::waitUntil([&] { return shownList() != nullptr; }));
    EXPECT_EQ(namesOf(shownList()->entries()), (QStringList{"ROUND", "ROUNDUP", "ROUNDDOWN", "ROW", "ROWS"}));
    press(Qt::Key_Escape);
    EXPECT_EQ(shownList(), nullptr);
    EXPECT_TRUE(m_table->inlineEditing) << "Escape with the list up hides only the list";

    // One more letter makes the prefix "RO" and brings the hidden list back. All five names still
    // match, so entry 3 is ROW.
    type("o");
    ASSERT_TRUE(test::waitUntil([&] { return shownList() != nullptr; }));
    FormulaSuggestionList *list = shownList();
    QTest::mouseClick(list, Qt::LeftButton, {}, list->entryRect(3).center());
    EXPECT_EQ(edited().text, "=A1+ROW()");
    // The prefix starts at 4 and "ROW(" adds four characters, which puts the caret at 8.
    EXPECT_EQ(edited().selectionBase, 8);
    ASSERT_TRUE(test::waitUntil([&] { return m_table->inlineEdit().inlineCellEditor()->hasFocus(); }));
    EXPECT_TRUE(m_table->inlineEditing) << "a press on the list keeps the edit";
    EXPECT_FALSE(m_table->autocompletePointerDown);
}

// A pasted range far past the table: only the table's cells are tinted, at once; a label whose
// row or column does not fit any table is no reference at all.
TEST_F(FormulaEntryInRichEditor, RangesFarPastTheTableAreClampedToIt) {
    open(4, 3);
    clickCell(0, 0);
    struct Case {
        const char *formula;
        // Dropped labels take no colour slot: in "=D1+A1+a2+B1" D1 lies outside three columns and
        // a2 is not in capitals, so A1 gets slot 0 and B1 slot 1. A range with one unusable end is
        // dropped whole, and a reversed one such as B2:A1 is put in order.
        QList<FormulaReference> expected;
    } cases[] = {
        {"=SUM(A1:ZZZZ99999999)", {FormulaReference{0, 0, 3, 2, 0}}},
        {"=SUM(A1:ZZZZ999999999)", {}},
        {"=SUM(ZZZZZZZZ1:A2)+B2", {FormulaReference{1, 1, 1, 1, 0}}},
        {"=SUM(A1:B2)+C9", {FormulaReference{0, 0, 1, 1, 0}}},
        {"=D1+A1+a2+B1", {FormulaReference{0, 0, 0, 0, 0}, FormulaReference{0, 1, 0, 1, 1}}},
        // Labels as the pattern of capitals and digits finds them.
        {"=AB12C3", {FormulaReference{2, 2, 2, 2, 0}}},
        {"=A1:", {FormulaReference{0, 0, 0, 0, 0}}},
        {"=A1::B2", {FormulaReference{0, 0, 0, 0, 0}, FormulaReference{1, 1, 1, 1, 1}}},
        {"=A:B1", {FormulaReference{0, 1, 0, 1, 0}}},
        {"=a1:B2", {FormulaReference{1, 1, 1, 1, 0}}},
        {"=SUM(B2:A1)*A0", {FormulaReference{0, 0, 1, 1, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        if (!m_table->inlineEditing)
            clickCell(0, 0);
        type(QString::fromUtf8(c.formula));
        ASSERT_TRUE(m_table->inlineEditing);
        EXPECT_EQ(edited().text, QString::fromUtf8(c.formula));
        EXPECT_EQ(m_table->formulaReferences, c.expected);
        press(Qt::Key_Escape);
        // The first Escape may close only an open list, so a second one makes sure the next case
        // starts with a new edit.
        if (m_table->inlineEditing)
            press(Qt::Key_Escape);
    }
    // More than six references take the colour slots again from the seventh on.
    clickCell(0, 0);
    type("=A1+A2+A3+A4+B1+B2+B3");
    // Seven single cells inside the 4 by 3 table give seven references. Slots run from 0 to 5, so
    // the one at index 6 starts again at 0.
    ASSERT_EQ(m_table->formulaReferences.size(), 7);
    EXPECT_EQ(m_table->formulaReferences[5].colorIndex, 5);
    EXPECT_EQ(m_table->formulaReferences[6].colorIndex, 0);
}

} // namespace
} // namespace zd
