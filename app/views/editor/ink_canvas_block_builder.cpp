/*
 * Turns a paragraph whose metadata marks it as an ink canvas into a view model, and that into a
 * component which paints paper and strokes itself or leaves the painting to a live view.
 * createViewModel records the node ids it accepts and createComponent serves only those, so the
 * view model step must come first on the same builder. createComponent then reads the current
 * settings, binds the callbacks to the node id and asks for a live view if the inputs offer one.
 * Through one shared rectangle holder per node id, either layout or the live view publishes where
 * the canvas shows.
 */
#include "views/editor/ink_canvas_block_builder.h"

#include "core/clipboard/editor_colors.h"
#include "core/editor/metadata_json.h"
#include "core/typography/paper_background.h"
#include "views/ink_canvas/ink_canvas_painter.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

const QString kInkCanvas = QStringLiteral("ink_canvas");

// The metadata may already hold a Json value, which is read in place; any other valid variant is
// converted first. A node without the entry gets default attributes, so a block can still be built
// for it.
InkCanvasAttrs attrsOf(const folivane::DocumentNode &node) {
    const QVariant value = node.getMetadataValue(QStringLiteral("qxInkCanvasAttrs"));
    if (const Json *json = variantJson(value))
        return InkCanvasAttrs::fromJson(*json);
    if (value.isValid())
        return InkCanvasAttrs::fromJson(variantToJson(value));
    return InkCanvasAttrs();
}

QString textOr(const std::function<QString()> &f) { return f ? f() : QString(); }

} // namespace

// The base class gets a fixed time, the epoch, so nothing in the view model depends on when it was
// built.
InkCanvasBlockViewModel::InkCanvasBlockViewModel(QString nodeId, InkCanvasAttrs attrs_, int textLength_)
    : SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      attrs(std::move(attrs_)), textLength(textLength_) {}

folivane::MutableComponentViewModelPtr InkCanvasBlockViewModel::copy() const {
    return std::make_shared<InkCanvasBlockViewModel>(nodeId, attrs, textLength);
}

bool InkCanvasBlockViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    const auto *ink = dynamic_cast<const InkCanvasBlockViewModel *>(&other);
    // Alignment and page mode take no part in the attributes' equality but change the layout.
    return ink && ink->nodeId == nodeId && ink->attrs == attrs && ink->attrs.align == attrs.align &&
           ink->attrs.pageMode == attrs.pageMode && ink->textLength == textLength;
}

// Alignment and page mode are mixed in beside attrs because equals() compares them separately;
// whatever equals() compares is hashed here, so the two must change together.
size_t InkCanvasBlockViewModel::hash() const { return qHashMulti(0, nodeId, attrs, attrs.align, attrs.pageMode, textLength); }

// ---------------------------------------------------------------------------------------

InkCanvasBlockBuilder::InkCanvasBlockBuilder(InkCanvasBlockInputs inputs) : m_inputs(std::move(inputs)) {
    // createViewModel and callbacksFor dereference this map without a check, so a builder given
    // none makes its own.
    if (!m_inputs.selectionRectsByNodeId)
        m_inputs.selectionRectsByNodeId = std::make_shared<SelectionRectsByNodeId>();
}

double InkCanvasBlockBuilder::blockHeight(const InkCanvasAttrs &attrs) { return inkCanvasOuterEmbedHeight(attrs); }

folivane::MutableComponentViewModelPtr InkCanvasBlockBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(node);
    if (!paragraph)
        return nullptr;
    if (paragraph->getMetadataValue(QStringLiteral("qxBlockType")).toString() != kInkCanvas) {
        // remove() returns true only for an id recorded earlier, so an ordinary paragraph costs
        // one lookup and only a converted block has its leftovers cleared.
        if (m_inkCanvasNodeIds.remove(paragraph->id())) {
            m_paragraphNodesById.remove(paragraph->id());
            // The node is no longer an ink canvas: its selection rectangle goes with it.
            m_inputs.selectionRectsByNodeId->remove(paragraph->id());
        }
        return nullptr;
    }
    // These members are mutable because this const method fills them. createComponent refuses any
    // id missing from the set.
    m_inkCanvasNodeIds.insert(paragraph->id());
    m_paragraphNodesById.insert(paragraph->id(), paragraph);
    return std::make_shared<InkCanvasBlockViewModel>(
        paragraph->id(), attrsOf(*paragraph), AtomicBlockComponent::lengthOf(paragraph->text().text(), true));
}

// Each lambda holds its own copy of the target function and the node id, so it does not depend on
// the builder staying alive. Where the editor supplied no function the member stays empty, and
// whoever receives it can test for that.
InkCanvasBlockCallbacks InkCanvasBlockBuilder::callbacksFor(const QString &nodeId) const {
    InkCanvasBlockCallbacks c;
    const InkCanvasBlockInputs &in = m_inputs;
    if (in.onInkCanvasAttrsChanged)
        c.attrsChanged = [f = in.onInkCanvasAttrsChanged, nodeId](const InkCanvasAttrs &a) { f(nodeId, a); };
    if (in.onInkCanvasAutoLayoutAttrs)
        c.layoutAttrsChanged = [f = in.onInkCanvasAutoLayoutAttrs, nodeId](const InkCanvasAttrs &a) { f(nodeId, a); };
    if (in.onInkCanvasDeleteBlock)
        c.deleteBlock = [f = in.onInkCanvasDeleteBlock, nodeId] { f(nodeId); };
    // Set even without a selection context; it then returns false, which leaves the click to the
    // block.
    c.secondaryClick = [selection = in.selectionContext, nodeId](QPointF global) {
        if (!selection || !selection->shouldDeferRightClick(nodeId))
            return false;
        if (selection->showContextMenu)
            selection->showContextMenu(global);
        return true;
    };
    c.selectWholeBlock = [selection = in.selectionContext, nodeId] {
        if (selection)
            selection->selectWholeNode(nodeId);
    };
    if (in.onInkCanvasInsertText)
        c.insertText = [f = in.onInkCanvasInsertText, nodeId](const QStringList &lines) { f(nodeId, lines); };
    // operator[] inserts a null holder for an unknown id, which is filled just below. Later calls
    // return the same holder, so parties that got it from an earlier component keep seeing new
    // values. The reference points into the hash and must not be used after another insertion.
    auto &holder = (*in.selectionRectsByNodeId)[nodeId];
    if (!holder)
        holder = std::make_shared<RectNotifier>();
    c.selectionRect = holder;
    c.onFocus = in.onEmbeddedFocus;
    c.onFocusReturn = in.onFocusReturn;
    if (in.registerBlockMenu)
        c.registerMenu = [f = in.registerBlockMenu, nodeId](std::function<void(QPointF)> menu) { f(nodeId, std::move(menu)); };
    return c;
}

std::unique_ptr<folivane::Component> InkCanvasBlockBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    const auto *ink = dynamic_cast<const InkCanvasBlockViewModel *>(viewModel.get());
    if (!ink || !m_inkCanvasNodeIds.contains(ink->nodeId))
        return nullptr;
    InkCanvasBlockLook look;
    look.noteId = textOr(m_inputs.currentNoteId);
    // Without a function to ask, fingers draw, whereas night ink on the next line stays off.
    look.fingerDraws = m_inputs.fingerDraws ? m_inputs.fingerDraws() : true;
    look.nightInk = m_inputs.nightInk && m_inputs.nightInk();
    look.paperColorHex = textOr(m_inputs.paperColorHex);
    look.paperStyle = textOr(m_inputs.paperStyle);
    look.lineStyle = textOr(m_inputs.lineStyle);
    look.lineColor = textOr(m_inputs.lineColor);
    // Strokes are fetched only when the attributes name a blob; otherwise the optional stays empty
    // and paint() draws bare paper.
    if (ink->attrs.strokeBlobId && m_inputs.storedStrokes)
        look.strokes = m_inputs.storedStrokes(look.noteId, *ink->attrs.strokeBlobId);
    InkCanvasBlockCallbacks callbacks = callbacksFor(ink->nodeId);
    PaintedInkRendererState *live = nullptr;
    if (m_inputs.liveState) {
        PaintedInkRendererInputs in;
        in.noteId = look.noteId;
        in.blockId = ink->nodeId;
        in.attrs = ink->attrs;
        // The callbacks are copied here, not moved, because the component takes the same set
        // further down.
        in.onAttrsChanged = callbacks.attrsChanged;
        in.onAutoLayoutAttrs = callbacks.layoutAttrsChanged;
        in.fingerDraws = look.fingerDraws;
        in.nightInk = look.nightInk;
        in.paperColorHex = look.paperColorHex;
        in.editorPaperStyle = look.paperStyle;
        in.editorLineStyle = look.lineStyle;
        in.editorLineColor = look.lineColor;
        in.onEmbeddedFocus = callbacks.onFocus;
        in.onEmbeddedFocusReturn = callbacks.onFocusReturn;
        in.onDeleteBlock = callbacks.deleteBlock;
        in.onDeferRightClick = callbacks.secondaryClick;
        in.onSelectBlock = callbacks.selectWholeBlock;
        in.onInsertText = callbacks.insertText;
        in.registerBlockMenu = callbacks.registerMenu;
        in.reportEditing = [](QWidget *from, bool editing) { BlockEditingNotification::dispatch(from, editing); };
        // The lambda shares ownership of the holder, so it can still publish after the component
        // is gone.
        in.publishContentRect = [holder = callbacks.selectionRect](QRectF shown) {
            if (holder)
                holder->setValue(shown);
        };
        live = m_inputs.liveState(std::move(in), callbacks.selectionRect);
    }
    auto component = std::make_unique<InkCanvasBlockComponent>(context.componentKey, *ink, std::move(look),
                                                                  std::move(callbacks), m_inputs.selectionContext);
    // Set before the component is handed out, since both layout() and paint() behave differently
    // with a live view.
    component->setLiveState(live);
    return component;
}

// ---------------------------------------------------------------------------------------

InkCanvasBlockComponent::InkCanvasBlockComponent(QString key, const InkCanvasBlockViewModel &viewModel,
                                                     InkCanvasBlockLook look, InkCanvasBlockCallbacks callbacks,
                                                     std::shared_ptr<BlockSelectionContext> selection)
    : AtomicBlockComponent(std::move(key), viewModel.textLength), m_nodeId(viewModel.nodeId), m_attrs(viewModel.attrs),
      m_look(std::move(look)), m_callbacks(std::move(callbacks)), m_selection(std::move(selection)) {}

// An infinite, zero or negative width falls back to the canvas's own bounded width. The height
// comes from the attributes alone, so a narrower block does not become shorter.
QSizeF InkCanvasBlockComponent::layout(double maxWidth) {
    const double width = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : m_attrs.boundedWidth();
    m_size = QSizeF(width, InkCanvasBlockBuilder::blockHeight(m_attrs));
    // A live view publishes where its canvas shows itself.
    if (m_callbacks.selectionRect && !m_live)
        m_callbacks.selectionRect->setValue(canvasRect());
    return finishLayout(m_size);
}

// Works from the size stored by layout(). For a bounded canvas of 800 by 400, a block 400 wide
// gives scale 0.5 and an area 400 wide and at most 200 high. A block 1000 wide keeps scale 1,
// leaving 200 spare: x is 0 for left, 200 for right and 100 for anything else. Before the first
// layout the size is Qt's default of -1 by -1, so the result is an empty rectangle.
QRectF InkCanvasBlockComponent::canvasRect() const {
    const double cw = m_attrs.boundedWidth(), ch = m_attrs.boundedHeight();
    const double scale = std::min(1.0, m_size.width() / cw);
    const double w = cw * scale, h = std::min(m_size.height(), ch * scale);
    double x = (m_size.width() - w) / 2;
    if (m_attrs.align == QLatin1String("left"))
        x = 0;
    else if (m_attrs.align == QLatin1String("right"))
        x = m_size.width() - w;
    return QRectF(x, 0, w, h);
}

BlockSelectionState InkCanvasBlockComponent::selectionState() const {
    if (!m_selection || !m_selection->document)
        return BlockSelectionState::none;
    return blockSelectionState(true, *m_selection->document, m_nodeId, m_selection->currentSelection());
}

void InkCanvasBlockComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    // The live view over the block paints it.
    if (m_live)
        return;
    const QRectF area = canvasRect().translated(topLeft);
    if (area.isEmpty())
        return;
    // Recovers the scale canvasRect() used, because the area's width is the bounded width times
    // that scale.
    const double scale = area.width() / m_attrs.boundedWidth();
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(area, kSelectionRadius, kSelectionRadius);
    // Intersecting keeps a clip the caller has already set, so a partly visible block does not
    // paint outside it.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.translate(area.topLeft());
    painter.scale(scale, scale);
    // Back in canvas units: an area of 400 by 200 at scale 0.5 gives 800 by 400. Paper and ink are
    // both drawn in these units under the painter's scale, so ruling and strokes shrink together.
    const QSizeF canvasSize(area.width() / scale, area.height() / scale);
    PaperBackground paper;
    paper.paperStyle = m_attrs.paperStyle;
    paper.paperColorHex = m_look.paperColorHex;
    // A line colour of the block's own wins over the editor's, which serves only when the block
    // names none.
    paper.lineColorHex = m_attrs.lineColorHex.isEmpty() ? m_look.lineColor : m_attrs.lineColorHex;
    paper.lineStyle = m_attrs.lineStyle;
    paper.lineSpacing = m_attrs.boundedLineHeight();
    paper.paint(painter, canvasSize);
    if (m_look.strokes && !m_look.strokes->isEmpty()) {
        InkCanvasPainter::Options options;
        options.nightInk = m_look.nightInk;
        const InkCanvasPainter ink(*m_look.strokes, canvasSize, editorColorFromHex(m_look.paperColorHex, QColor(Qt::white)),
                                   std::move(options));
        ink.paint(painter, canvasSize);
    }
    // Restored before the selection is drawn, because area and the corner radius are in the
    // caller's coordinates and must not be scaled or clipped again.
    painter.restore();
    if (m_selection) {
        const BlockSelectionState state = selectionState();
        if (state != BlockSelectionState::none)
            paintBlockSelection(painter, area, state, m_selection->color, kSelectionRadius);
    }
}

} // namespace zd
