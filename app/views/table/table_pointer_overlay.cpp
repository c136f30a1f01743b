// What the pointer shows over the painted grid: the line of a resize band under the mouse or
// being dragged, across the whole grid, and the raised copy of a row or column header picked up
// to be moved, following the pointer. A transparent layer under the table's other widgets.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_selection_ops.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace zd {

namespace {

class TablePointerOverlay final : public QWidget {
public:
    explicit TablePointerOverlay(TableComponentState *state) : QWidget(state), m_state(state) {
        setObjectName(QStringLiteral("tablePointerOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(state->rect());
        lower();
        show();
        state->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_state && event->type() == QEvent::Resize) {
            setGeometry(m_state->rect());
            lower();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        m_state->paintPointerOverlay(p);
    }

private:
    TableComponentState *m_state;
};

} // namespace

void TableComponentState::installPointerOverlay() {
    if (!findChild<QWidget *>(QStringLiteral("tablePointerOverlay"), Qt::FindDirectChildrenOnly))
        new TablePointerOverlay(this);
}

QRectF TableComponentState::gridBoxInWidget() const {
    if (layoutColumnWidths.empty() || layoutRowOffsets.size() < 2)
        return {};
    return QRectF(m_gridOrigin.x(), m_gridOrigin.y(), std::max(0.0, totalColumnsWidth - hScrollOffset), layoutRowOffsets.back());
}

void TableComponentState::paintPointerOverlay(QPainter &p) const {
    const QRectF grid = gridBoxInWidget();
    if (grid.isEmpty())
        return;
    QColor hot = selection().headerColors().text;
    hot.setAlphaF(0.4f);
    // The band under the mouse or being dragged shows a 2 wide line across the grid.
    int column = resizingColumn;
    int row = resizingRow;
    if (column < 0 && hoveredChrome.area == TableChromeArea::columnResize)
        column = hoveredChrome.index;
    if (row < 0 && hoveredChrome.area == TableChromeArea::rowResize)
        row = hoveredChrome.index;
    p.save();
    p.setClipRect(QRectF(grid.left() - 1, grid.top() - 1, width() - grid.left() + 1, grid.height() + 2));
    if (column >= 0 && column < int(layoutColumnWidths.size())) {
        double x = 0;
        for (int c = 0; c <= column; ++c)
            x += layoutColumnWidths[size_t(c)];
        x = grid.left() + x - hScrollOffset;
        p.fillRect(QRectF(x - 1, grid.top(), 2, grid.height()), hot);
    }
    if (row >= 0 && row + 1 < int(layoutRowOffsets.size())) {
        const double y = grid.top() + layoutRowOffsets[size_t(row) + 1];
        p.fillRect(QRectF(grid.left(), y - 1, grid.width(), 2), hot);
    }
    p.restore();
    if (headerDragImage) {
        // The raised copy: a soft shadow 4 below, the undimmed fill, the label in full ink.
        const QRectF r = headerDragImage->rect;
        const TableHeaderColors colors = selection().headerColors();
        const QColor paper = colors.lightTheme ? QColor(Qt::white) : QColor(30, 30, 30);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 4; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(r.translated(0, 4).adjusted(-i, -i + 2, i, i), 3 + i, 3 + i);
            p.fillPath(shadow, QColor(0, 0, 0, 12));
        }
        p.fillRect(r, blendOver(zd::headerFillFor(colors, false), paper));
        TableHeaderLook look = chrome().headerLook(headerDragImage->rows, headerDragImage->index);
        look.selected = false;
        look.dragSource = false;
        look.dragTarget = false;
        look.colors.text.setAlphaF(1);
        paintTableHeaderFace(p, r, headerDragImage->rows ? TableHeaderCell::Kind::row : TableHeaderCell::Kind::column,
                             headerDragImage->index, look);
        p.restore();
    }
}

} // namespace zd
