#pragma once
// The editor pane's inserting: the actions of the insert items, the table size dialog, the
// symbol and formula panel above the body, and the toolbar's insert button. A part of the
// pane, which owns it and hands it out (`pane.inserting()`).
#include "core/insert/insert_menu.h"

#include <QString>

class QWidget;

namespace zd {

class EditorPane;
class InsertMenuButton;
class SymbolFormulaPanelState;

class PaneInsert {
public:
    // `symbolPanelSlot` is the pane's place above the page area where the panel shows.
    PaneInsert(EditorPane &pane, QWidget *symbolPanelSlot);

    // What each insert item does in this pane; items whose blocks this editor lacks have none.
    InsertMenuActions buildInsertMenuActions();
    // Asks for the table's size, then inserts a table at the caret.
    void handleTable();
    // Lets the user choose files (only images when asked) and puts them at the caret as
    // attachments; a cancelled choice returns the focus to the editor.
    void handleImage(bool imagesOnly);
    // Shows the symbol and formula panel above the body on its LaTeX tab.
    void openMathFormulaPanel() { openSymbolPanel(0); }
    // Shows the panel on a tab: 0 LaTeX, 1 Unicode, 2 favourites.
    void openSymbolPanel(int tab);
    // The place above the page area where the panel shows.
    QWidget *symbolPanelSlot() const { return m_symbolPanelSlot; }
    void closeSymbolPanel();
    // Text from the symbol panel: plain text is typed at the caret, LaTeX becomes a formula.
    void handleSecondaryToolbarInsert(const QString &text, bool isLatex);
    SymbolFormulaPanelState *symbolPanel() const;
    // The toolbar's insert button.
    InsertMenuButton *insertButton() const { return m_insertButton; }
    // Makes the insert button anew (in the paper of the moment) and places it.
    void rebuildInsertButton();
    // Puts the insert button at the page area's top left, over the column.
    void placeInsertButton();

private:
    bool caretInTableCell() const;

    EditorPane &m_pane;
    // The insert button floats at the page area's top left, over the column; the symbol panel
    // shows above the page area while open.
    InsertMenuButton *m_insertButton = nullptr;
    QWidget *m_symbolPanelSlot = nullptr;
    int m_symbolPanelTab = 1;
};

} // namespace zd
