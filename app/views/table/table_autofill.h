#pragma once
// The fill handle of the cell being edited and the fills it makes. Dragging the handle fills
// the cells between the edited cell and the cell under the pointer with a series built from the
// edited cell's stored text; a second press within 300 ms fills the column downwards as far as
// a neighbouring column is filled. Every fill is one change of the table, so one undo step.
#include "views/table/table_handles.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace zd {

class TableComponentState;

class TableAutoFill {
public:
    // Presses this close after the last drag start fill the column instead.
    static constexpr qint64 kQuickPressMs = 300;
    // The id the mouse's presses on the handle carry.
    static constexpr int kMousePointer = 0;
    // Rows a column fill covers when neither neighbouring column is filled.
    static constexpr int kDefaultColumnFill = 10;

    explicit TableAutoFill(TableComponentState &state);
    TableAutoFill(const TableAutoFill &) = delete;
    TableAutoFill &operator=(const TableAutoFill &) = delete;
    ~TableAutoFill();

    // The handle follows the inline editor: shown on its bottom-right corner while it shows.
    void attachToEditor(QWidget *editor);
    FillHandleWidget *handle() const { return m_handle.data(); }

    // The handle's pointer protocol for the cell being edited.
    void onHandleDown(int pointer);
    void onHandleMove(int pointer, QPointF global);
    void onHandleUp(int pointer);
    void onHandleCancel(int pointer);

    void startAutoFill(int row, int col);
    void updateAutoFill(QPointF global);
    void endAutoFill();
    // The cell under a point of the grid's coordinates, clamped into the grid.
    std::pair<int, int> hitTestCell(QPointF gridPoint) const;
    void performAutoFill(int sourceRow, int sourceCol, int targetRow, int targetCol);
    void autoFillEntireColumn(int row, int col);

    // Milliseconds of a steady clock; replaceable for tests of the quick-press window.
    std::function<qint64()> nowMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };

private:
    void placeHandle();
    bool cellBlank(int row, int col) const;

    TableComponentState &m_state;
    QPointer<FillHandleWidget> m_handle;
    QPointer<QWidget> m_editor;
    QPointer<QObject> m_follower;
};

} // namespace zd
