// A table's links and symbols in the real rich editor: the text the link dialog opens with,
// a link written into a grid cell through the editor's link command or into the edited
// selection, the inserter the table registers, and the symbol panel picked from with real
// mouse events.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/links/rich_doc_links.h"
#include "views/links/universal_link_dialog.h"
#include "views/symbols/symbol_formula_panel.h"
#include "views/table/table_component.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_component_state.h"
#include "views/table/table_cell_inline.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "core/editor/wys_controller.h"
#include "l10n/localization_scope.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;

// Each cell holds row * 10 + column, so (1, 1) reads "11" and (2, 0) reads "20". The tests work
// out the expected text from the position.
std::shared_ptr<TableNode> linkTable(const QString &id) {
    std::vector<TableNode::Row> cells;
    for (int r = 0; r < 3; ++r) {
        TableNode::Row row;
        for (int c = 0; c < 2; ++c)
            row.push_back(AttributedText(QString::number(r * 10 + c)));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>(id, std::move(cells));
}

// A temporary editor state turns the nodes into draft JSON, so the editor under test loads its
// table the way it loads a stored draft.
QString linkTableDraft(const NodeList &nodes) {
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

// Runs the complete editor and reaches into its table through `table`. Most tests fake an open
// cell edit with startEdit(), which makes text and selection exact without typing; the last one
// uses the real cell editor.
class TableCellLinks : public ::testing::Test {
protected:
    // Declared before `editor`, which keeps its address, so it is destroyed after it.
    WysController controller;
    std::unique_ptr<QObject> l10n;
    std::unique_ptr<RichDocEditor> editor;
    // Borrowed from the editor's layout, so it is valid only until TearDown() resets the editor.
    TableComponentState *table = nullptr;
    QLineEdit *field = nullptr; // stands for the inline editor's field while a cell is edited
    QList<QStringList> storedFavourites; // what the editor handed its pane

    void SetUp() override {
        l10n = std::make_unique<QObject>();
        (new LocalizationScope(l10n.get()))->load(QLocale(QStringLiteral("en")));
        // The strings are loaded and registered before the editor is built, because its widgets
        // take their texts from them. The scope belongs to the `l10n` object as its child.
        S::init(l10n.get());
        RichDocEditorParams params;
        params.draftJson = linkTableDraft(
            {std::make_shared<ParagraphNode>(QStringLiteral("p0"), AttributedText(QStringLiteral("above"))), linkTable(QStringLiteral("tb"))});
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.controller = &controller;
        params.latexFavoriteIds = {QStringLiteral("alpha")};
        params.onLatexFavoritesChanged = [this](const QStringList &ids) { storedFavourites << ids; };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // The view and its components appear only after the editor is shown, so the table is
        // searched for repeatedly. `table` stays null until the block exists; a timeout is fatal
        // here, and the test body is then not run.
        ASSERT_TRUE(test::waitUntil([&] {
            if (!editor->editorView())
                return false;
            auto *block = dynamic_cast<TableBlockComponent *>(
                editor->editorView()->documentLayout().getViewComponentByNodeId(QStringLiteral("tb")));
            table = block ? block->state() : nullptr;
            return table && table->isVisible();
        }));
    }
    void TearDown() override {
        // The editor goes first, while the strings its widgets use are still registered.
        editor.reset();
        S::resetForTesting();
    }
    // An open edit of a cell with its text and selection.
    void startEdit(const QString &text, int base, int extent) {
        // Sets up what an open edit consists of: the flag, the text with its selection, and a
        // widget to take the focus. An extent below the base is a backward selection, and -1 for
        // both means none. The node is not touched.
        table->inlineEditing = true;
        table->cellEditingController.loadPlain(text);
        table->cellEditingController.setValue({text, base, extent, -1, -1});
        // Owned by the table as its child. Each call makes a new field, and `field` points to the
        // latest.
        field = new QLineEdit(table);
        field->show();
        table->inlineEditFocusNode = field;
    }
    void activate(int row, int col) {
        table->activeRow = row;
        table->activeCol = col;
        // The active cell is known in more than one place: the table's own fields, the host's
        // record and the document selection on the table node. The link command starts from the
        // editor, so setting the table's fields alone would not be enough.
        editor->tableHost().reportActiveCell(QStringLiteral("tb"), row, col);
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(QStringLiteral("tb"), UpstreamDownstreamNodePosition::downstream())));
        QApplication::processEvents();
    }
    // Fetched anew for each use, since writing a link puts a changed node into the document.
    std::shared_ptr<const TableNode> node() {
        return std::dynamic_pointer_cast<const TableNode>(editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("tb")));
    }
    // "text|kind:target" of a cell, with one link over it all.
    QString cellLink(int row, int col) {
        const AttributedText &cell = node()->cellAt(row, col);
        QStringList out{cell.text()};
        // Span ends are inclusive: a link over the two characters of "10" is written as 0-1.
        // Attributions other than the two link kinds are left out of the result.
        for (const auto &s : cell.spans()) {
            if (auto w = attrAs<WikiLinkAttribution>(s.attribution))
                out << QStringLiteral("wiki:%1 %2-%3").arg(w->target()).arg(s.start).arg(s.end);
            else if (auto l = attrAs<LinkAttribution>(s.attribution))
                out << QStringLiteral("md:%1 %2-%3").arg(l->linkText()).arg(s.start).arg(s.end);
        }
        return out.join(u'|');
    }
    // Returns null when nothing visible turns up in time, so callers assert on it first. It would
    // also find an old dialog that is still alive, which is why the tests wait for one to be gone
    // before they open the next.
    template <class T> T *waitForDialog() {
        T *found = nullptr;
        const bool shown = zd::test::waitUntil(
            [&] {
                found = editor->window()->findChild<T *>();
                return found && found->isVisible();
            });
        return shown ? found : nullptr;
    }
};

TEST_F(TableCellLinks, TheLinkTextIsTheEditedSelectionOrTheActiveCell) {
    struct Case {
        int row, col;
        std::optional<std::pair<int, int>> edit; // selection of an open edit of "hello world"
        QString expected;
    };
    // An open edit wins over the active cell: (0, 0) holds "0", yet "world" is expected. The pair
    // 5, 0 runs backwards and still gives "hello"; a bare caret or no selection gives an empty
    // text.
    const Case cases[] = {
        {1, 1, std::nullopt, QStringLiteral("11")},
        {2, 0, std::nullopt, QStringLiteral("20")},
        {3, 0, std::nullopt, QString()}, // outside the table
        {0, 0, std::pair{6, 11}, QStringLiteral("world")},
        {0, 0, std::pair{5, 0}, QStringLiteral("hello")},
        {0, 0, std::pair{4, 4}, QString()},
        {0, 0, std::pair{-1, -1}, QString()},
    };
    for (const Case &c : cases) {
        // Cleared for every case, or an edit from an earlier one would hide the active cell.
        table->inlineEditing = false;
        table->activeRow = c.row;
        table->activeCol = c.col;
        if (c.edit)
            startEdit(QStringLiteral("hello world"), c.edit->first, c.edit->second);
        EXPECT_EQ(table->selectedTextForLink(), c.expected) << c.row << "," << c.col;
    }
}

TEST_F(TableCellLinks, TheLinkCommandLinksAGridCellThroughTheRegisteredInserter) {
    // Checked first because the command has no way into the cell without it.
    ASSERT_NE(editor->tableHost().cellLinkInserter(QStringLiteral("tb")), nullptr) << "registered when the table started";
    struct Case {
        int row, col;
        QString typedTarget;
        bool clearDisplay;
        QString expected;
    };
    // A plain name becomes a wiki link and keeps the cell's text. A web address becomes an
    // ordinary link; its display text is cleared, so the address itself is shown, 13 characters
    // and thus 0-12.
    const Case cases[] = {
        {1, 0, QStringLiteral("Plan"), false, QStringLiteral("10|wiki:Plan 0-1")},
        {2, 1, QStringLiteral("https://x.org"), true, QStringLiteral("https://x.org|md:https://x.org 0-12")},
    };
    for (const Case &c : cases) {
        activate(c.row, c.col);
        controller.links().universalLink();
        auto *dialog = waitForDialog<UniversalLinkDialogState>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(table->overlayOpen) << "an open edit stays open while the dialog has the focus";
        // The dialog opens with the cell's own text, "10" in the first case and "21" in the
        // second.
        EXPECT_EQ(dialog->displayField()->text(), QString::number(c.row * 10 + c.col));
        QTest::keyClicks(dialog->targetField(), c.typedTarget);
        if (c.clearDisplay) {
            dialog->displayField()->selectAll();
            QTest::keyClick(dialog->displayField(), Qt::Key_Backspace);
        }
        QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
        // Waits until the dialog is deleted and not just hidden, because findChild() returns
        // hidden widgets too and the next round would pick up the old one.
        ASSERT_TRUE(test::waitUntil([&] { return editor->window()->findChild<UniversalLinkDialogState *>() == nullptr; }));
        EXPECT_FALSE(table->overlayOpen);
        EXPECT_EQ(cellLink(c.row, c.col), c.expected);
    }
    // The linked cells come back from the stored draft as they were written.
    RichDocEditorState reader;
    // The draft is read by a separate editor state, so the comparison covers writing and reading,
    // not the nodes still in memory.
    const auto reread = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(editor->state().history().captureDraftJsonForSnapshot());
    ASSERT_TRUE(reread.has_value());
    std::shared_ptr<const TableNode> stored;
    for (const auto &n : *reread)
        if (n->id() == QStringLiteral("tb"))
            stored = std::dynamic_pointer_cast<const TableNode>(n);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->cellAt(1, 0), node()->cellAt(1, 0));
    EXPECT_EQ(stored->cellAt(2, 1), node()->cellAt(2, 1));

    // A blank target changes nothing.
    const QString before = cellLink(0, 0);
    table->activeRow = 0;
    table->activeCol = 0;
    // Called directly on the table, so setting its active row and column is enough and no document
    // selection is needed.
    table->applyCellLink(QStringLiteral("x"), QStringLiteral("   "), false);
    EXPECT_EQ(cellLink(0, 0), before);
}

TEST_F(TableCellLinks, AnOpenEditTakesTheLinkAndKeepsTheNodeUntilItsCommit) {
    activate(1, 1);
    // Positions 8 to 12 of "see the docs" cover "docs", the word the link will replace.
    startEdit(QStringLiteral("see the docs"), 8, 12);
    const QString stored = cellLink(1, 1);
    CellLinkInserter inserter = *editor->tableHost().cellLinkInserter(QStringLiteral("tb"));
    ASSERT_TRUE(inserter.activeStyles);
    EXPECT_TRUE(inserter.activeStyles().has_value()) << "styles at the caret while a cell is edited";
    // The blank display text falls back to the target, and the target loses its outer spaces. The
    // link therefore starts at 8, where the selection began.
    inserter.applyLink(QStringLiteral("  "), false, QStringLiteral(" https://d.org "));
    const AttributedText &model = table->cellEditingController.model();
    EXPECT_EQ(model.text(), QStringLiteral("see the https://d.org"));
    ASSERT_TRUE(model.hasAttributionAt(8, folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://d.org"))));
    EXPECT_EQ(cellLink(1, 1), stored) << "nothing is written before the edit commits";
    EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    // The inserter asks the table at each call, so this copy notices that the edit has ended and
    // reports no styles.
    table->inlineEditing = false;
    EXPECT_FALSE(inserter.activeStyles().has_value());
}

TEST_F(TableCellLinks, TheSymbolPanelInsertsAtTheCaretAndGivesTheFocusBack) {
    QList<QStringList> &reported = storedFavourites;
    activate(0, 1);
    // The caret stands between "a" and "b", so the place of an insertion can be seen in the
    // result.
    startEdit(QStringLiteral("ab"), 1, 1);

    // A Unicode pick goes in as plain text at the caret.
    table->openSymbolPanelForCell();
    auto *panel = waitForDialog<SymbolFormulaPanelState>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(table->overlayOpen);
    // The panel opens on the Unicode symbols; tab 0, clicked further down, holds the formulas.
    EXPECT_EQ(panel->currentTab(), 1);
    EXPECT_EQ(panel->localFavIds(), QStringList{QStringLiteral("alpha")}) << "the editor's favourites";
    EXPECT_EQ(panel->closeButton(), nullptr);
    EXPECT_LE(panel->window()->findChild<QFrame *>(QStringLiteral("cellSymbolPanel"))->maximumWidth(), 520);
    SymbolChip *pm = nullptr;
    for (SymbolChip *chip : panel->symbolChips())
        if (chip->entry().id == u"u_pm")
            pm = chip;
    ASSERT_NE(pm, nullptr);
    // Right click flips a favourite and reports the whole list.
    QTest::mouseClick(pm, Qt::RightButton, {}, pm->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported.last(), (QStringList{QStringLiteral("alpha"), QStringLiteral("u_pm")}));
    // Changing a favourite may rebuild the chips, so the pointer is looked up again before it is
    // clicked.
    for (SymbolChip *chip : panel->symbolChips())
        if (chip->entry().id == u"u_pm")
            pm = chip;
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return editor->window()->findChild<SymbolFormulaPanelState *>() == nullptr; }));
    EXPECT_EQ(table->cellEditingController.text(), QString::fromUtf16(u"a\u00B1b"));
    EXPECT_FALSE(table->overlayOpen);
    EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));

    // A LaTeX pick goes in as an inline formula.
    table->openSymbolPanelForCell();
    panel = waitForDialog<SymbolFormulaPanelState>();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->tabBar(), Qt::LeftButton, {}, panel->tabBar()->tabRect(0).center());
    SymbolChip *euler = nullptr;
    for (SymbolChip *chip : panel->symbolChips())
        if (chip->entry().id == u"tpl_euler")
            euler = chip;
    ASSERT_NE(euler, nullptr);
    // The chip can lie below the visible part of the grid, so it is scrolled into view before the
    // click.
    panel->gridArea()->ensureWidgetVisible(euler);
    QTest::mouseClick(euler, Qt::LeftButton, {}, euler->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return editor->window()->findChild<SymbolFormulaPanelState *>() == nullptr; }));
    bool formula = false;
    // A formula is stored as a placeholder object inside the text, so it is searched for among the
    // placeholders by its LaTeX source; comparing the plain text would not show it.
    for (const QVariant &p : table->cellEditingController.model().placeholders())
        formula = formula || (p.canConvert<InlineMathPlaceholder>() && p.value<InlineMathPlaceholder>().latex == u"e^{i\\pi} + 1 = 0");
    EXPECT_TRUE(formula) << table->cellEditingController.model().text().toStdString();

    // Closing without a choice leaves the edit open, the caret back in the field.
    const QString text = table->cellEditingController.text();
    // Takes the focus away first, so the check at the end proves that closing the panel gave it
    // back.
    field->clearFocus();
    table->openSymbolPanelForCell();
    panel = waitForDialog<SymbolFormulaPanelState>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->localFavIds(), (QStringList{QStringLiteral("alpha"), QStringLiteral("u_pm")})) << "the stored list";
    QTest::keyClick(panel->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return editor->window()->findChild<SymbolFormulaPanelState *>() == nullptr; }));
    EXPECT_EQ(table->cellEditingController.text(), text);
    EXPECT_TRUE(table->inlineEditing);
    EXPECT_FALSE(table->overlayOpen);
    EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
}

// The real inline cell editor: Control+; opens the panel over a cell being typed into.
TEST_F(TableCellLinks, ControlSemicolonInTheCellEditorOpensThePanel) {
    // Without startEdit(), `field` stays null here; text and focus belong to the table's own cell
    // editor.
    table->selectThisNode();
    QApplication::processEvents();
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClicks(table, QStringLiteral("ab"));
    // The conditions are tested in this order because the editor exists only once the edit is
    // open, and the last one needs it.
    ASSERT_TRUE(test::waitUntil([&] { return table->inlineEditing && table->inlineEdit().inlineCellEditor() && table->inlineEdit().inlineCellEditor()->hasFocus(); }));
    EXPECT_EQ(table->cellEditingController.text(), QStringLiteral("ab"));
    QTest::keyClick(table->inlineEdit().inlineCellEditor(), Qt::Key_Semicolon, Qt::ControlModifier);
    auto *panel = waitForDialog<SymbolFormulaPanelState>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(table->inlineEditing) << "the edit stays open while the panel has the focus";
    SymbolChip *check = nullptr;
    // The check mark is in another group of symbols. The chips are listed after this click,
    // because they are those of the group being shown.
    QTest::mouseClick(panel->findChild<QAbstractButton *>(QStringLiteral("unicode_marks")), Qt::LeftButton);
    for (SymbolChip *chip : panel->symbolChips())
        if (chip->entry().id == u"u_check")
            check = chip;
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return editor->window()->findChild<SymbolFormulaPanelState *>() == nullptr; }));
    // The caret stood behind the typed "ab", so the symbol lands at the end.
    EXPECT_EQ(table->cellEditingController.text(), QString::fromUtf16(u"ab\u2713"));
    EXPECT_TRUE(table->inlineEditing);
    EXPECT_TRUE(test::waitUntil([&] { return table->inlineEdit().inlineCellEditor()->hasFocus(); }));
}

} // namespace
} // namespace zd
