#pragma once
// The live view of one canvas block: a read-only preview of the block's canvas fitted to the
// block, or (once activated) the interactive canvas. It keeps the block's own height, grows it
// while the user edits near its bottom, lets the user drag it taller or shorter on the strip
// under the body, and reports the canvas back to the editor as it changes and once more, with
// the fitted view and height, when editing ends. A canvas that could not be read stays as it
// was stored: its view shows the canvas's notice and nothing is written until the user starts
// over. The views live in `CanvasBlockStates`, across layout rebuilds, one per block.
#include "core/canvas/canvas_data.h"
#include "core/editor/block_selection.h"
#include "views/editor/overlaid_block_views.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace zd {

class InfiniteCanvasWidget;
class InfiniteCanvasWidgetState;
class BlockSelectionLayer;
class RectNotifier;
class CanvasBlockComponentState;

// Handed to the host while a block is being edited.
struct CanvasModeHandle {
    std::function<InfiniteCanvasWidgetState *()> canvasState;
    std::function<void()> exit;
};

// What one block's view is given; the callbacks are bound to the block's node id.
struct CanvasBlockInputs {
    QString nodeId;
    QString noteId;
    std::shared_ptr<CanvasData> data;
    QString paperColorHex;
    std::optional<QString> fontFamily;
    std::shared_ptr<BlockSelectionContext> selectionContext;
    std::function<void(CanvasData &)> onDataChanged;
    std::function<void(const CanvasViewport &)> onViewportChanged;
    std::function<void()> onDelete;
    std::function<void()> onEmbeddedFocus;
    std::function<void()> onFocusReturn;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void(CanvasModeHandle)> onCanvasModeEnter;
    std::function<void()> onCanvasModeExit;
    std::function<void(const QString &noteId)> onOpenLink;
    std::function<QCoro::Task<std::optional<QByteArray>>(QString resourceId)> onLoadAttachment;
    std::function<QCoro::Task<std::optional<QString>>(QString filePath)> onImportAttachment;
    std::function<void(const QString &resourceId, const QString &label)> onOpenFile;
    std::function<void(std::function<void(QPointF)> menu)> registerBlockMenu;
    std::function<std::optional<QString>(const QString &noteId)> noteTitleLookup;
    std::function<std::optional<QString>(const QString &noteId)> notePreviewLookup;
    // The height of the window the editor is in; none when unknown (then 1000).
    std::function<std::optional<double>()> windowHeight;
    std::function<std::optional<double>()> windowWidth;
};

class CanvasBlockComponentState final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultHeight = 400;
    static constexpr double kMinHeight = 200;
    static constexpr double kFitPadding = 40;
    static constexpr double kExpandTrigger = 40;
    static constexpr double kExpandStep = 100;
    // Around the body: the block margin above and below, the resize strip under it.
    static constexpr double kMarginV = 8;
    static constexpr double kStripGap = 2;
    static constexpr double kStripHeight = 14;
    static constexpr double kRadius = 8;

    explicit CanvasBlockComponentState(CanvasBlockInputs inputs, QWidget *parent = nullptr);
    ~CanvasBlockComponentState() override;

    // New inputs from a rebuild: another data object (the document changed under the block,
    // after an undo or a reload) replaces the canvas shown.
    void didUpdateWidget(CanvasBlockInputs inputs);
    const CanvasBlockInputs &inputs() const { return m_inputs; }
    void dispose();
    bool disposed() const { return m_disposed; }

    void activate();
    void deactivate();
    void autoExpandIfNeeded();
    double shownHeight(double availableWidth);
    double fitHeightForWidth(double width) const;
    double computeFitHeight() const;
    static double previewFitZoom(double width, double contentHeight, double contentWidth, double maxHeight);
    static std::optional<QRectF> nodeBounds(const CanvasData &data);
    std::optional<QRectF> previewSelectionRect(QSizeF size) const;
    bool fitsShownHeight() const;
    QColor paperColor() const;
    QColor inkColor() const;
    // 0.8 × the window height, never below the minimum block height (a very low window keeps
    // the minimum).
    double maxHeight() const;
    // The block's outer height for a shown body height (margins and strip included).
    static double outerHeight(double bodyHeight) { return kMarginV + bodyHeight + kStripGap + kStripHeight + kMarginV; }

    bool isActive() const { return m_isActive; }
    bool isResizing() const { return m_isResizing; }
    double blockHeight() const { return m_blockHeight; }
    const std::optional<CanvasViewport> &viewportOverride() const { return m_viewportOverride; }
    const std::optional<QSizeF> &lastFitSize() const { return m_lastFitSize; }
    InfiniteCanvasWidget *canvas() const { return m_canvas; }
    QWidget *body() const { return m_body; }
    QWidget *resizeStrip() const { return m_strip; }
    QLabel *emptyState() const { return m_empty; }
    CanvasData &data() { return *m_inputs.data; }

    // Where the whole-block selection shows over the block (its own coordinates): the preview's
    // content when it has published it, else the fitted content's rectangle, else the body.
    const std::shared_ptr<RectNotifier> &selectionRect() const { return m_selectionRect; }
    // Called when the block's height may have changed; the editor lays the block out again.
    void setRelayout(std::function<void()> relayout) { m_relayout = std::move(relayout); }

    // The resize gesture on the strip.
    void onResizePointerDown(QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons);
    void onResizePointerMove(QPointF position);
    void onResizePointerEnd();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCanvas();
    void layoutChildren();
    void requestRelayout();
    void syncChrome();
    void runPendingAutoLayout();
    void afterFrame(std::function<void()> step);
    CanvasViewport storedViewport() const;
    bool tapOutside(QPoint global) const;

    CanvasBlockInputs m_inputs;
    bool m_disposed = false;
    bool m_isActive = false;
    bool m_isHovered = false;
    bool m_isHandleHovered = false;
    bool m_isResizing = false;
    std::optional<double> m_resizeStartHeight;
    std::optional<QPointF> m_resizeStartPosition;
    std::optional<QPointF> m_pendingMenuPosition;
    double m_blockHeight = kDefaultHeight;
    std::optional<CanvasViewport> m_viewportOverride;
    std::optional<QSizeF> m_lastFitSize;
    std::optional<QRectF> m_contentRect;
    QWidget *m_body = nullptr;
    InfiniteCanvasWidget *m_canvas = nullptr; // a child of the body
    QLabel *m_empty = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_strip = nullptr;
    std::function<void()> m_relayout;
    std::shared_ptr<RectNotifier> m_selectionRect;
    void publishSelectionRect();
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The live views of an editor's canvas blocks by node id, kept across layout rebuilds; the
// editor lays each over its block after every layout and scroll.
class CanvasBlockStates : public OverlaidBlockViews<CanvasBlockComponentState> {
public:
    CanvasBlockComponentState *stateFor(CanvasBlockInputs inputs, QWidget *viewport,
                                        std::shared_ptr<BlockSelectionContext> selection);
};

} // namespace zd
