// The table state's cells: their look, content, painting and taps.
#include "views/table/table_cell_content.h"
#include "views/table/table_cell_render.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_keyboard.h"
#include "views/table/table_selection_ops.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_navigation.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/table_node.h"
#include "core/math/math_typeset_service.h"
#include "theme/colors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFutureWatcher>
#include <QDesktopServices>
#include <QUrl>
#include <QMouseEvent>
#include <QPainter>

namespace zd {

namespace {

// Accepts exactly the lower-case words "left", "center" and "right" held as a QString. Every other
// value gives none, so the caller can fall through to its next source of alignment.
std::optional<ColumnAlign> alignFromText(const QVariant &value) {
    // Tests the stored type itself, because toString() would also turn numbers and other
    // convertible values into text.
    if (value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString text = value.toString();
    if (text == QLatin1String("left"))
        return ColumnAlign::left;
    if (text == QLatin1String("center"))
        return ColumnAlign::center;
    if (text == QLatin1String("right"))
        return ColumnAlign::right;
    return std::nullopt;
}

// Left leaves the switch by break, so the final return serves it and also any value outside the
// enumerators.
CellAlign cellAlignOf(ColumnAlign align) {
    switch (align) {
    case ColumnAlign::center:
        return CellAlign::center;
    case ColumnAlign::right:
        return CellAlign::right;
    case ColumnAlign::left:
        break;
    }
    return CellAlign::left;
}

} // namespace

// Returns true when the system accepted the address. A refusal and a failed launch both give
// false, each with its own log entry.
bool openCellUrl(const QString &address) {
    // Only web and mail addresses leave the app from a cell; anything else (files, programs,
    // custom schemes) is refused and noted.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Text without a scheme can still parse as a valid relative URL. Its scheme is then empty,
    // matches none of the three and is refused here.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))) {
        // The address is cut to 200 characters before it is redacted, which bounds the length of
        // the log entry.
        DiagnosticLog::instance().record(QStringLiteral("[Table] a cell link was not opened: unsupported address %1")
                                             .arg(DiagnosticLog::redact(address.left(200))));
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        DiagnosticLog::instance().record(QStringLiteral("[Table] the system could not open a cell link"));
        return false;
    }
    return true;
}

// Hooks the cells into the table state. It may be called again: the image aspect cache, the
// surface painter and a missing link opener are set each time, while the timer connection and the
// handler wrapping below happen once. The key and pointer handlers present at that first call are
// captured by value, so handlers to be chained must be in place before it.
void TableCellState::installCellPieces() {
    if (auto *h = m_state.host())
        m_state.sizes.imageAspects = &h->imageAspectCache();
    // Paints one cell on demand. The grid values and selection view are built afresh for each
    // call, and the formula pass is the grid's own paint pass.
    m_state.cellSurfacePainter = [this](QPainter &painter, int row, int col, const QPointF &topLeft) {
        if (!m_state.node())
            return;
        paintCell(painter, cellGridBuild(), cellSelectionView(), row, col, topLeft, &m_state.grid().paintFormulaPass());
    };
    // An opener set before this call is kept; the default goes through the scheme check of
    // openCellUrl.
    if (!openUrl)
        openUrl = [](const QString &url) { openCellUrl(url); };
    // A second run past this point would wrap the handlers around themselves and connect the timer
    // twice.
    if (cellPiecesInstalled)
        return;
    cellPiecesInstalled = true;
    // A running fade paints the table each frame; the last paint after its end shows the target.
    QObject::connect(m_state.cellFadeTimer, &QTimer::timeout, &m_state, [this] {
        const qint64 now = cellFadeNow();
        // Stopping does not leave the slot: the code below still asks for one more paint, which
        // shows the final colours.
        if (!cellFades.running(now))
            m_state.cellFadeTimer->stop();
        // Only the fading cells change from frame to frame (those that ended lately included).
        QWidget *parent = m_state.parentWidget();
        // Partial updates go through the parent widget in its coordinates. Without a parent,
        // before mounting, or when a whole repaint is wanted, the ordinary paint request is used
        // instead.
        if (!parent || !m_state.m_mounted || m_state.m_repaintWhole) {
            m_state.requestPaint();
            return;
        }
        // The cutoff lies one fade length plus 100 ms back, so a cell whose fade ended between two
        // ticks still gets its last repaint. Each rectangle is moved by the table's position in
        // the parent, rounded outward and widened by one pixel so that its edges are covered.
        for (const auto &[row, col] : cellFades.fadingCells(now - CellFillFades::kDurationMs - 100))
            parent->update(m_state.grid().activeCellPaintRect(row, col).translated(m_state.geometry().topLeft()).toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    // Keys go to the earlier handler first and reach the grid only if it declines. The pointer
    // handler below works the other way round: it looks for covered cells first and passes on the
    // rest.
    auto previous = m_state.keyHandler;
    m_state.keyHandler = [this, previous](QKeyEvent *event) {
        if (previous && previous(event))
            return true;
        return tableGridKeyPress(m_state, event);
    };
    // A double click on a cell covered by a merged range edits the range's text, all selected.
    auto previousPointer = m_state.pointerHandler;
    // A press on a cell covered by a merged range edits the range at once (a double click with
    // its whole text selected); the grid's routing would take it for its top-left cell.
    m_state.pointerHandler = [this, previousPointer](QMouseEvent *event) {
        // Qt reports the second press of a double click as MouseButtonDblClick after an ordinary
        // press. The first press has therefore already gone through onCellTap when onCellDoubleTap
        // selects the text.
        const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        // Presses with Shift, Control or Meta stay with the earlier handler. Empty layout lists
        // mean there is nothing yet to locate a cell in.
        if (press && event->button() == Qt::LeftButton && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) &&
            !m_state.layoutRowHeights.empty() && !m_state.layoutColumnWidths.empty()) {
            const QPointF local = m_state.gridLocalOf(event->position());
            // The last row offset is the bottom of the last row, hence the height of the grid.
            // With fewer than two offsets there is no row, and height 0 makes the test below fail.
            const double height = m_state.layoutRowOffsets.size() >= 2 ? m_state.layoutRowOffsets.back() : 0;
            // The right and bottom edges are excluded, so a point exactly on them is not looked up
            // as a row or column.
            if (local.x() >= 0 && local.y() >= 0 && local.x() < m_state.totalColumnsWidth && local.y() < height) {
                const int row = m_state.selection().gridRowFromY(local.y());
                const int col = m_state.selection().gridColFromX(local.x());
                const auto region = getMergedRegionAt(row, col);
                // The range's top-left cell is not covered and keeps the normal routing. For a
                // range starting at row 1, column 1, a press on (1,2) is taken here and one on
                // (1,1) is passed on.
                if (region && !(region->startRow == row && region->startCol == col)) {
                    if (event->type() == QEvent::MouseButtonDblClick)
                        onCellDoubleTap(row, col);
                    else
                        onCellTap(row, col, event->modifiers());
                    event->accept();
                    return true;
                }
            }
        }
        return previousPointer && previousPointer(event);
    };
}

// Like the colour and size getters below, it reads the node's current metadata at each call and
// gives none when there is no node.
std::optional<TableMergeRange> TableCellState::getMergedRegionAt(int row, int col) const {
    const auto table = m_state.node();
    return table ? tableMergedRegionAt(table->metadata(), row, col) : std::nullopt;
}

std::optional<QColor> TableCellState::getCellColor(int row, int col) const {
    const auto table = m_state.node();
    return table ? tableCellColor(table->metadata(), row, col) : std::nullopt;
}

std::optional<QColor> TableCellState::getCellFontColor(int row, int col) const {
    const auto table = m_state.node();
    return table ? tableCellFontColor(table->metadata(), row, col) : std::nullopt;
}

std::optional<double> TableCellState::getCellFontSize(int row, int col) const {
    const auto table = m_state.node();
    return table ? tableCellFontSize(table->metadata(), row, col) : std::nullopt;
}

namespace {
// Asked for every cell painted: the paper's colour is read from its text once per change of it.
QColor tablePaperColor(const QString &hex) {
    static QString lastHex;
    static QColor last;
    // A colour that is still invalid does not count as remembered, so the first call parses the
    // text, and text that gave no valid colour is parsed again at the next call.
    if (hex != lastHex || !last.isValid()) {
        last = colorOfHex(hex);
        lastHex = hex;
    }
    return last;
}

// Without a host the result keeps the defaults of TablePaper: white paper, not night.
TablePaper tablePaperOf(const TableEditHost *host) {
    TablePaper paper;
    if (host) {
        paper.night = host->nightPaper();
        paper.paper = tablePaperColor(host->paperColorHex());
    }
    return paper;
}
} // namespace

QColor TableCellState::nightCellFill(const QColor &color) const { return tablePaperOf(m_state.host()).cellFill(color); }

std::optional<QColor> TableCellState::nightCellText(const std::optional<QColor> &color) const {
    return tablePaperOf(m_state.host()).cellText(color);
}

// Looks in order at the cell's own entry, the column cache, the stored column alignments, and last
// falls back to left. A cell marked "right" in a centred column gives right; a cell entry that is
// not one of the three words is passed over and the column decides.
ColumnAlign TableCellState::getCellOrColumnAlign(int row, int col) const {
    const auto table = m_state.node();
    if (!table)
        return ColumnAlign::left;
    const QVariantMap meta = table->metadata();
    if (meta.contains(QStringLiteral("cellAligns")))
        if (auto a = alignFromText(tableMetaEntry(meta, QStringLiteral("cellAligns"), tableCellKey(row, col))))
            return *a;
    // The cache wins over the stored "columnAligns", so a change to a column's alignment that
    // leaves an old cache entry in place does not show.
    if (m_state.columnAlignCache.contains(col))
        return m_state.columnAlignCache.value(col);
    // A list by column, or a map keyed by the column number.
    if (auto a = alignFromText(tableMetaListEntry(meta, QStringLiteral("columnAligns"), col)))
        return *a;
    if (auto a = alignFromText(tableMetaEntry(meta, QStringLiteral("columnAligns"), QString::number(col))))
        return *a;
    return ColumnAlign::left;
}

// The result points into the state's own width and height lists instead of copying them, so it is
// meant for immediate use and must not be kept past a change of layout.
CellGridBuild TableCellState::cellGridBuild() const {
    CellGridBuild g;
    const TableComponent *c = m_state.component();
    g.text = c && c->textColor.isValid() ? c->textColor : QColor(Qt::black);
    g.baseFontSize = c ? c->fontSize : 16;
    if (c && c->fontFamily)
        g.font.setFamily(*c->fontFamily);
    // The component's size is in pixels and becomes points at 96 dpi: 16 gives 16 * 0.75 = 12. The
    // base size is then read back from the font, so both hold the same point value.
    g.font.setPointSizeF(g.baseFontSize * 0.75);
    g.baseFontSize = g.font.pointSizeF();
    g.showsHeaders = m_state.selectionInTable;
    g.columnWidths = &m_state.layoutColumnWidths;
    g.rowHeights = &m_state.layoutRowHeights;
    if (m_state.hasRangeSelection()) {
        const auto b = m_state.selectionBounds();
        // The bounds come as minimum row, maximum row, minimum column, maximum column, while
        // QPoint takes the column first. Rows 1 to 3 and columns 0 to 2 arrive as {1, 3, 0, 2} and
        // become the corners (0,1) and (2,3), both inside the range.
        g.rangeRect = QRect(QPoint(b[2], b[0]), QPoint(b[3], b[1]));
    }
    return g;
}

// Copies the selection and gesture state into plain values, so the look of a cell can be computed
// without touching the live state.
CellSelectionView TableCellState::cellSelectionView() const {
    CellSelectionView v;
    v.activeRow = m_state.activeRow;
    v.activeCol = m_state.activeCol;
    v.hasRangeAnchor = m_state.hasRangeSelection();
    for (const TableCellIndex &cell : m_state.multiSelectedCells)
        v.extraSelected.insert({cell.row, cell.col});
    v.isEditing = m_state.inlineEditing;
    // While editing, a missing edit row or column means the active one. Without an edit both are
    // none, so values left over from an earlier edit cannot mark a cell as edited.
    v.editingRow = m_state.inlineEditing ? std::optional<int>(m_state.editingRow.value_or(m_state.activeRow)) : std::nullopt;
    v.editingCol = m_state.inlineEditing ? std::optional<int>(m_state.editingCol.value_or(m_state.activeCol)) : std::nullopt;
    v.selectionInTable = m_state.selectionInTable;
    v.hoverRow = m_state.hoverRow;
    // True only once the drag has moved, so a plain press does not count as drag selecting.
    v.dragSelecting = m_state.dragSelectMoved;
    v.zebraStripes = m_state.zebraStripes;
    v.autoFilling = m_state.autoFilling;
    if (m_state.autoFillSource)
        v.autoFillSource = std::pair(m_state.autoFillSource->row, m_state.autoFillSource->col);
    if (m_state.autoFillTarget)
        v.autoFillTarget = std::pair(m_state.autoFillTarget->row, m_state.autoFillTarget->col);
    v.formulaRefs = m_state.formulaReferences;
    return v;
}

CellMathTypesetter TableCellState::cellMathTypesetter() const {
    // Asking for a picture may start typesetting and record it as pending, which a const method
    // cannot do directly. The returned function keeps this bare pointer and must not outlive the
    // cell state.
    auto *self = const_cast<TableCellState *>(this);
    return [self](const QString &latex, const QColor &color, qreal size) -> std::optional<CellMathImage> {
        const auto picture = self->cellMathPicture(latex, color, size);
        // None means the picture is still being made. A formula that failed comes back as a pair
        // with a null image, and so passes this test.
        if (!picture)
            return std::nullopt;
        return CellMathImage{picture->first, picture->second};
    };
}

namespace {

// The character format of a cell's font and colour. The cells of a table mostly share both, and
// setting a format up property by property is a good part of painting a plain cell, so the last
// one made is kept (it holds nothing but the font and the colour).
QTextCharFormat cellStyleOf(const QFont &font, const QColor &color) {
    struct Last {
        QFont font;
        QColor color;
        QTextCharFormat style;
        bool made = false;
    };
    // One entry per thread is enough for runs of cells that look alike: a bold header row followed
    // by plain cells sets up two formats, not one per cell.
    thread_local Last last;
    if (!last.made || last.color != color || last.font != font) {
        QTextCharFormat style;
        style.setFont(font);
        style.setForeground(color);
        last = Last{font, color, style, true};
    }
    return last.style;
}

// What a cell's content is drawn from: its text, its look, the formulas' pass and its image.
CellContent::Inputs cellContentInputs(TableComponentState &state, const TableNode &table, int row, int col,
                                          const CellLook &look, const CellGridBuild &grid,
                                          TableFormulaEvaluator::Pass *pass) {
    CellContent::Inputs in;
    // The inputs hold a bare pointer to the node, so the caller keeps the table alive while the
    // content is in use.
    in.node = &table;
    in.row = row;
    in.col = col;
    in.style = cellStyleOf(look.font, look.textColor);
    in.align = cellAlignOf(state.cells().getCellOrColumnAlign(row, col));
    in.theme.primary = QApplication::palette().color(QPalette::Highlight);
    in.theme.onSurface = grid.text;
    in.pass = pass;
    in.typeset = state.cells().cellMathTypesetter();
    // This lookup may create the image view, and it stamps the view with this cell's tag.
    in.image = state.cells().cellImageView(row, col);
    if (in.image) {
        const auto &widths = state.layoutColumnWidths;
        // The image height follows from the column's laid-out width. A column that has no width
        // yet is taken as 140 wide.
        in.imageHeight = state.sizes.cellImageHeight(in.image->imageId, col < int(widths.size()) ? widths[size_t(col)] : 140);
    }
    return in;
}

} // namespace

// Builds the content as painting would, for callers that need to inspect it, such as the hit test
// in onCellTap. A position outside the table, or a missing node, gives null, so the result must be
// checked.
std::unique_ptr<CellContent> TableCellState::cellContent(int row, int col, TableFormulaEvaluator::Pass *pass) const {
    const auto table = m_state.node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return nullptr;
    const CellGridBuild grid = cellGridBuild();
    const CellLook look = buildCellLook(*table, row, col, grid, cellSelectionView(), tablePaperOf(m_state.host()));
    auto *self = &m_state;
    return std::make_unique<CellContent>(cellContentInputs(*self, *table, row, col, look, grid, pass));
}

qint64 TableCellState::cellFadeNow() const {
    // A clock set from outside replaces the built-in one. All fade times must come from the same
    // clock, since they are compared with each other.
    if (cellFadeClock)
        return cellFadeClock();
    // Starts at the first call and is shared by all tables. It counts elapsed milliseconds, so
    // setting the system time does not make a fade jump.
    static const QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

// Returns the colour to paint now on the way to the target. Calling it updates the fade record and
// may start the timer, whose ticks repaint the cell and lead back here until the fade ends, so it
// belongs to real painting and not to mere queries.
QColor TableCellState::fadedCellFill(int row, int col, const QColor &target) {
    const qint64 now = cellFadeNow();
    const QColor shown = cellFades.shown(row, col, target, now);
    // An active timer is left alone, because starting it again would restart its interval and put
    // off the next frame with every cell painted.
    if (cellFades.running(now) && m_state.cellFadeTimer && !m_state.cellFadeTimer->isActive())
        m_state.cellFadeTimer->start();
    return shown;
}

void TableCellState::paintCell(QPainter &painter, const CellGridBuild &grid, const CellSelectionView &view, int row, int col,
                                      const QPointF &topLeft, TableFormulaEvaluator::Pass *pass) {
    const auto table = m_state.node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return;
    CellLook look = buildCellLook(*table, row, col, grid, view, tablePaperOf(m_state.host()));
    // A covered cell paints nothing of its own, so it must not start a fade and keep the timer
    // running.
    if (!look.covered)
        look.fill = fadedCellFill(row, col, look.fill);
    // The cell under edit gets just its fill, across the whole merged area if it is an anchor.
    // Content, lines and outline are left out.
    if (look.editingHere) {
        if (look.fill.alpha() > 0)
            painter.fillRect(QRectF(topLeft, look.surfaceSize), look.fill);
        return;
    }
    // Surface-only painting passes no content function, so no formula, image or text is prepared
    // for the cell.
    if (m_state.m_paintSurfaceOnly) {
        paintCellSurface(painter, topLeft, look, nullptr);
        return;
    }
    // The content is built inside the callback, so a covered cell, for which paintCellSurface does
    // nothing, does not pay for it. The clip is the spanned surface, letting an anchor's text run
    // over its whole range, and the restore keeps the clip from cutting the lines and outline
    // drawn afterwards.
    paintCellSurface(painter, topLeft, look, [&](QPainter &p, const QRectF &box) {
        const CellContent content(cellContentInputs(m_state, *table, row, col, look, grid, pass));
        p.save();
        p.setClipRect(QRectF(topLeft, look.surfaceSize));
        content.paint(p, box);
        p.restore();
    });
}

// Answers at once from the typesetter's cache or starts the work and returns none; a later paint
// then finds the result in the cache. This keeps painting from waiting for a formula.
std::optional<std::pair<QImage, double>> TableCellState::cellMathPicture(const QString &latex, const QColor &color, double size) {
    MathTypesetRequest request;
    request.latex = latex;
    request.display = false;
    request.color = color;
    request.fontSize = size;
    request.devicePixelRatio = m_state.devicePixelRatioF();
    MathTypesetService &typesetter = mathTypesetService();
    // A cached failure is returned as a null image, not as none, so the formula is not requested
    // again at every paint.
    if (const auto hit = typesetter.cached(request))
        return std::pair(hit->ok() ? hit->image : QImage(), hit->ascent);
    const QString key = QStringLiteral("%1|%2|%3").arg(latex, color.name(QColor::HexArgb)).arg(size);
    // Repaints may ask for the same formula many times before it is ready. The key of text, colour
    // with alpha, and size lets only the first of them start a job.
    if (cellMathPending.contains(key))
        return std::nullopt;
    cellMathPending.insert(key);
    auto *watcher = new QFutureWatcher<MathTypesetResult>(&m_state);
    QPointer<TableComponentState> self(&m_state);
    QObject::connect(watcher, &QFutureWatcher<MathTypesetResult>::finished, &m_state, [self, watcher, key] {
        watcher->deleteLater();
        if (!self)
            return;
        // The result itself is not read here. The key is released and the repaint asks the cache
        // again; a key left in the set would block any later request for the same formula.
        self->cells().cellMathPending.remove(key);
        self->requestPaint();
    });
    // The future is set after the connection, so the finished signal cannot be missed even when
    // the result is ready immediately.
    watcher->setFuture(typesetter.typeset(request));
    return std::nullopt;
}

// Returns the view for the cell's image, or null when the cell has none. The view stays owned by
// the state's map, so callers must not delete it.
TableCellImageWidget *TableCellState::cellImageView(int row, int col) {
    const auto table = m_state.node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return nullptr;
    const auto id = table->cellImageAt(row, col);
    if (!id || id->isEmpty())
        return nullptr;
    // Views are kept by image id, so two cells showing the same image share one view. The
    // reference lets the new view be stored directly in the map.
    auto &view = m_state.cellImageViews[*id];
    if (!view) {
        // The callbacks may come after the table state is gone, so they hold a guarded pointer and
        // do nothing once it is null.
        QPointer<TableComponentState> self(&m_state);
        view = std::make_shared<TableCellImageWidget>(*id, m_state.host(), [self](const QString &ref, double aspect) {
            if (self)
                self->navigation().onCellImageAspect(ref, aspect);
        });
        view->onChanged = [self] {
            if (self)
                self->requestPaint();
        };
    }
    // Set at every call, not just on creation, because a shared view must carry the tag of the
    // cell it is being used for now.
    view->heroTag = cellImageHeroTag(row, col, *id);
    return view.get();
}

QString TableCellState::cellImageHeroTag(int row, int col, const QString &imageId) const {
    return heroTagOfCellImage(m_state.nodeId(), row, col, imageId);
}

// Handles a tap in three stages: a covered cell is redirected to its range's anchor, then a
// checkbox or link in the content may take the tap, and what remains is decided by cellTapAction.
// Cases that return early leave the node's selection as it is; those that break end in
// selectThisNode.
void TableCellState::onCellTap(int row, int col, Qt::KeyboardModifiers modifiers, std::optional<QPointF> pointInCell) {
    const auto table = m_state.node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return;
    if (const auto region = getMergedRegionAt(row, col); region && !(region->startRow == row && region->startCol == col)) {
        // A covered cell stands for its range's anchor: a tap edits the anchor at once.
        if (m_state.inlineEditing && m_state.editingRow.value_or(m_state.activeRow) == region->startRow && m_state.editingCol.value_or(m_state.activeCol) == region->startCol)
            return;
        // An edit running elsewhere is committed before the anchor's edit begins, because there is
        // one editing state for the whole table.
        if (m_state.inlineEditing)
            m_state.inlineEdit().commitInlineCellEdit();
        m_state.inlineEdit().beginInlineCellEdit(region->startRow, region->startCol, false);
        return;
    }
    // The checkbox and links of the content answer first while the cell is not edited.
    const bool editingHere = m_state.inlineEditing && m_state.editingRow.value_or(m_state.activeRow) == row && m_state.editingCol.value_or(m_state.activeCol) == col;
    // Without a point there is nothing to hit, as with taps sent by the pointer handler. With
    // Control or Meta held the tap is for selecting cells, so links and checkboxes are skipped.
    if (pointInCell && !editingHere && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        if (auto content = cellContent(row, col)) {
            // The look is needed for the content box. It is placed at the origin because the point
            // is measured from the cell's own top-left corner.
            const auto look = buildCellLook(*table, row, col, cellGridBuild(), cellSelectionView(), tablePaperOf(m_state.host()));
            const CellContent::Hit hit = content->hitTest(cellContentRect(QPointF(0, 0), look), *pointInCell);
            // A checkbox hit changes the cell's text through the host and ends the tap, so ticking
            // a box neither moves the active cell nor starts an edit.
            if (hit.checkbox && content->checkbox()) {
                if (auto *h = m_state.host())
                    h->updateCellText(m_state.nodeId(), row, col, cellCheckboxToggledText(*content->checkbox()));
                return;
            }
            if (hit.element && !hit.element->url.isEmpty() && openUrl) {
                openUrl(hit.element->url);
                return;
            }
            if (hit.element && !hit.element->wikiTarget.isEmpty() && openWikiLink) {
                openWikiLink(hit.element->wikiTarget);
                return;
            }
        }
    }
    CellTapInput in;
    in.row = row;
    in.col = col;
    in.controlHeld = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    in.isEditing = m_state.inlineEditing;
    // Falls back to the active cell as elsewhere. Without an edit these numbers name no edited
    // cell, so they have to be read together with isEditing.
    in.editingRow = m_state.editingRow.value_or(m_state.activeRow);
    in.editingCol = m_state.editingCol.value_or(m_state.activeCol);
    in.editTextIsFormula = m_state.inlineEditing && m_state.cellEditingController.text().startsWith(u'=');
    // With no callback to judge the caret position this is false, and a tap inserts no reference.
    in.caretAcceptsReference = in.editTextIsFormula && m_state.shouldInsertCellRef && m_state.shouldInsertCellRef(m_state.cellEditingController.text());
    in.activeRow = m_state.activeRow;
    in.activeCol = m_state.activeCol;
    in.selectionInTable = m_state.selectionInTable;
    switch (cellTapAction(in)) {
    case CellTapAction::insertReference:
        if (m_state.insertCellReference)
            m_state.insertCellReference(row, col);
        return;
    // A toggle ends any range by dropping its anchor. Tapping (2,1) twice with Control adds it and
    // then removes it, yet it stays the active cell both times.
    case CellTapAction::toggleExtraSelected: {
        if (m_state.inlineEditing)
            m_state.inlineEdit().commitInlineCellEdit();
        m_state.anchorRow.reset();
        m_state.anchorCol.reset();
        const TableCellIndex cell{row, col};
        if (m_state.multiSelectedCells.contains(cell))
            m_state.multiSelectedCells.remove(cell);
        else
            m_state.multiSelectedCells.insert(cell);
        m_state.activeRow = row;
        m_state.activeCol = col;
        m_state.rebuild();
        break;
    }
    case CellTapAction::ignoreOwnEdit:
    case CellTapAction::ignoreFormulaEdit:
        // The running edit goes on untouched; only the extra selected cells are dropped, with a
        // rebuild just when there were any.
        if (!m_state.multiSelectedCells.isEmpty()) {
            m_state.multiSelectedCells.clear();
            m_state.rebuild();
        }
        return;
    case CellTapAction::commitAndActivate:
        m_state.multiSelectedCells.clear();
        // Commit comes before the active cell moves. When no edit row or column is set, the edited
        // cell is read from the active one, so moving first would change which cell the edit
        // belongs to.
        m_state.inlineEdit().commitInlineCellEdit();
        m_state.activeRow = row;
        m_state.activeCol = col;
        m_state.anchorRow.reset();
        m_state.anchorCol.reset();
        m_state.rebuild();
        m_state.navigation().notifyActiveCell();
        break;
    case CellTapAction::beginEdit:
        if (!m_state.multiSelectedCells.isEmpty()) {
            m_state.multiSelectedCells.clear();
            m_state.rebuild();
        }
        // The last argument is false here and true for a double tap, which is what selects the
        // whole text.
        m_state.inlineEdit().beginInlineCellEdit(row, col, false);
        return;
    case CellTapAction::activate:
        m_state.multiSelectedCells.clear();
        m_state.activeRow = row;
        m_state.activeCol = col;
        m_state.anchorRow.reset();
        m_state.anchorCol.reset();
        m_state.rebuild();
        m_state.navigation().notifyActiveCell();
        break;
    }
    m_state.selectThisNode();
}

// Acts on merged ranges only and edits the range's top-left cell; on an ordinary cell it does
// nothing.
void TableCellState::onCellDoubleTap(int row, int col) {
    const auto region = getMergedRegionAt(row, col);
    if (!region)
        return;
    m_state.inlineEdit().beginInlineCellEdit(region->startRow, region->startCol, true);
}

// Opens the context menu for the pressed cell. Covered cells and the cell being edited are left
// out, and an edit in another cell is committed first.
void TableCellState::onCellLongPress(int row, int col, const QPointF &globalPosition) {
    const auto region = getMergedRegionAt(row, col);
    const bool covered = region && !(region->startRow == row && region->startCol == col);
    const bool editingHere = m_state.inlineEditing && m_state.editingRow.value_or(m_state.activeRow) == row && m_state.editingCol.value_or(m_state.activeCol) == col;
    if (covered || editingHere)
        return;
    if (m_state.inlineEditing)
        m_state.inlineEdit().commitInlineCellEdit();
    const auto b = m_state.selectionBounds();
    const bool inside = row >= b[0] && row <= b[1] && col >= b[2] && col <= b[3];
    // A press inside the selected range keeps it, so the menu applies to the whole range. With
    // rows 1 to 3 and columns 0 to 2 selected, (2,1) keeps the range, while (4,1) drops it and
    // becomes the active cell.
    if (!(inside && m_state.hasRangeSelection())) {
        m_state.anchorRow.reset();
        m_state.anchorCol.reset();
        m_state.activeRow = row;
        m_state.activeCol = col;
        m_state.rebuild();
    }
    // The node is selected before the menu opens, so the menu finds the selection already in this
    // table.
    m_state.selectThisNode();
    if (m_state.showCellContextMenu)
        m_state.showCellContextMenu(globalPosition);
}

} // namespace zd
