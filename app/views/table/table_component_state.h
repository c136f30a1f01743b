#pragma once
// The live state of one table on screen: everything that belongs to the table as shown and not
// to the document — the active cell and range, the inline editor, pointer gestures in progress,
// the sizes of the last layout, the width settings of the frame — and the table's registrations
// with the editor's table edit host. The state is the widget that shows the table's grid; the
// editor keeps one per table node id across rebuilds of its document layout and places it over
// the table's block. The document is never changed here: every change of content goes through
// the edit host as an edit request.
//
// The table's pieces (cells and the inline editor, headers, handles, pointer routing, keyboard,
// cell links) add their operations to this class in .cpp files of their own; the fields below
// are shared by all of them, one field per thing.
#include "core/editor/table_cell_editing.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_metadata.h"
#include "core/editor/table_sizes.h"
#include "views/table/table_cell_fade.h"
#include "views/table/table_pointer.h"
#include "views/table/table_headers.h"
#include "views/table/table_selection.h"

#include "folivane/editor/composer.h"
#include "folivane/model/attributed_text.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QVariantAnimation;
class QWheelEvent;
class QTimer;

namespace folivane {
class Editor;
class MutableDocumentComposer;
class NodePosition;
} // namespace folivane

namespace zd {

struct FrostedMenuEntry;
class TableNode;
class TableComponent;
class TableEditHost;
class InlineCellEditor;
class CellContent;
class TableCellImageWidget;
struct CellGridBuild;
struct CellMathImage;
struct CellSelectionView;
struct TableKey;
enum class KeyResult;
class BlockSelectionContext;
class FloatingChromeRegistry;
class TableCellMenu;
class TableCellState;
class TableGrid;
class TableHeaderChrome;
class TableSelectionOps;
class TableInlineEdit;
class TableSizing;
class TableNavigation;
class TableActions;
class TableAutoFill;
class TableFormulaEntry;

// How the grid's width is chosen: the page's width, 140 px a column, or the user's width.
enum class TableWidthMode { fitWindow, fitContent, custom };
// Where a table narrower than the page stands.
enum class TableFrameAlign { left, center, right };
// A column's text alignment.
enum class ColumnAlign { left, center, right };
// What a move past the table's edge does: clamp, leave the table, or (down past the last row)
// add a row.
enum class TableEdge { stay, exit, addRow };

// "QXTableWidthMode.fitWindow" and the like.
QString tableEnumText(TableWidthMode value);
QString tableEnumText(TableFrameAlign value);
QString tableEnumText(ColumnAlign value);
QString tableEnumText(TableEdge value);

// A cell of the grid.
struct TableCellIndex {
    int row = 0;
    int col = 0;
    bool operator==(const TableCellIndex &) const = default;
    // Found through the argument's type only, so it hides no other hash in this namespace.
    friend size_t qHash(const TableCellIndex &cell, size_t seed = 0) noexcept { return qHashMulti(seed, cell.row, cell.col); }
};

// A formula range highlighted while a formula is edited: its corners and the colour index.
struct FormulaReference {
    int startRow = 0;
    int startCol = 0;
    int endRow = 0;
    int endCol = 0;
    int colorIndex = 0;
    bool operator==(const FormulaReference &) const = default;
};

// What a table registers with the edit host so that the editor's link dialog works inside a cell.
struct CellLinkInserter {
    // The styles at the inline editor's caret; none when no cell is edited.
    std::function<std::optional<folivane::AttributionSet>()> activeStyles;
    std::function<void(bool)> setOverlayOpen;
    // The selected cells' text, for the link's text.
    std::function<QString()> selectedText;
    // Applies a link (display text, wiki link or not, target) to the edited or selected cells.
    std::function<void(const QString &, bool, const QString &)> applyLink;
};

struct TableFrameInputs {
    // The layout's maximum width (infinite when unbounded) and the fallbacks, in order.
    double maxWidth = 0;
    double layoutWidthHint = 0;
    double viewportScopeWidth = 0;
    double measuredViewportWidth = 0;
    double screenWidth = 0;
    // The editor typography's line height; none without typography.
    std::optional<double> typographyLineHeight;
    double rowHeaderWidth = 24;
    double columnWidthsSum = 0;
    int colCount = 0;
    // Working widths are set or the node stores a non-empty "columnWidths".
    bool explicitWidths = false;
    TableWidthMode widthMode = TableWidthMode::fitWindow;
    TableFrameAlign frameAlign = TableFrameAlign::left;
    std::optional<double> frameWidth;
};

struct TableFrameMetrics {
    double availableWidth = 0;
    double padding = 8;
    double naturalWidth = 0;
    bool fitContentUnbounded = false;
    bool shrinkToContent = false;
    // The frame's width as chosen, and as shown (right alignment gives up its right padding).
    double frameWidth = 0;
    double shownFrameWidth = 0;
    double contentWidth = 0;
    double paddingLeft = 8;
    double paddingRight = 8;
    // Space before the frame (0 when it stands alone).
    double leadingSpacer = 0;
    // No usable width came from the layout or a hint: the viewport wants measuring.
    bool needsViewportMeasure = false;
    // Distance of the right-edge handle from the stack's right edge.
    double handleInset = 0;
};

// What a cell painter gets: the cell, its rectangle, its text as shown and the text style.
struct TableCellPaintContext {
    int row = 0;
    int col = 0;
    QRectF rect;
    QString displayText;
    QFont font;
    QColor ink;
    bool active = false;
    bool selected = false;
    bool header = false; // the first row
};

// The grid rows to build: ranges of rows (inclusive) with the height of the skipped rows before
// each range, and after the last.
struct GridRowsPlan {
    struct Range {
        int first = 0;
        int last = -1;
        double spacerBefore = 0;
    };
    std::vector<Range> ranges;
    double spacerAfter = 0;
    int rowsBuilt() const;
};

// The vertical scroller a table sits in: its viewport (the widget the table is placed in or
// below) and a way to listen to its scrolling (the answer stops listening).
struct TableScrollable {
    QPointer<QWidget> scrollable;
    std::function<std::function<void()>(std::function<void()>)> listen;
};

// The table's stored texts as CSV: every row with one field per column, fields holding a comma,
// a double quote or a line feed quoted (quotes doubled), rows joined by line feeds.
QString tableCsv(const TableNode &table);

class TableComponentState : public QWidget {
    Q_OBJECT
    friend class TableGrid;
    friend class TableCellMenu;
    friend class TableCellState;
    friend class TableHeaderChrome;
    friend class TableSelectionOps;
    friend class TableSizing;
    friend class TableInlineEdit;
    friend class TableNavigation;
    friend class TableActions;
    friend class TableAutoFill;
    friend class TableFormulaEntry;

public:
    // Tables of more rows than this build only the rows near the view.
    static constexpr int kVirtualRowThreshold = 30;

    explicit TableComponentState(QWidget *parent = nullptr);
    ~TableComponentState() override;

    // ---- configuration and lifecycle
    // The configuration the state shows; replaced whenever the editor rebuilds.
    const TableComponent *component() const { return m_component.get(); }
    std::shared_ptr<const TableNode> node() const;
    QString nodeId() const;
    int rowCount() const;
    int colCount() const;
    bool mounted() const { return m_mounted; }
    // First configuration: registers with the host, restores the saved active cell.
    void initState(std::shared_ptr<const TableComponent> component);
    // A new configuration replaces `previous`: the stored cell indexes follow the node.
    void didUpdateWidget(std::shared_ptr<const TableComponent> component);
    // The table leaves the screen for a while: remembers the active cell, hides floating chrome.
    void deactivate();
    // The table is gone: every registration and timer ends.
    void dispose();
    // Asks for a new layout and paint of the table.
    void rebuild();
    // Asks for a new paint of the table (nothing moved).
    void requestPaint();
    // Runs `step` once the current frame has ended, unless the state is unmounted by then.
    void afterFrame(std::function<void()> step);
    TableEditHost *host() const;
    // The document selection goes to the table; the grid takes the keyboard.
    void selectThisNode();
    // Finds the enclosing vertical scroller; given by the editor that places the table.
    std::function<TableScrollable()> findScrollable;
    // Runs when a new configuration drops an open edit whose cell is gone (the inline editor closes).
    std::function<void()> onEditDropped;
    // Listens to scrolling exactly while the table has more than kVirtualRowThreshold rows.
    void syncVirtualScrollListener();
    void attachVirtualScrollListener();
    void detachVirtualScrollListener();
    // Lays the table out within `maxWidth` (the frame, then the grid) and returns the block's size.
    QSizeF layoutAt(double maxWidth);
    // Paints the table with its block's top-left at `topLeft`: only the rows in view.
    void paintTable(QPainter &painter, const QPointF &topLeft);
    // Set by the block showing the state: asks the document layout to lay the block out again.
    std::function<void()> onLayoutInvalidated;
    const void *layoutHookOwner = nullptr;
    // How many rebuilds scrolling has asked for (at most one per frame).
    int virtualRebuildCount() const { return m_virtualRebuilds; }
    // The size of the table's block at the last layout, and where the grid's top-left cell
    // starts inside it.
    QSizeF componentSize() const { return m_componentSize; }
    QPointF gridOrigin() const { return m_gridOrigin; }

    // ---- geometry the document layout asks of the block
    // Upstream (before the table) in the upper half, downstream otherwise.
    bool positionIsUpstreamAt(QPointF componentOffset) const;
    QRectF getRectForPosition() const;
    QRectF getEdgeForPosition() const { return {}; }
    QRectF wholeComponentRect() const;
    std::optional<QRectF> activeCellRectInComponent() const;
    std::optional<QRectF> editingCellGlobalRect() const;

    // ---- the grid: column widths, row heights, virtual rows, the floating column band
    TableGrid &grid() { return *m_grid; }
    const TableGrid &grid() const { return *m_grid; }
    // Seams of the table's other pieces; each has a plain default.
    // Paints one cell's content into its rectangle (background and borders are the grid's).
    std::function<void(QPainter &, const TableCellPaintContext &)> cellPainter;
    // Paints the column band (corner and column labels) into its rectangle.
    std::function<void(QPainter &, const QRectF &)> columnBandPainter;
    // Paints the row-number gutter of one row.
    std::function<void(QPainter &, const QRectF &, int row)> rowHeaderPainter;
    // Opens the cell context menu at a global position (inline-editing form when editing).
    std::function<void(QPointF, bool inlineForm)> openCellContextMenu;

    // ---- the frame: chrome, width and placement, the whole-table width drag (table_frame.cpp)
    // The headers and handles are wanted: the table is selected, edited or shows a menu.
    bool chromeWanted() const;
    // Shows the chrome a frame after it is wanted, hides it 100 ms after it is not.
    void updateChrome();
    TableFrameInputs frameInputs(double maxWidth) const;
    const TableFrameMetrics &frameMetrics() const { return m_frame; }
    QRectF frameRect() const { return m_frameRect; }
    CellTextStyle cellTextStyle() const;
    // Measures the editor's viewport after the frame when no width source is known.
    void scheduleMeasureEditorViewportWidth();
    // The editor typography's line height; none without typography (the padding is then 8).
    std::optional<double> typographyLineHeight;
    QRectF tableResizeHandleRect() const;
    bool tableResizeHandleShown() const;
    // The right-edge handle: a primary press starts the drag (true), moves scale every column,
    // the end stores the widths and the frame width.
    bool onTableResizePointerDown(QPointF globalPosition, Qt::MouseButtons buttons);
    void onTableResizePointerMove(QPointF globalPosition);
    void onTableResizePointerEnd();
    // Pointer and key handlers of the table's other pieces, asked before the defaults; true
    // when they took the event.
    std::function<bool(QMouseEvent *)> pointerHandler;
    std::function<bool(QKeyEvent *)> keyHandler;

    // ---- cell links and the symbol panel (table_cell_links.cpp)
    // The link text to prefill: the inline editor's selected characters while a cell is edited,
    // else the active cell's plain text.
    QString selectedTextForLink() const;
    // Links the edited selection, or replaces the active cell's content by the linked text;
    // a blank target changes nothing.
    void applyCellLink(const QString &display, const QString &target, bool isWiki);
    // What the table registers with the edit host for the editor's link dialog.
    CellLinkInserter cellLinkInserter();
    // The symbol panel in a movable dialog; a pick goes in at the inline editor's caret. The
    // table starts with `openSymbolPanelForCell` running it.
    void showSymbolPanelForCell();
    // Replaces the edited selection by plain text, the caret after it.
    void insertTextAtCursor(const QString &text);
    // The user's favourite symbols and where changes of them go (the editor's LaTeX favourites).
    std::function<QStringList()> latexFavoriteIds;
    std::function<void(const QStringList &)> updateLatexFavorites;
    // The scale the document is shown at: the widget's points divided by it are block points.
    double displayScale = 1;
    QPointF blockPointOf(QPointF widgetPoint) const { return widgetPoint / (displayScale > 0 ? displayScale : 1.0); }
    // Runs after every paint request (the editor repaints its document view).
    std::function<void()> onRepaint;

    // ---- the document selection
    void onDocumentSelectionChanged();
    // The document selection's base or extent lies in this table.
    bool documentSelectionInTable() const;

    // ---- selection inside the grid
    // [first row, last row, first column, last column] of the rectangle between the anchor
    // (the active cell where none) and the active cell.
    std::array<int, 4> selectionBounds() const;
    bool hasRangeSelection() const { return anchorRow.has_value() && anchorCol.has_value(); }

    // ---- whole-row and whole-column selection, header colours, header drags and row and column moves
    TableSelectionOps &selection() { return *m_selection; }
    const TableSelectionOps &selection() const { return *m_selection; }

    // ---- pointer selection and handles (table_pointer.cpp)
    // The surface of the table's menus: the paper colour, else the palette's base, nearly opaque.
    QColor menuSurfaceColor() const;
    // Pointer routing over the cells.
    void onCellAreaPointerDown(const TablePointerEvent &event);
    void onCellAreaPointerMove(const TablePointerEvent &event);
    void onCellAreaHover(QPointF gridLocal);
    void onCellAreaExit();
    // Formula references by pointing.
    QList<FormulaReference> parseFormulaReferences(const QString &text) const;
    bool caretAcceptsCellReference() const;
    void insertCellReferenceAtCaret(int row, int column);
    void updateFormulaDragRange(int row, int column);
    // Drag auto-scroll and the cell estimate while it scrolls.
    void startDragAutoScroll();
    void tickDragAutoScroll();
    void updateActiveCellFromGlobalPosition(QPointF global);
    // Column and row resizing: working sizes while a handle is dragged, stored at its end;
    // auto-fit to the content.
    TableSizing &sizing() { return *m_sizing; }
    const TableSizing &sizing() const { return *m_sizing; }
    // Header chrome of a grid that paints its headers: metrics, faces, and the pointer over them.
    TableHeaderChrome &chrome() { return *m_chrome; }
    const TableHeaderChrome &chrome() const { return *m_chrome; }
    TableChromeHit hoveredChrome;
    // The hover cursor last asked of the enclosing editor, so that leaving clears only what the
    // table set.
    std::optional<Qt::CursorShape> publishedChromeCursor;
    TableChromeHit chromePress;
    // Hover changes coalesced to one rebuild a frame.
    void scheduleHoverUpdate(std::optional<int> row, std::optional<int> column);
    std::optional<int> pendingHoverRow;
    std::optional<int> pendingHoverCol;
    bool hoverUpdateScheduled = false;
    // The widget's mouse events go to the header chrome and the cells; the headers paint
    // through the chrome's faces.
    void installGridPointerRouting();
    bool routeGridPointer(QMouseEvent *event);
    QPointF gridLocalOf(QPointF componentPoint) const;
    // The press under way ends without its effect (the table hidden, its window left).
    void cancelPointer();
    TablePointerEvent pointerEventOf(const QMouseEvent &event) const;
    // A press and release on a cell without a drag: with Shift the range extends to the cell;
    // otherwise the cell's own tap when set, else the cell becomes the active one.
    void tapCell(int row, int col, Qt::KeyboardModifiers modifiers, QPointF pointInCell);
    std::function<void(int row, int col, Qt::KeyboardModifiers, QPointF pointInCell)> onCellTapped;
    // A double click on a cell (the cell's own double tap: editing it).
    std::function<void(int row, int col)> onCellDoubleTapped;
    std::optional<TableCellIndex> m_tapCell;
    // A transparent layer over the painted grid: the hot resize line across the grid and the
    // raised copy of a header being moved.
    void installPointerOverlay();
    QRectF gridBoxInWidget() const;
    void paintPointerOverlay(QPainter &painter) const;
    struct HeaderDragImage {
        bool rows = true;
        int index = -1;
        QRectF rect; // in the widget, following the pointer along the header's axis
        QRectF origin;
    };
    std::optional<HeaderDragImage> headerDragImage;
    // The file picker of the cell image action: hands `done` the chosen path, or none when
    // cancelled. A file dialog unless replaced.
    std::function<void(std::function<void(std::optional<QString> path)> done)> pickImageFile;
    // The table's menus and its table-wide operations (table_actions.h).
    TableActions &actions() { return *m_actions; }
    // Menus the headers and the corner open at a global position (set by the table's menus).
    std::function<void(QPointF)> openTableMenu;
    std::function<void(QPointF, int row)> openRowHeaderMenu;
    std::function<void(QPointF, int column)> openColumnHeaderMenu;

    // ---- the active cell and the selection
    int activeRow = 0;
    int activeCol = 0;
    // The fixed corner of a rectangular selection; a range exists only when both are set.
    std::optional<int> anchorRow;
    std::optional<int> anchorCol;
    // Discontiguous extra cells of the selection.
    QSet<TableCellIndex> multiSelectedCells;
    // The document selection's base or extent is this table.
    bool selectionInTable = false;

    // ---- focus: the state widget itself takes the grid's keys while no cell is edited
    QWidget *gridFocusNode() { return this; }
    // The inline cell editor's widget, while one exists.
    QPointer<QWidget> inlineEditFocusNode;

    // ---- inline editing
    CellEditingController cellEditingController;
    bool inlineEditing = false;
    // The cell being edited; none means the active cell.
    std::optional<int> editingRow;
    std::optional<int> editingCol;
    // The cell's content when the edit began.
    std::optional<folivane::AttributedText> contentBeforeEdit;

    // ---- chrome and menus
    bool chromeVisible = false;
    QTimer *chromeHideTimer = nullptr; // 100 ms before the chrome hides
    // A table menu (the cell menu or the table's menu) is showing.
    bool menuOpen = false;
    // A dialog of the cell editor (link, formula) is open.
    bool overlayOpen = false;
    // A secondary press on a cell waiting for its release (global position, cell).
    std::optional<QPointF> pendingMenuPosition;
    std::optional<int> pendingMenuRow;
    std::optional<int> pendingMenuCol;
    bool secondaryClickClaimed = false;
    bool secondaryPressPending = false;
    bool zebraStripes = true;

    // ---- drag selection over the cells
    std::optional<int> dragSelectPointer;
    std::optional<QPointF> dragSelectOrigin;
    std::optional<int> dragSelectRow;
    std::optional<int> dragSelectCol;
    bool dragSelectMoved = false;
    std::optional<QPointF> dragPointerPosition; // global
    QTimer *dragAutoScrollTimer = nullptr;      // 16 ms while a drag scrolls the page
    // The scroller the drag scrolls and the active cell is revealed in.
    QPointer<QWidget> verticalScrollable;

    // ---- press on the corner header
    std::optional<int> cornerPointer;
    std::optional<QPointF> cornerDownPosition;
    bool cornerDragged = false;

    // ---- formula entry
    QList<FormulaReference> formulaReferences;
    bool formulaRefDragActive = false;
    std::optional<int> formulaRefDragRow;
    std::optional<int> formulaRefDragCol;
    std::optional<int> formulaRefDragCaretOffset;
    std::optional<int> formulaRefDragEndRow;
    std::optional<int> formulaRefDragEndCol;
    QTimer *formulaRefTimer = nullptr; // 80 ms debounce of the function suggestions
    QPointer<QWidget> autocompleteOverlay;

    // ---- fill handle, hover, header drags
    // A drag of the fill handle is under way (`autoFilling`); the handle is held down
    // (`fillDragging`: a loss of the editor's focus then keeps the edit).
    bool autoFilling = false;
    bool fillDragging = false;
    // The cell whose handle is dragged and the cell under the pointer.
    std::optional<TableCellIndex> autoFillSource;
    std::optional<TableCellIndex> autoFillTarget;
    // The pointer that pressed the handle, and when the last press that started a drag came.
    std::optional<int> fillHandlePointer;
    std::optional<qint64> lastFillHandleDown;
    // The fill handle and the fills it makes (table_autofill.h).
    TableAutoFill &autoFill() { return *m_autoFill; }
    std::optional<int> hoverRow;
    std::optional<int> hoverCol;
    int resizingColumn = -1;
    int resizingRow = -1;
    int dragRowSource = -1;
    int dragRowTarget = -1;
    int dragColSource = -1;
    int dragColTarget = -1;

    // ---- width and frame
    TableWidthMode widthMode = TableWidthMode::fitWindow;
    TableFrameAlign frameAlign = TableFrameAlign::left;
    // Outer width of the frame set by the user (also the table's width in `custom` mode).
    std::optional<double> frameWidth;
    double contentWidth = 0;
    double framePadding = 8;
    double lastAvailableWidth = 0;
    double measuredViewportWidth = 0;
    bool viewportMeasureScheduled = false;
    // Whole-table width drag.
    bool tableResizing = false;
    std::optional<QPointF> resizeStartPosition;
    std::optional<double> resizeStartWidth;
    std::optional<std::vector<double>> resizeStartColumnWidths;

    // ---- sizes: the grid's size rules with the working widths and heights of a resize or
    // auto-fit (`sizes.columnWidthOverrides`, `sizes.rowHeightOverrides`), shown before they
    // are stored and dropped when the node changes
    TableSizes sizes;
    // Written by every layout.
    double defaultColumnWidth = 1;
    double defaultRowHeight = 40;
    std::vector<double> layoutColumnWidths;
    std::vector<double> layoutRowHeights;
    std::vector<double> layoutRowOffsets; // layoutRowHeights.size() + 1 running sums
    double availableGridWidth = 0;
    double minimumGridWidth = 0;
    double totalColumnsWidth = 0;
    // Alignments set since the state started, read before the node's "columnAligns".
    QHash<int, ColumnAlign> columnAlignCache;
    int imageAspectRevision = 0;

    // ---- virtual rows and scrolling
    QPointer<QWidget> virtualScrollable;
    // Disconnects the scroll listener.
    std::function<void()> virtualScrollListener;
    bool virtualRebuildScheduled = false;
    bool firstFrameRebuildScheduled = false;
    // Horizontal scroll offset of the grid.
    double hScrollOffset = 0;

    // ---- cells: how they look, what they show, what taps on them do
    TableCellState &cells() { return *m_cells; }
    const TableCellState &cells() const { return *m_cells; }
    // Paints a whole cell (its surface, lines and content) when set; the grid's plain cell otherwise.
    std::function<void(QPainter &, int row, int col, const QPointF &topLeft)> cellSurfacePainter;
    // The views of this table's cell images, by image id (each loads its bytes once).
    QHash<QString, std::shared_ptr<TableCellImageWidget>> cellImageViews;
    // Formula results shared by the cells of one node's paints.
    std::shared_ptr<TableFormulaEvaluator::Pass> cellFormulaPass;
    std::weak_ptr<const TableNode> cellFormulaPassNode;
    // A cell's tooltip shows after the mouse rested 500 ms over it (not the platform's delay).
    static constexpr int kCellTooltipDelayMs = 500;
    QTimer *cellTipTimer = nullptr;
    std::optional<TableCellIndex> cellTipCell;
    QPoint cellTipGlobal;
    // The tooltip of the cell under a point of the block; none for short text or the cell being
    // edited.
    std::optional<QString> cellTooltipAt(QPointF blockPoint, std::optional<TableCellIndex> *cell = nullptr) const;
    void onCellTipHover(QPointF widgetPoint, QPoint globalPoint);
    void showCellTip();
    void cancelCellTip();
    QTimer *cellFadeTimer = nullptr;
    // Set by the pieces that own them; a key or tap whose action is unset does nothing.
    std::function<bool(const QString &)> shouldInsertCellRef;
    std::function<void(int, int)> insertCellReference;
    std::function<void(const QPointF &)> showCellContextMenu;

    // ---- the active cell, inline editing and leaving the table
    TableNavigation &navigation() { return *m_navigation; }
    const TableNavigation &navigation() const { return *m_navigation; }
    TableInlineEdit &inlineEdit() { return *m_inlineEdit; }
    const TableInlineEdit &inlineEdit() const { return *m_inlineEdit; }
    // The edit's place in the editor's list of open cell edits (flushed before every draft).
    int openCellEditToken = 0;
    // Set by the formula entry piece: the suggestion list is up, and its key actions.
    std::function<int()> autocompleteCount;
    std::function<int()> autocompleteIndexNow;
    std::function<void(int)> moveAutocomplete;
    std::function<void()> insertAutocompleteChoice;
    std::function<void()> hideAutocomplete;
    std::function<void()> openMathEditDialogForCell;
    std::function<void()> openSymbolPanelForCell;
    std::function<void()> pasteInlineCell;
    std::function<bool(const QString &)> applyCellFormat;
    // Runs on every change of a formula's text while it is edited (references, suggestions).
    std::function<void()> onFormulaTextChanged;
    // The function suggestions and their list (table_formula_entry.h).
    TableFormulaEntry &formulaEntry() { return *m_formulaEntry; }
    // A press on the suggestion list is under way (the editor's loss of focus then keeps the edit).
    bool autocompletePointerDown = false;

    // ---- the grid's keys while no cell is edited
    bool onTableKeyEvent(const TableKey &key);
    void duplicateActiveRow();
    void clearSelectedCells();
    void addRowAfterActive();
    void removeActiveRow();
    std::function<void()> copySelectionToClipboard;
    std::function<void()> pasteFromClipboard;

    // ---- the cell menu: its two forms, what its entries do, and cell formatting
    TableCellMenu &cellMenu() { return *m_cellMenu; }
    const TableCellMenu &cellMenu() const { return *m_cellMenu; }

signals:
    // The state wants a new layout of its block (its height may have changed).
    void relayoutRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The widget paints nothing itself (the document view paints the block): focus moving in or
    // out asks no repaint of the block's box.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void onChromeHideTimeout();
    // Tab and Shift+Tab move the active cell, and the window's shortcuts leave the grid's keys
    // to it while the table has the keyboard.
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    QPointer<InlineCellEditor> m_inlineEditor;
    // Makes (row, col) the active cell; `extend` keeps the range's anchor (the active cell when none), else drops it.
    void moveActiveCellTo(int row, int col, bool extend);
    void listenToSelection(folivane::Editor *editor);
    void stopListeningToSelection();

    std::shared_ptr<const TableComponent> m_component;
    std::unique_ptr<TableGrid> m_grid;
    std::unique_ptr<TableCellMenu> m_cellMenu;
    std::unique_ptr<TableCellState> m_cells;
    std::unique_ptr<TableHeaderChrome> m_chrome;
    std::unique_ptr<TableSelectionOps> m_selection;
    std::unique_ptr<TableSizing> m_sizing;
    std::unique_ptr<TableInlineEdit> m_inlineEdit;
    std::unique_ptr<TableNavigation> m_navigation;
    std::unique_ptr<TableActions> m_actions;
    std::unique_ptr<TableAutoFill> m_autoFill;
    std::unique_ptr<TableFormulaEntry> m_formulaEntry;
    bool m_mounted = false;
    QPointer<folivane::MutableDocumentComposer> m_listenedComposer;
    int m_selectionListener = 0;
    int m_virtualRebuilds = 0;
    QSizeF m_componentSize;
    QPointF m_gridOrigin; // the top-left of cell (0, 0) before the horizontal scroll
    QSizeF m_gridSize;
    TableFrameMetrics m_frame;
    QRectF m_frameRect;
    double m_rowHeaderWidth = 24;
    bool m_gridOverflow = false;
    CellTextStyle m_cellStyle;
    QColor m_ink;
    bool m_showHeaders = false;
    // The anchor of the floating column band: the grid's scroller in document coordinates.
    std::function<std::optional<QRectF>()> m_bandAnchor;
    // The repaint record of takeRepaintRects(): the whole block, or the node laid out before
    // the current one (kept by the grid) with the cells that differ between the two.
    bool m_repaintWhole = true;
    std::vector<TableCellIndex> m_changedCells;
    // Set while a cell commit or the opening of a cell's editor runs: its rebuilds and paint
    // requests leave the repaint to the layout pass, which paints the changed cells and the old
    // and new active cell only (the whole block when anything else the paint shows changed).
    bool m_cellsOnlyRepaint = false;
    bool m_inCellsOnlyChange = false;
    std::vector<QRectF> m_extraRepaintRects;
    // What the paint of the block depends on besides the cells, as of the last layout.
    struct PaintShape {
        QSizeF componentSize;
        QPointF gridOrigin;
        QSizeF gridSize;
        QRectF frameRect;
        std::vector<double> columnWidths;
        // The row offsets, by the revision of their last change (they are long: not copied).
        int rowOffsetsRevision = 0;
        double hScroll = 0;
        bool showHeaders = false;
        bool editing = false;
        int activeRow = 0;
        int activeCol = 0;
        std::optional<int> anchorRow;
        std::optional<int> anchorCol;
        QSet<TableCellIndex> multiSelected;
        std::optional<int> hoverRow;
        std::optional<int> hoverCol;
        bool chrome = false;
        bool resizeHandle = false;
        bool zebra = true;
        bool operator==(const PaintShape &) const = default;
    };
    PaintShape paintShape() const;
    int m_rowOffsetsRevision = 0;
    PaintShape m_lastPaintShape;
    // The cell being painted shows its surface only (the paint reaches just its edge).
    mutable bool m_paintSurfaceOnly = false;

public:
    // Last member, so destroyed first: every other member is still there for its last words.
    TableLiveness liveness;
};

} // namespace zd
