#pragma once
// The canvas block in the rich editor: a paragraph whose metadata name it "canvas", with the
// canvas document under "canvasData". The builder recognises such nodes, reads each block's
// canvas once per stored version, binds the editor's write-back callbacks to the block's node
// id and lays the block out at the height its live view shows. The component itself paints
// only a stand-in while no live view covers it; the caret never enters it.
#include "core/canvas/canvas_data.h"
#include "core/editor/block_selection.h"
#include "views/editor/canvas_block_state.h"
#include "views/editor/custom_blocks.h"

#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace folivane {
class ParagraphNode;
}

namespace zd {

// The canvas documents of an editor's canvas blocks by node id, kept across builder
// generations. An entry is read again whenever the node's stored JSON is neither the value it
// was read from nor the JSON the block itself wrote last, so an undo or a reload shows the
// restored canvas instead of writing the stale one back.
struct CanvasDataEntry {
    std::shared_ptr<CanvasData> data;
    QVariant seen; // the metadata value the data stands for
    std::optional<SharedJson> written; // the JSON the block wrote last
};
using CanvasDataByNodeId = QHash<QString, CanvasDataEntry>;

struct CanvasBuilderInputs {
    std::shared_ptr<BlockSelectionContext> selectionContext;
    std::shared_ptr<CanvasDataByNodeId> canvasDataByNodeId;
    std::function<QString()> noteId;
    std::function<QString()> paperColorHex;
    std::function<std::optional<QString>()> fontFamily;
    std::function<void(const QString &nodeId, const Json &canvasData)> onCanvasDataChanged;
    std::function<void(const QString &nodeId)> onDeleteBlock;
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
    std::function<void(const QString &nodeId, std::function<void(QPointF)> menu)> registerBlockMenu;
    std::function<std::optional<double>()> windowHeight;
    std::function<std::optional<double>()> windowWidth;
    // The block's live view for these inputs (made on first use); without it the block paints a
    // still stand-in.
    std::function<CanvasBlockComponentState *(CanvasBlockInputs)> liveState;
};

class CanvasBlockViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    CanvasBlockViewModel(QString nodeId, std::shared_ptr<CanvasData> data, int textLength);

    std::shared_ptr<CanvasData> data;
    int textLength = 1;

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

class CanvasBlockBuilder final : public folivane::ComponentBuilder {
public:
    explicit CanvasBlockBuilder(CanvasBuilderInputs inputs);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

    // The inputs of one block's view, its callbacks bound to the node id.
    CanvasBlockInputs blockInputsFor(const QString &nodeId, std::shared_ptr<CanvasData> data) const;
    // The canvas a node's metadata value stands for: reused from the cache while the value is
    // the one read or written last, read anew otherwise.
    std::shared_ptr<CanvasData> canvasDataFor(const QString &nodeId, const QVariant &value) const;
    static CanvasData parseCanvasData(const QVariant &value);

    const QSet<QString> &canvasNodeIds() const { return m_canvasNodeIds; }
    const QHash<QString, std::shared_ptr<const folivane::ParagraphNode>> &paragraphNodesById() const {
        return m_paragraphNodesById;
    }
    const std::shared_ptr<CanvasDataByNodeId> &canvasDataByNodeId() const { return m_inputs.canvasDataByNodeId; }

private:
    CanvasBuilderInputs m_inputs;
    mutable QSet<QString> m_canvasNodeIds;
    mutable QHash<QString, std::shared_ptr<const folivane::ParagraphNode>> m_paragraphNodesById;
};

class CanvasBlockComponent final : public AtomicBlockComponent {
public:
    CanvasBlockComponent(QString key, const CanvasBlockViewModel &viewModel, CanvasBlockComponentState *live,
                         std::shared_ptr<BlockSelectionContext> selection);
    ~CanvasBlockComponent() override;

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const QString &nodeId() const { return m_nodeId; }
    const std::shared_ptr<CanvasData> &data() const { return m_data; }
    CanvasBlockComponentState *liveState() const { return m_live; }

private:
    QString m_nodeId;
    std::shared_ptr<CanvasData> m_data;
    QPointer<CanvasBlockComponentState> m_live;
    std::shared_ptr<BlockSelectionContext> m_selection;
    std::shared_ptr<std::function<void()>> m_invalidator;
};

} // namespace zd
