#pragma once
// Help while a formula is typed into a cell: a floating list of the functions whose name starts
// with the name before the caret, kept 80 ms behind the typing, and the insertion of the chosen
// function with its parentheses. The list's keys (Up, Down, Enter, Tab, Escape) reach it
// through the inline editor's key handler.
#include "core/editor/table_cell_editing.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class TableComponentState;

// One function the formula evaluator knows: the name inserted, the call form and a one-line
// description shown in the list, and a sample call (kept, not shown).
struct FunctionDef {
    QString name;
    QString signature;
    QString description;
    QString example;
};

// The evaluator's functions in the order the suggestions list them (descriptions in the
// interface's language).
std::vector<FunctionDef> formulaFunctions();

// Where the function name before the caret starts: after the nearest "=", "+", "-", "*", "/",
// "(" or "," left of the caret with only letters between; -1 when anything else stands there,
// when no letter precedes the caret or when the caret lies outside the text.
int findFunctionPrefixStart(const QString &text, int caret);
// The name prefix before the editor's caret, in capitals; none without one.
std::optional<QString> extractFunctionPrefix(const CellEditValue &value);
// The functions whose name starts with the prefix, in list order.
std::vector<FunctionDef> functionSuggestions(const QString &prefix);
// The text and caret after inserting `function` at the caret: the prefix is replaced by the
// name, "(" follows when the text after the caret starts with ")", "()" otherwise, and the
// caret stands right after "(".
CellEditValue insertFunctionCall(const CellEditValue &value, const FunctionDef &function);

// The suggestion list's view: an entry per function with its icon, call form and description;
// the highlighted one carries a trailing "↵".
class FormulaSuggestionList final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntryHeight = 44;
    static constexpr int kMaxVisible = 6;
    static constexpr int kMaxWidth = 300;
    static constexpr int kPadding = 4;

    explicit FormulaSuggestionList(QWidget *parent = nullptr);
    void setEntries(std::vector<FunctionDef> entries, int highlighted);
    // The frame's background (the table's menu surface).
    void setSurface(const QColor &surface) { m_surface = surface; update(); }
    int highlighted() const { return m_highlighted; }
    const std::vector<FunctionDef> &entries() const { return m_entries; }
    // The entry's rectangle in the widget (scrolled), for tests and clicks.
    QRect entryRect(int index) const;

    std::function<void(int index)> onChosen;
    std::function<void()> onPressed;
    std::function<void()> onReleased;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int entryAt(QPoint point) const;
    void keepHighlightVisible();

    std::vector<FunctionDef> m_entries;
    int m_highlighted = 0;
    int m_scroll = 0; // the first entry shown
    int m_pressedEntry = -1;
    QColor m_surface;
};

class TableFormulaEntry {
public:
    explicit TableFormulaEntry(TableComponentState &state);
    TableFormulaEntry(const TableFormulaEntry &) = delete;
    TableFormulaEntry &operator=(const TableFormulaEntry &) = delete;
    ~TableFormulaEntry();

    // Shows, rebuilds or hides the list for the edited text and caret.
    void updateAutocomplete();
    void showAutocomplete();
    void hideAutocomplete();
    void insertFunction(const FunctionDef &function);
    void moveHighlight(int delta);

    const std::vector<FunctionDef> &items() const { return m_items; }
    int index() const { return m_index; }
    FormulaSuggestionList *list() const { return m_list.data(); }

private:
    // Where the list goes, in global coordinates.
    QPoint listPosition() const;

    TableComponentState &m_state;
    std::vector<FunctionDef> m_items;
    int m_index = 0;
    QPointer<FormulaSuggestionList> m_list;
    QPointer<QObject> m_editorWatch;
};

} // namespace zd
