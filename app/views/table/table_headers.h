#pragma once
// The header cells of a table grid: the corner cell (select all, drag out of the table), the
// row number cells at the left and the lettered column cells above the grid. Each cell shows
// its label and fill, turns taps and drags into whole-row or whole-column selections, picks
// its row or column up after a 500 ms press to move it, and carries a resize band on its
// trailing edge. Cells know nothing of the table; their creator gives their looks and
// callbacks on every build.
#include "views/table/table_selection.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QTimer;
class QVariantAnimation;

namespace zd {

class ColumnResizeHandle;
class RowResizeHandle;

// Height of the column header band for a header font size: font size + 8, within 18 … 64.
double tableColumnHeaderHeight(double headerFontSize);
// Size of the select-all mark in the corner for the table's font size: 0.9 x, within 14 … 24.
double tableCornerIconSize(double fontSize);

class TableCornerHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDragOutSlop = 6;

    explicit TableCornerHeader(QWidget *parent = nullptr);

    // Looks, given by the grid on every build.
    void setLook(const TableHeaderColors &colors, double rowHeaderWidth, double headerFontSize, double fontSize,
                 bool allSelected);

    // A tap selects all without a menu; a secondary press selects all and opens the table's
    // menu at the press's global position.
    std::function<void(std::optional<QPointF> menuGlobalPos)> onSelectAll;
    // The pointer left the corner by 6 or more with the primary button held.
    std::function<void()> onDragOut;

    // The fill drawn now (animated toward the header fill over 200 ms).
    QColor shownFill() const { return m_shownFill; }
    QColor targetFill() const { return m_targetFill; }
    bool pressed() const { return m_pressPos.has_value(); }
    bool dragged() const { return m_dragged; }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void forgetPress();
    TableHeaderColors m_colors;
    double m_iconSize = 14;
    QColor m_shownFill;
    QColor m_targetFill;
    QVariantAnimation *m_fillAnimation;
    std::optional<QPointF> m_pressPos; // global
    bool m_dragged = false;
};

// What a header cell shows; given by the grid on every build.
struct TableHeaderLook {
    TableHeaderColors colors;
    double headerFontSize = 12;
    QString fontFamily;
    bool selected = false;
    bool last = false;       // last row: no bottom line; last column: no right line
    bool dragSource = false; // fill at half opacity
    bool dragTarget = false; // 2 wide line in the primary colour before the header
    bool resizing = false;   // the trailing resize band is active
};

// What a header cell does; the index is the row's or the column's.
struct TableHeaderActions {
    // Tap (menuGlobalPos empty) or secondary press (with the press's global position).
    std::function<void(int index, bool shift, std::optional<QPointF> menuGlobalPos)> select;
    // A selection drag that started on header index, pointer now at this global position.
    std::function<void(int startIndex, QPointF globalPos)> extendDrag;
    // Moving by drag: the header was picked up; the drop target changed (-1 none); the drop
    // (the marks are cleared first); the end or cancel of a move without a drop.
    std::function<void(int index)> moveStart;
    std::function<void(int target)> moveTarget;
    std::function<void(int from, int to)> moveDrop;
    std::function<void()> moveEnd;
    // The trailing resize band.
    std::function<void(int index)> resizeStart;
    std::function<void(int index, double delta)> resizeUpdate;
    std::function<void(int index)> resizeEnd;
    std::function<void(int index)> autoFit;
};

// The gestures of a row or column header face, apart from what receives the events: a tap or
// a secondary press selects the whole row (column), a drag that starts at once selects and
// extends, a press held 500 ms picks the header up so that a drag moves it. The widget cells
// and the painted headers of a grid both feed it.
class TableHeaderGesture final : public QObject {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr double kDragSlop = 4;

    // rows: the selection and move drags run along y; columns along x.
    explicit TableHeaderGesture(bool rows, QObject *parent = nullptr);

    TableHeaderActions actions;
    // The header of the same kind under a global point (-1 for none), for the move's target.
    std::function<int(QPointF global)> headerIndexAt;
    // The header was picked up (show the raised copy), the copy follows the pointer by this
    // offset along the axis, the move ended.
    std::function<void()> pickedUp;
    std::function<void(QPointF offset)> followPointer;
    std::function<void()> moveFinished;

    void press(int index, Qt::MouseButton button, QPointF global, bool shift);
    // Answers whether the gesture used the move.
    bool move(QPointF global, Qt::MouseButtons buttons, bool shift);
    bool release(Qt::MouseButton button, QPointF global, bool shift);
    // The pointer went away (hidden, window lost): a move ends without a drop.
    void cancel();

    bool active() const { return m_index >= 0; }
    int index() const { return m_index; }
    bool moving() const { return m_moving; }
    int moveTarget() const { return m_moveTarget; }

private:
    double along(QPointF p) const { return m_rows ? p.y() : p.x(); }
    void pickUp();
    void updateMove(QPointF global);
    void endMove(bool drop);
    void reset();

    bool m_rows;
    QTimer *m_longPress;
    int m_index = -1;
    QPointF m_pressGlobal;
    bool m_selecting = false;
    bool m_moving = false;
    int m_moveTarget = -1;
};

class TableHeaderCell final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { row, column };
    static constexpr double kResizeBand = 8;

    // group ties the cells of one table together: a moved header drops only on cells of
    // the same kind and group.
    TableHeaderCell(Kind kind, int index, const void *group, QWidget *parent = nullptr);
    ~TableHeaderCell() override;

    Kind kind() const { return m_kind; }
    int index() const { return m_index; }
    const void *group() const { return m_group; }
    // "rowHeader_3" / "colHeader_3".
    QString key() const;
    QString label() const;

    void setLook(const TableHeaderLook &look);
    const TableHeaderLook &look() const { return m_look; }
    TableHeaderActions actions;

    // The fill drawn now: the header fill for the selection state, at half opacity while
    // this header is the source of a move.
    QColor faceFill() const;
    // The trailing resize band (a child that overhangs the cell by half its band).
    QWidget *resizeHandle() const;
    bool moving() const;
    int moveTarget() const;
    // The raised copy that follows the pointer while moving.
    QWidget *dragImage() const { return m_dragImage; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeHandle();
    void showDragImage();
    int cellIndexUnder(QPointF globalPos) const;

    Kind m_kind;
    int m_index;
    const void *m_group;
    TableHeaderLook m_look;
    QPointer<ColumnResizeHandle> m_colHandle;
    QPointer<RowResizeHandle> m_rowHandle;
    TableHeaderGesture *m_gesture;
    QPointer<QWidget> m_dragImage;
    QPointF m_dragImageOrigin;
};

// The label of a header cell: row + 1, or the column's letters.
QString tableHeaderLabel(TableHeaderCell::Kind kind, int index);

// Painted faces, for header cells and for grids that paint their headers.
QColor tableHeaderFaceFill(const TableHeaderLook &look);
void paintTableHeaderFace(QPainter &painter, const QRectF &rect, TableHeaderCell::Kind kind, int index,
                          const TableHeaderLook &look);
void paintTableCornerFace(QPainter &painter, const QRectF &rect, const TableHeaderColors &colors, double iconSize,
                          const QColor &fill);

} // namespace zd
