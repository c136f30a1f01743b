#pragma once
// A pointer event over a table's cell area, as the grid hands it to the table's state: which
// pointer, which buttons, where in grid coordinates (cell (0, 0) at the origin, horizontal
// scroll included) and where on the screen.
#include <QPointF>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace zd {

struct TablePointerEvent {
    int pointerId = 0;
    // Touch, pen and other pointers neither start a drag selection nor commit an edit.
    bool isMouse = true;
    // The button that changed (press), and the buttons held.
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    QPointF gridLocal;
    QPointF global;
};

// What lies under a point of a table's grid outside the cells' own area: the corner, a column
// header (above row 0), a row header (left of column 0), or the resize band of a column or row
// boundary (on the headers and across the cells).
enum class TableChromeArea { none, corner, columnHeader, rowHeader, columnResize, rowResize };
struct TableChromeHit {
    TableChromeArea area = TableChromeArea::none;
    int index = -1;
    bool operator==(const TableChromeHit &) const = default;
};

// Flips to gone as its owner's members are destroyed, before the owner's widget base goes
// (which still sends a last leave event to watchers); runs the owner's last words first.
class TableLiveness {
public:
    TableLiveness() = default;
    TableLiveness(const TableLiveness &) = delete;
    TableLiveness &operator=(const TableLiveness &) = delete;
    ~TableLiveness() {
        if (onGoing)
            onGoing();
        *m_live = false;
    }
    std::shared_ptr<const bool> flag() const { return m_live; }
    std::function<void()> onGoing;

private:
    std::shared_ptr<bool> m_live = std::make_shared<bool>(true);
};

// Commits a table's open inline edit: through the state's commit operation (on its inlineEdit()
// where it has one), or through its commit callback when the state holds one (an empty
// callback commits nothing).
template <typename State>
void commitOpenCellEdit(State &state) {
    if constexpr (requires { static_cast<bool>(state.commitInlineCellEdit); }) {
        if (state.commitInlineCellEdit)
            state.commitInlineCellEdit();
    } else if constexpr (requires { state.inlineEdit(); }) {
        state.inlineEdit().commitInlineCellEdit();
    } else {
        state.commitInlineCellEdit();
    }
}

// Connects the pointer routing with the cell piece where the state has it: a tap on a cell
// goes to the cell's own tap (checkboxes, links, the active cell), and the cell's formula entry
// asks the routing whether the caret takes a reference and inserts it.
// The cell piece of a state: its cells() where it has them, else the state itself.
template <typename State>
auto &cellPieceOf(State &state) {
    if constexpr (requires { state.cells(); })
        return state.cells();
    else
        return state;
}

template <typename State>
void connectCellPieces(State &state) {
    auto &cells = cellPieceOf(state);
    using Cells = std::remove_reference_t<decltype(cells)>;
    if constexpr (requires(Cells &c) { c.onCellTap(0, 0, Qt::KeyboardModifiers(), std::optional<QPointF>()); })
        state.onCellTapped = [&cells](int row, int col, Qt::KeyboardModifiers modifiers, QPointF pointInCell) {
            cells.onCellTap(row, col, modifiers, pointInCell);
        };
    if constexpr (requires(Cells &c) { c.onCellDoubleTap(0, 0); })
        state.onCellDoubleTapped = [&cells](int row, int col) { cells.onCellDoubleTap(row, col); };
    if constexpr (requires(State &s) { s.shouldInsertCellRef = std::function<bool(const QString &)>(); })
        state.shouldInsertCellRef = [&state](const QString &) { return state.caretAcceptsCellReference(); };
    if constexpr (requires(State &s) { s.insertCellReference = std::function<void(int, int)>(); })
        state.insertCellReference = [&state](int row, int col) { state.insertCellReferenceAtCaret(row, col); };
}

} // namespace zd
