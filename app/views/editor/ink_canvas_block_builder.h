#pragma once
// The ink canvas block in the rich editor: a paragraph whose metadata name it "ink_canvas",
// with its attributes under "qxInkCanvasAttrs". The builder recognises such nodes, binds the
// editor's write-back callbacks to each block's node id, and lays the block out at the height
// its attributes give. The component paints the paper and the stored drawing with the ink
// canvas painter; the caret never enters it.
#include "core/editor/block_selection.h"
#include "core/ink/ink_canvas_attrs.h"
#include "core/ink/ink_stroke.h"
#include "views/ink_canvas/painted_ink_renderer.h"
#include "views/editor/block_selection_layer.h"
#include "views/editor/custom_blocks.h"

#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class ParagraphNode;
}

namespace zd {

// The selection rectangle holders of an editor's ink canvas blocks, by node id. The editor owns
// the map and keeps it across builder generations.
using SelectionRectsByNodeId = QHash<QString, std::shared_ptr<RectNotifier>>;

struct InkCanvasBlockInputs {
    std::shared_ptr<BlockSelectionContext> selectionContext;
    std::shared_ptr<SelectionRectsByNodeId> selectionRectsByNodeId;
    std::function<void(const QString &nodeId, const InkCanvasAttrs &)> onInkCanvasAttrsChanged;
    std::function<void(const QString &nodeId, const InkCanvasAttrs &)> onInkCanvasAutoLayoutAttrs;
    std::function<void(const QString &nodeId)> onInkCanvasDeleteBlock;
    std::function<void(const QString &nodeId, const QStringList &lines)> onInkCanvasInsertText;
    std::function<void()> onEmbeddedFocus;
    std::function<void()> onFocusReturn;
    // A block's own menu (opened at a global position), or nothing to unregister it.
    std::function<void(const QString &nodeId, std::function<void(QPointF)> menu)> registerBlockMenu;
    // Read anew each time a block component is made.
    std::function<QString()> currentNoteId;
    std::function<bool()> fingerDraws;
    std::function<bool()> nightInk;
    std::function<QString()> paperColorHex;
    std::function<QString()> paperStyle;
    std::function<QString()> lineStyle;
    std::function<QString()> lineColor;
    // The drawing stored under a blob id of a note, none while it is not loaded.
    std::function<std::optional<QList<InkStroke>>(const QString &noteId, const QString &blobId)> storedStrokes;
    // The block's live view, made or handed these inputs (the editor adds its ink storage);
    // without it the block is a still picture.
    std::function<PaintedInkRendererState *(PaintedInkRendererInputs, std::shared_ptr<RectNotifier> selectionRect)>
        liveState;
};

// The callbacks one block's drawing component gets, bound to the block's node id.
struct InkCanvasBlockCallbacks {
    std::function<void(const InkCanvasAttrs &)> attrsChanged;
    std::function<void(const InkCanvasAttrs &)> layoutAttrsChanged;
    std::function<void()> deleteBlock;
    // True when the editor took the click (the block lies in a mixed selection).
    std::function<bool(QPointF)> secondaryClick;
    std::function<void()> selectWholeBlock;
    std::function<void(const QStringList &)> insertText;
    std::shared_ptr<RectNotifier> selectionRect;
    std::function<void()> onFocus;
    std::function<void()> onFocusReturn;
    std::function<void(std::function<void(QPointF)>)> registerMenu;
};

class InkCanvasBlockViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    InkCanvasBlockViewModel(QString nodeId, InkCanvasAttrs attrs, int textLength);

    InkCanvasAttrs attrs;
    int textLength = 1;

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

class InkCanvasBlockBuilder final : public folivane::ComponentBuilder {
public:
    explicit InkCanvasBlockBuilder(InkCanvasBlockInputs inputs);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

    // The callbacks of one block; its selection rectangle holder is made on first use.
    InkCanvasBlockCallbacks callbacksFor(const QString &nodeId) const;
    // The block's outer height for its attributes.
    static double blockHeight(const InkCanvasAttrs &attrs);

    const QSet<QString> &inkCanvasNodeIds() const { return m_inkCanvasNodeIds; }
    const QHash<QString, std::shared_ptr<const folivane::ParagraphNode>> &paragraphNodesById() const {
        return m_paragraphNodesById;
    }
    const InkCanvasBlockInputs &inputs() const { return m_inputs; }

private:
    InkCanvasBlockInputs m_inputs;
    mutable QSet<QString> m_inkCanvasNodeIds;
    mutable QHash<QString, std::shared_ptr<const folivane::ParagraphNode>> m_paragraphNodesById;
};

// How a block was made: the settings read when its component was created.
struct InkCanvasBlockLook {
    QString noteId;
    bool fingerDraws = true;
    bool nightInk = false;
    QString paperColorHex;
    QString paperStyle;
    QString lineStyle;
    QString lineColor;
    std::optional<QList<InkStroke>> strokes;
};

class InkCanvasBlockComponent final : public AtomicBlockComponent {
public:
    static constexpr double kSelectionRadius = 8;

    InkCanvasBlockComponent(QString key, const InkCanvasBlockViewModel &viewModel, InkCanvasBlockLook look,
                              InkCanvasBlockCallbacks callbacks, std::shared_ptr<BlockSelectionContext> selection);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const QString &nodeId() const { return m_nodeId; }
    const InkCanvasAttrs &attrs() const { return m_attrs; }
    const InkCanvasBlockLook &look() const { return m_look; }
    const InkCanvasBlockCallbacks &callbacks() const { return m_callbacks; }
    // The live view over the block, which then paints the block itself; null without one.
    PaintedInkRendererState *liveState() const { return m_live; }
    void setLiveState(PaintedInkRendererState *state) { m_live = state; }
    // The area the drawing takes inside the block: the canvas scaled to the block's width
    // (never beyond its own size) and aligned by the attributes.
    QRectF canvasRect() const;
    BlockSelectionState selectionState() const;

private:
    QString m_nodeId;
    InkCanvasAttrs m_attrs;
    InkCanvasBlockLook m_look;
    InkCanvasBlockCallbacks m_callbacks;
    std::shared_ptr<BlockSelectionContext> m_selection;
    QPointer<PaintedInkRendererState> m_live;
    QSizeF m_size;
};

} // namespace zd
