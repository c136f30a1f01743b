/*
 * Turns canvas paragraphs of a document into view models and laid-out components, and connects
 * each block's live view to the stored metadata. A paragraph first passes through
 * createViewModel(), which records its id and finds its canvas in a cache shared by node id;
 * createComponent() then accepts just the ids recorded there. Edits travel back through the
 * callbacks made in blockInputsFor(), which note the JSON written before handing it to the editor.
 * That note lets the next pass tell the block's own write from an undo or a reload.
 */
#include "views/editor/canvas_block_builder.h"

#include "core/editor/metadata_json.h"
#include "theme/colors.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

const QString kCanvas = QStringLiteral("canvas");
const QString kCanvasData = QStringLiteral("canvasData");

} // namespace

CanvasBlockViewModel::CanvasBlockViewModel(QString nodeId, std::shared_ptr<CanvasData> data_, int textLength_)
    : SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      data(std::move(data_)), textLength(textLength_) {}

// The copy shares the canvas object instead of cloning it, so it still equals the model it came
// from.
folivane::MutableComponentViewModelPtr CanvasBlockViewModel::copy() const {
    return std::make_shared<CanvasBlockViewModel>(nodeId, data, textLength);
}

bool CanvasBlockViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    const auto *canvas = dynamic_cast<const CanvasBlockViewModel *>(&other);
    // The canvas is edited in place: the same object is the same block.
    return canvas && canvas->nodeId == nodeId && canvas->data == data && canvas->textLength == textLength;
}

// Hashes the same three fields equals() compares, with the canvas taken by address. A field added
// to one must be added to the other, or equal models could hash differently.
size_t CanvasBlockViewModel::hash() const { return qHashMulti(0, nodeId, quintptr(data.get()), textLength); }

// ---------------------------------------------------------------------------------------

CanvasBlockBuilder::CanvasBlockBuilder(CanvasBuilderInputs inputs) : m_inputs(std::move(inputs)) {
    // The other methods dereference this map without a check, so it has to exist from here on.
    if (!m_inputs.canvasDataByNodeId)
        m_inputs.canvasDataByNodeId = std::make_shared<CanvasDataByNodeId>();
}

CanvasData CanvasBlockBuilder::parseCanvasData(const QVariant &value) {
    if (const Json *json = variantJson(value))
        return canvasDataFromBlockMetadata(json);
    // A node with no stored value gets a fresh default canvas and does not go through the JSON
    // reader.
    if (!value.isValid() || value.isNull())
        return CanvasData();
    // A map of another kind (read from an older draft) is copied into JSON first; any other
    // value is kept as an unreadable canvas.
    const Json json = variantToJson(value);
    return canvasDataFromBlockMetadata(&json);
}

std::shared_ptr<CanvasData> CanvasBlockBuilder::canvasDataFor(const QString &nodeId, const QVariant &value) const {
    CanvasDataByNodeId &cache = *m_inputs.canvasDataByNodeId;
    const auto it = cache.find(nodeId);
    // An entry without a canvas counts as a miss and is read anew.
    if (it != cache.end() && it->data) {
        const Json *now = variantJson(value);
        const Json *seen = variantJson(it->seen);
        // The value read last (shared, or equal to it) or the JSON written last: the block's
        // own canvas still stands for the node.
        const bool same = (now && seen && (now == seen || *now == *seen)) ||
                          (!now && !seen && value == it->seen) ||
                          (now && it->written && *now == it->written->get());
        if (same) {
            // Moves the reference point forward. Say the canvas was read from A and the block
            // wrote B: B matches the written JSON and becomes the value seen. A later undo to A
            // then matches neither and is read anew; if A were still the value seen, the edited
            // canvas would be kept for it.
            it->seen = value;
            return it->data;
        }
    }
    // A changed value gets a new canvas object and an entry with no written JSON. The new address
    // makes the view models unequal, and tells a live view's didUpdateWidget() that its data was
    // replaced.
    CanvasDataEntry entry;
    entry.data = std::make_shared<CanvasData>(parseCanvasData(value));
    if (entry.data->isUnreadable())
        qWarning().noquote() << QStringLiteral("[CanvasBlock] the canvas of block %1 could not be read (%2); it is kept as stored")
                                    .arg(nodeId, entry.data->readError());
    entry.seen = value;
    cache.insert(nodeId, entry);
    return entry.data;
}

folivane::MutableComponentViewModelPtr CanvasBlockBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(node);
    if (!paragraph)
        return nullptr;
    if (paragraph->getMetadataValue(QStringLiteral("qxBlockType")).toString() != kCanvas) {
        // A paragraph that has stopped being a canvas is forgotten. The shared cache is touched
        // just when this builder had recorded the id, so ordinary paragraphs leave it alone.
        if (m_canvasNodeIds.remove(paragraph->id())) {
            m_paragraphNodesById.remove(paragraph->id());
            m_inputs.canvasDataByNodeId->remove(paragraph->id());
        }
        return nullptr;
    }
    m_canvasNodeIds.insert(paragraph->id());
    m_paragraphNodesById.insert(paragraph->id(), paragraph);
    auto data = canvasDataFor(paragraph->id(), paragraph->getMetadataValue(kCanvasData));
    return std::make_shared<CanvasBlockViewModel>(paragraph->id(), std::move(data),
                                                    AtomicBlockComponent::lengthOf(paragraph->text().text(), true));
}

CanvasBlockInputs CanvasBlockBuilder::blockInputsFor(const QString &nodeId, std::shared_ptr<CanvasData> data) const {
    const CanvasBuilderInputs &in = m_inputs;
    CanvasBlockInputs b;
    b.nodeId = nodeId;
    b.noteId = in.noteId ? in.noteId() : QString();
    b.data = std::move(data);
    b.paperColorHex = in.paperColorHex ? in.paperColorHex() : QString();
    b.fontFamily = in.fontFamily ? in.fontFamily() : std::nullopt;
    b.selectionContext = in.selectionContext;
    // The callback holds the shared cache and a copy of the store function, not the builder, so it
    // still works after the builder is gone.
    b.onDataChanged = [cache = in.canvasDataByNodeId, store = in.onCanvasDataChanged, nodeId](CanvasData &changed) {
        // A canvas that could not be read is never written over: the stored JSON stays until
        // the user starts over.
        if (changed.isUnreadable())
            return;
        const SharedJson json(changed.toJson());
        // Creates the entry if the node has none. When the changed canvas is not the cached
        // object, the cache takes a copy of it, so the entry has data to match the JSON noted
        // next.
        auto &entry = (*cache)[nodeId];
        if (!entry.data || entry.data.get() != &changed)
            entry.data = std::make_shared<CanvasData>(changed);
        // Noted before store is called, so a view model built during that call already finds the
        // JSON recognised as the block's own. The local json keeps the argument alive whatever
        // happens to the cache meanwhile.
        entry.written = json;
        if (store)
            store(nodeId, json.get());
    };
    // Pan and zoom go into the cached canvas alone; store is not called for them.
    b.onViewportChanged = [cache = in.canvasDataByNodeId, nodeId](const CanvasViewport &viewport) {
        const auto it = cache->find(nodeId);
        if (it != cache->end() && it->data)
            it->data->viewport = viewport;
    };
    // The wrapper is made just when there is a function to wrap. A wrapper round an empty function
    // would look set and throw when called.
    if (in.onDeleteBlock)
        b.onDelete = [f = in.onDeleteBlock, nodeId] { f(nodeId); };
    b.onEmbeddedFocus = in.onEmbeddedFocus;
    b.onFocusReturn = in.onFocusReturn;
    b.onUndo = in.onUndo;
    b.onRedo = in.onRedo;
    b.onCanvasModeEnter = in.onCanvasModeEnter;
    b.onCanvasModeExit = in.onCanvasModeExit;
    b.onOpenLink = in.onOpenLink;
    b.onLoadAttachment = in.onLoadAttachment;
    b.onImportAttachment = in.onImportAttachment;
    b.onOpenFile = in.onOpenFile;
    if (in.registerBlockMenu)
        b.registerBlockMenu = [f = in.registerBlockMenu, nodeId](std::function<void(QPointF)> menu) {
            f(nodeId, std::move(menu));
        };
    b.windowHeight = in.windowHeight;
    b.windowWidth = in.windowWidth;
    return b;
}

std::unique_ptr<folivane::Component> CanvasBlockBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    const auto *canvas = dynamic_cast<const CanvasBlockViewModel *>(viewModel.get());
    // The id must have been recorded by createViewModel() of this same builder; a model from
    // elsewhere is declined.
    if (!canvas || !m_canvasNodeIds.contains(canvas->nodeId))
        return nullptr;
    std::shared_ptr<CanvasData> data = canvas->data ? canvas->data : std::make_shared<CanvasData>();
    CanvasBlockComponentState *live = nullptr;
    if (m_inputs.liveState)
        live = m_inputs.liveState(blockInputsFor(canvas->nodeId, data));
    return std::make_unique<CanvasBlockComponent>(context.componentKey, *canvas, live, m_inputs.selectionContext);
}

// ---------------------------------------------------------------------------------------

CanvasBlockComponent::CanvasBlockComponent(QString key, const CanvasBlockViewModel &viewModel,
                                           CanvasBlockComponentState *live,
                                           std::shared_ptr<BlockSelectionContext> selection)
    : AtomicBlockComponent(std::move(key), viewModel.textLength), m_nodeId(viewModel.nodeId), m_data(viewModel.data),
      m_live(live), m_selection(std::move(selection)) {
    // The live view asks for a new layout when its height changes; the request ends with
    // this component.
    m_invalidator = std::make_shared<std::function<void()>>([this] { invalidateLayout(); });
    if (m_live)
        m_live->setRelayout([weak = std::weak_ptr<std::function<void()>>(m_invalidator)] {
            if (const auto f = weak.lock())
                (*f)();
        });
}

CanvasBlockComponent::~CanvasBlockComponent() = default;

QSizeF CanvasBlockComponent::layout(double maxWidth) {
    // An infinite, zero or negative width falls back to 600 for the component's size. The live
    // view is given the unaltered value, as shownHeight() has its own rule for widths it cannot
    // use.
    const double width = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : 600;
    double body = CanvasBlockComponentState::kDefaultHeight;
    // m_live is a QPointer, so once the view is destroyed the height comes from the stored
    // viewport instead, raised to the minimum if it is smaller.
    if (m_live)
        body = m_live->shownHeight(maxWidth);
    else if (m_data && m_data->viewport.embedHeight && std::isfinite(*m_data->viewport.embedHeight))
        body = std::max(CanvasBlockComponentState::kMinHeight, *m_data->viewport.embedHeight);
    return finishLayout(QSizeF(width, CanvasBlockComponentState::outerHeight(body)));
}

void CanvasBlockComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    // The live view over the block paints it.
    if (m_live)
        return;
    // Takes back off what outerHeight() added in layout(): outerHeight(0) is the height a block
    // needs besides its body.
    const QRectF body(topLeft + QPointF(0, CanvasBlockComponentState::kMarginV),
                      QSizeF(size().width(), size().height() - CanvasBlockComponentState::outerHeight(0)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(body, CanvasBlockComponentState::kRadius, CanvasBlockComponentState::kRadius);
    painter.fillPath(path, QColor(Qt::white));
    painter.restore();
}

} // namespace zd
