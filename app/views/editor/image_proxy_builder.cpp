/*
 * Turns the image nodes of a document into view models and components, edits those nodes, and
 * routes mouse events on them. A view model is a snapshot of one node; the component made from it
 * lays out and paints whatever a shared widget state reports. That state is kept per node id in
 * the host's `states`, so it outlives the components, which are made anew when the view model
 * changes. Layout has to come before painting and hit testing, because it sets the content
 * rectangle both use. The pointer router finds the component under the mouse and acts on its
 * state, while changes to the document go through editor requests.
 */
#include "views/editor/image_proxy_builder.h"

#include "core/editor/block_selection.h"

#include "views/editor/image_block_actions.h"
#include "utils/detached_task.h"

#include "core/media/attachment_refs.h"
#include "core/typography/editor_typography.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainterPath>

namespace zd {

using namespace folivane;

namespace {

constexpr double kMessageFontSize = 12;
constexpr double kMessagePadding = 8;
constexpr double kChipHeight = 36;
// Margin around the content, in document units, where a left press still selects the block.
constexpr double kTapSlop = 6;
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// Gives the selection as block edges. With no selection, or one of another kind such as a text
// position, the result is none and the component is built as unselected.
std::optional<UpstreamDownstreamNodeSelection> edgeSelection(const SelectionAwareViewModelMixin &vm) {
    if (!vm.selection || !vm.selection->selection.nodeSelection.isEdge())
        return std::nullopt;
    return vm.selection->selection.nodeSelection.asEdge();
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

// ---- view model

ImageProxyViewModel::ImageProxyViewModel(QString nodeId, QString url, QString align, std::optional<QString> captionId,
                                         std::optional<double> width)
    : SelectionAwareViewModelMixin(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)), url(std::move(url)),
      width(width), align(std::move(align)), captionId(std::move(captionId)) {
    // Clears the base's padding. `copy()` goes through this constructor too, so a copy has the
    // same empty padding.
    padding = {};
}

// The constructor carries the node's own fields, and the selection and its colour are set by hand
// afterwards. A new field needs a place here and in `equals()`, or copies lose it and changes to
// it go unnoticed.
MutableComponentViewModelPtr ImageProxyViewModel::copy() const {
    auto c = std::make_shared<ImageProxyViewModel>(nodeId, url, align, captionId, width);
    c->selection = selection;
    c->selectionColor = selectionColor;
    return c;
}

bool ImageProxyViewModel::equals(const SingleColumnLayoutComponentViewModel &other) const {
    // The base fields are fixed; the selection is compared too so a whole-block selection shows.
    const auto *o = dynamic_cast<const ImageProxyViewModel *>(&other);
    return o && o->nodeId == nodeId && o->url == url && o->width == width && o->align == align &&
           o->captionId == captionId && o->selection == selection && o->selectionColor == selectionColor;
}

// Selection and colour are compared in `equals()` but left out here. That is allowed: equal models
// still get equal hashes. A missing width hashes like a width of -1, a harmless collision since
// `equals()` tells the two apart.
size_t ImageProxyViewModel::hash() const {
    return qHash(nodeId) ^ (qHash(url) << 1) ^ std::hash<double>()(width.value_or(-1)) ^ (qHash(align) << 2) ^
           (captionId ? qHash(*captionId) << 3 : 0);
}

// ---- builder

void ImageBlockHost::dropStatesNotIn(const MutableDocument *document) {
    // A state goes when its id is no longer in the document or now names a node that is not an
    // image. A null document drops them all. `erase()` returns the next iterator, so the loop
    // advances by hand in the other branch alone.
    for (auto it = states.begin(); it != states.end();) {
        if (!document || !nodeAs<ImageNode>(document->getNodeById(it.key()))) {
            // Components hold the state by shared pointer too, so erasing the entry may not
            // destroy it; it is disposed explicitly first.
            it.value()->dispose();
            it = states.erase(it);
        } else {
            ++it;
        }
    }
}

// A caption is recognised by position and type: the paragraph directly after the image whose
// `qxBlockType` is `image_caption`. The `_captionFor` entry is not consulted. With five nodes and
// the image at index 4, there is no next node and the answer is none.
std::optional<QString> ImageProxyBuilder::captionIdAfter(const MutableDocument &document, const QString &nodeId) {
    const int index = document.getNodeIndexById(nodeId);
    if (index < 0 || index + 1 >= document.nodeCount())
        return std::nullopt;
    const DocumentNodePtr next = document.getNodeAt(index + 1);
    if (nodeAs<ParagraphNode>(next) &&
        next->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("image_caption"))
        return next->id();
    return std::nullopt;
}

// Returns null for a node that is not an image. The caption id is looked up here, so the model
// depends on the following node as well as on the image.
MutableComponentViewModelPtr ImageProxyBuilder::createViewModel(const MutableDocument &document,
                                                                const std::shared_ptr<const DocumentNode> &node) const {
    const auto image = nodeAs<ImageNode>(node);
    if (!image)
        return nullptr;
    // The width is taken from numeric types only. A text value such as "300" is not converted; it
    // leaves the width unset.
    const QVariant w = image->getMetadataValue(QStringLiteral("width"));
    std::optional<double> width;
    if (w.typeId() == QMetaType::Double || w.typeId() == QMetaType::Int || w.typeId() == QMetaType::LongLong ||
        w.typeId() == QMetaType::Float || w.typeId() == QMetaType::UInt || w.typeId() == QMetaType::ULongLong)
        width = w.toDouble();
    // A missing alignment, or one that is not a string, counts as left.
    const QVariant a = image->getMetadataValue(QStringLiteral("align"));
    const QString align = a.typeId() == QMetaType::QString ? a.toString() : QStringLiteral("left");
    return std::make_shared<ImageProxyViewModel>(image->id(), image->imageUrl(), align,
                                                 captionIdAfter(document, image->id()), width);
}

// Returns null for another kind of view model. Otherwise it collects fresh parameters, finds or
// creates the node's state, and wraps that state in a new component.
std::unique_ptr<Component> ImageProxyBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                              const ComponentViewModelPtr &viewModel) const {
    const auto *vm = dynamic_cast<const ImageProxyViewModel *>(viewModel.get());
    if (!vm)
        return nullptr;
    EncryptedImageWidgetState::Params params;
    params.nodeId = vm->nodeId;
    params.url = vm->url;
    params.width = vm->width;
    params.align = vm->align;
    params.loadBytes = m_host->loadBytes;
    // The host owns the states and the states keep these callbacks, so a strong pointer in a
    // callback would form a cycle and neither would be freed. Each callback locks the weak pointer
    // when it runs.
    const std::weak_ptr<ImageBlockHost> weakHost = m_host;
    const QString nodeId = vm->nodeId;
    // The callback captures the node's id and not the node, so `setMetadata()` looks up the
    // current node when it fires. It does nothing once the host or its editor is gone.
    params.onSetMetadata = [weakHost, nodeId](const QString &key, const QVariant &value) {
        if (auto host = weakHost.lock(); host && host->editor)
            if (Editor *editor = host->editor())
                setMetadata(*editor, nodeId, key, value);
    };
    params.onOpenAttachment = m_host->onOpenAttachment;
    const QString url = vm->url;
    params.onRecoverMissing = [weakHost, nodeId, url](std::function<void(QString)> done) {
        // The coroutine lambda captures nothing and takes its values as parameters, which are
        // copied into the coroutine's frame. Captures would die with the temporary lambda while
        // the task is still suspended.
        runDetachedTask(
            [](std::weak_ptr<ImageBlockHost> weak, QString nodeId, QString url,
               std::function<void(QString)> done) -> QCoro::Task<void> {
                QCoro::Task<std::optional<QString>> recovering =
                    ImageBlockActions::recoverMissingImage(weak.lock(), url, nodeId);
                const std::optional<QString> message = co_await recovering;
                // When there is nothing to tell, `done` still gets called, with an empty string.
                done(message.value_or(QString()));
            }(weakHost, nodeId, url, std::move(done)),
            QStringLiteral("[Image] recovery of ") + url);
    };
    params.onNotice = [weakHost, nodeId](const QString &message) {
        runDetachedTask(ImageBlockActions::showNoticeAnchored(weakHost.lock(), nodeId, message),
                        QStringLiteral("[Image] notice"));
    };
    // Reusing the state lets a new view, made for example after a selection change, go on with the
    // same loaded bytes, hover and drag.
    std::shared_ptr<EncryptedImageWidgetState> state = m_host->states.value(vm->nodeId);
    if (state) {
        // A reused state needs the new parameters even if its node is the same, because the url is
        // captured in the recovery callback as well as held in the parameters.
        state->updateParams(params);
    } else {
        // `start()` runs once for each state created here; a reused state does not pass through it
        // again.
        state = std::make_shared<EncryptedImageWidgetState>(params, m_host->clock ? *m_host->clock : Clock::system());
        m_host->states.insert(vm->nodeId, state);
        state->start();
    }
    return std::make_unique<EncryptedImageComponent>(context.componentKey, *vm, std::move(state), m_host);
}

// Replaces the whole node by one with the same id, url and alternative text. The metadata is
// copied first, so the other keys survive and an existing value under `key` is overwritten. An id
// that names no image is ignored.
void ImageProxyBuilder::setMetadata(Editor &editor, const QString &nodeId, const QString &key, const QVariant &value) {
    const auto image = nodeAs<ImageNode>(editor.document().getNodeById(nodeId));
    if (!image)
        return;
    QVariantMap metadata = image->metadata();
    metadata.insert(key, value);
    editor.execute(std::make_shared<ReplaceNodeRequest>(
        nodeId, std::make_shared<ImageNode>(nodeId, image->imageUrl(), image->altText(), metadata)));
}

void ImageProxyBuilder::deleteImage(Editor &editor, const QString &nodeId) {
    const MutableDocument &document = editor.document();
    if (!document.getNodeById(nodeId))
        return;
    EditRequests requests;
    // The caption is found by its place after the image, so it has to be looked up while the image
    // is still in the document. Both deletions go into one `execute()` call, so no orphaned
    // caption is left.
    if (const auto caption = captionIdAfter(document, nodeId))
        requests.push_back(std::make_shared<DeleteNodeRequest>(*caption));
    requests.push_back(std::make_shared<DeleteNodeRequest>(nodeId));
    editor.execute(requests);
}

// Adds an empty caption paragraph and puts the caret in it. The caller supplies `newId`, which
// must not be in use in the document.
void ImageProxyBuilder::addCaption(Editor &editor, const QString &nodeId, const QString &newId) {
    const int index = editor.document().getNodeIndexById(nodeId);
    if (index < 0)
        return;
    auto caption = std::make_shared<ParagraphNode>(
        newId, AttributedText(QString()),
        QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("image_caption")}, {QStringLiteral("_captionFor"), nodeId}});
    // The caption goes directly after the image, where `captionIdAfter()` looks: for an image at
    // index 3 it lands at 4. The insertion comes first because the selection names the new node.
    editor.execute(EditRequests{
        std::make_shared<InsertNodeAtIndexRequest>(index + 1, caption),
        std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(newId, TextNodePosition(0))),
                                                 SelectionChangeType::placeCaret)});
}

void ImageProxyBuilder::insertLineAbove(Editor &editor, const QString &nodeId, const QString &newId) {
    // Works for an image that is the first node. A missing id gives a negative index and is turned
    // away by the same test.
    if (editor.document().getNodeIndexById(nodeId) != 0)
        return;
    editor.execute(EditRequests{
        std::make_shared<InsertNodeAtIndexRequest>(0, std::make_shared<ParagraphNode>(newId, AttributedText(QString()))),
        std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(newId, TextNodePosition(0))),
                                                 SelectionChangeType::placeCaret)});
}

// ---- component

EncryptedImageComponent::EncryptedImageComponent(QString key, const ImageProxyViewModel &vm,
                                                 std::shared_ptr<EncryptedImageWidgetState> state,
                                                 std::shared_ptr<ImageBlockHost> host)
    : BoxComponent(std::move(key), vm.opacity, edgeSelection(vm), vm.selectionColor), m_nodeId(vm.nodeId),
      m_align(vm.align), m_captionId(vm.captionId), m_state(std::move(state)), m_host(std::move(host)) {
    // The callback holds a raw `this` inside a state that outlives the component. The weak token
    // tells it whether the component still exists. A newer component on the same state overwrites
    // the callback, so the latest one is notified.
    std::weak_ptr<int> alive = m_alive;
    m_state->onChanged = [this, alive] {
        if (!alive.expired())
            invalidateLayout();
    };
}

// Expires the token. The callback itself stays in the state, since by now it may belong to a newer
// component.
EncryptedImageComponent::~EncryptedImageComponent() { m_alive.reset(); }

// Works in three steps: the content's size for the current display, its horizontal place, then the
// block's height on ruled paper. The result is kept in `m_content`, relative to the component's
// top left, for painting and hit tests.
QSizeF EncryptedImageComponent::layout(double maxWidth) {
    using Display = EncryptedImageWidgetState::Display;
    QSizeF content;
    switch (m_state->display()) {
    case Display::unencrypted:
    case Display::refused:
    case Display::failed: {
        QFont font(m_host->fontFamily);
        font.setPixelSize(int(kMessageFontSize));
        const QFontMetricsF metrics(font);
        const QString text = m_state->message(m_host->localeName ? m_host->localeName() : QStringLiteral("en"));
        // Two paddings of 8 and 2 units for the frame: a text 200 wide gives a box of 218, capped
        // at `maxWidth`. Font size and message must match those in `paintMessage()`, or the text
        // will not fit.
        content = QSizeF(std::min(maxWidth, metrics.horizontalAdvance(text) + 2 * kMessagePadding + 2),
                         metrics.height() + 2 * kMessagePadding + 2);
        break;
    }
    case Display::loading:
        content = m_state->placeholderSize();
        content.setWidth(std::min(content.width(), maxWidth));
        break;
    case Display::notDrawable: {
        QFont font(m_host->fontFamily);
        font.setPixelSize(int(m_host->fontSize));
        // The text is painted from 36 units after the left edge to 12 before the right one, 48
        // together. Adding 54 leaves 6 to spare.
        content = QSizeF(std::min(maxWidth, QFontMetricsF(font).horizontalAdvance(m_state->message()) + 18 + 36), kChipHeight);
        break;
    }
    case Display::image:
        content = m_state->displaySize(maxWidth) + QSizeF(4, 4); // the 2-px border on each side
        // Caps the width and leaves the height. If the display size is 600 by 450 at a `maxWidth`
        // of 600, the bordered 604 by 454 becomes 600 by 454, and painting fits the picture into
        // the remaining 596 by 450 as 596 by 447.
        content.setWidth(std::min(content.width(), maxWidth));
        break;
    }
    // For a `maxWidth` of 700 and content 300 wide, centre gives 200 and right gives 400. Any
    // other alignment value stays at the left edge.
    double x = 0;
    if (m_align == QLatin1String("center"))
        x = (maxWidth - content.width()) / 2;
    else if (m_align == QLatin1String("right"))
        x = maxWidth - content.width();
    const EditorTypography &t = m_host->typography;
    const bool ruled = t.ruledPaper && t.ruleUnit > 0;
    const bool centred = ruled && t.unifiedSpacing && t.alignsToRule();
    // On ruled paper an image takes whole rows, except one whose caption rounds the pair up
    // to whole rows from the height handed to it here.
    const bool shared = ruled && !centred && m_captionId && t.captionHeights;
    const double height = ruled && !shared ? snapToRuleUnit(content.height(), t.ruleUnit) : content.height();
    // When snapping turns a content height of 130 into 140, a centred image starts 5 units down.
    // Otherwise the spare space stays below it.
    const double top = centred ? (height - content.height()) / 2 : 0;
    m_content = QRectF(QPointF(std::max(0.0, x), top), content);
    m_size = QSizeF(maxWidth, height);
    // Passes the unrounded height to the caption, which needs it to round image and caption
    // together.
    if (shared)
        t.captionHeights->sinkFor(*m_captionId)->setValue(height);
    // Remembered under the url once bytes are held. The value is the content's own height, not the
    // one rounded to rows.
    if (m_state->bytes())
        EncryptedImageWidgetState::rememberHeight(m_state->params().url, content.height());
    return m_size;
}

// The area that takes a resize press, in the component's coordinates. It shares its centre line
// with the bar drawn in `paintContent()` but has its own width, `kHandleHitWidth`.
std::optional<QRectF> EncryptedImageComponent::resizeHandleRect() const {
    if (m_state->display() != EncryptedImageWidgetState::Display::image)
        return std::nullopt;
    const double length = std::min(kHandleLength, m_content.height());
    const double cx = m_content.right() - kHandleInset;
    return QRectF(cx - kHandleHitWidth / 2, m_content.center().y() - length / 2, kHandleHitWidth, length);
}

void EncryptedImageComponent::paintMessage(QPainter &painter, const QRectF &rect, const QString &text,
                                           const QColor &color) const {
    QPainterPath path;
    // Half a unit inwards, so the 1-unit pen, which is centred on the path, stays inside the
    // rectangle.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, withAlpha(color, 0.05));
    painter.setPen(QPen(withAlpha(color, 0.3), 1));
    painter.drawPath(path);
    QFont font(m_host->fontFamily);
    font.setPixelSize(int(kMessageFontSize));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect.adjusted(kMessagePadding, kMessagePadding, -kMessagePadding, -kMessagePadding),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

void EncryptedImageComponent::paintContent(QPainter &painter, const QRectF &box) const {
    using Display = EncryptedImageWidgetState::Display;
    // `m_content` comes from `layout()`, so painting needs a layout done for the current display.
    const QRectF content = m_content.translated(box.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const QString locale = m_host->localeName ? m_host->localeName() : QStringLiteral("en");
    switch (m_state->display()) {
    case Display::unencrypted:
        paintMessage(painter, content, m_state->message(locale), kRed);
        break;
    case Display::failed:
    case Display::refused:
        paintMessage(painter, content, m_state->message(locale), kGrey);
        break;
    case Display::loading: {
        QPainterPath path;
        path.addRoundedRect(content, 6, 6);
        painter.fillPath(path, withAlpha(m_host->paperColor.darker(115), 0.3));
        const QRectF ring(content.center() - QPointF(12, 12), QSizeF(24, 24));
        painter.setPen(QPen(m_host->textColor, 2));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at the top and runs clockwise over three quarters of the ring, inset by 1 so that
        // the 2-unit pen stays within its 24 units.
        painter.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
        break;
    }
    case Display::notDrawable: {
        QPainterPath path;
        path.addRoundedRect(content, 12, 12);
        painter.fillPath(path, withAlpha(m_host->textColor, 0.06));
        QFont font(m_host->fontFamily);
        font.setPixelSize(int(m_host->fontSize));
        painter.setFont(font);
        painter.setPen(m_host->textColor);
        painter.drawText(content.adjusted(18 + 18, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, m_state->message());
        // The icon is an outline 14.4 wide and 18 high. It ends 26.4 from the left edge, clear of
        // the text at 36.
        painter.drawRect(QRectF(content.left() + 12, content.center().y() - 9, 18 * 0.8, 18));
        break;
    }
    case Display::image: {
        const QRectF inner = content.adjusted(2, 2, -2, -2);
        const QImage &picture = m_state->picture();
        QPainterPath clip;
        clip.addRoundedRect(inner, 4, 4);
        // The display can be `image` while the picture is still null; a dashed outline then holds
        // its place.
        if (picture.isNull()) {
            painter.setPen(QPen(withAlpha(m_host->textColor, 0.2), 1, Qt::DashLine));
            painter.drawPath(clip);
        } else {
            painter.save();
            painter.setClipPath(clip);
            const QSizeF fitted = QSizeF(picture.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(inner.topLeft(), fitted), picture);
            // Ends the rounded clip before the handle is drawn.
            painter.restore();
        }
        // The drag width is tested as well because the pointer can leave the image during a drag,
        // and the handle should stay visible.
        if (m_state->hovering() || m_state->dragWidth()) {
            const double length = std::min(kHandleLength, inner.height());
            const QRectF handle(content.right() - kHandleInset - kHandleThickness / 2, content.center().y() - length / 2,
                                kHandleThickness, length);
            QPainterPath h;
            h.addRoundedRect(handle, kHandleThickness / 2, kHandleThickness / 2);
            painter.fillPath(h, m_host->paperColor);
            painter.setPen(QPen(m_host->textColor, 1.5));
            painter.drawPath(h);
        }
        break;
    }
    }
}

// ---- pointer routing

void ImagePointerRouter::openAttachmentOf(const EncryptedImageWidgetState &state) {
    const QString &url = state.params().url;
    if (state.params().onOpenAttachment)
        state.params().onOpenAttachment(url, attachmentNameFromUrl(url));
    else
        qWarning().noquote() << QStringLiteral("[Image] this editor opens no attachments");
}

// Finds the image under a viewport point. The layout answers with the nearest position even for a
// point beside the block, hence the check against the component's rectangle. The hit's point is
// relative to the component, like `m_content`.
ImagePointerRouter::Hit ImagePointerRouter::hitAt(FolivaneView &view, QPointF viewportPoint) const {
    const QPointF doc = view.viewportToDocument(viewportPoint);
    const auto position = view.documentLayout().getDocumentPositionNearestToOffset(doc);
    if (!position)
        return {};
    auto *component = dynamic_cast<EncryptedImageComponent *>(view.documentLayout().getViewComponentByNodeId(position->nodeId()));
    const auto rect = view.documentLayout().componentRect(position->nodeId());
    if (!component || !rect || !rect->contains(doc))
        return {};
    return {component, doc - rect->topLeft()};
}

// Returns true when the event is taken here and false when it is left to the document. The order
// matters: a running drag first, then hover, then presses, releases and double clicks on an image.
bool ImagePointerRouter::handle(QEvent *event, FolivaneView &view) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
        return false;
    // The cast relies on the type test above, which lets through mouse events alone.
    auto *mouse = static_cast<QMouseEvent *>(event);
    // The resize handle follows the pointer's moves in document units: at the page zoom one
    // screen pixel is less (or more) than one.
    const QPointF global = mouse->globalPosition() / view.contentScale();

    // A drag owns the pointer until release.
    if (auto dragging = m_dragging.lock()) {
        if (type == QEvent::MouseMove) {
            // At a content scale of 2, a move of 30 screen pixels reaches the state as 15 units.
            dragging->onResizePointerMove(global);
        } else if (type == QEvent::MouseButtonRelease) {
            // Cleared before the call, so nothing the call sets off still finds a drag. The local
            // shared pointer keeps the state alive until the call returns.
            m_dragging.reset();
            dragging->onResizePointerUp();
        }
        return true;
    }
    const Hit hit = hitAt(view, mouse->position());
    using Display = EncryptedImageWidgetState::Display;
    if (type == QEvent::MouseMove) {
        // The state hovered before is told first that the pointer has left, then the new one that
        // it has arrived, so moving straight from one image to another leaves no handle showing on
        // the first.
        auto hovered = m_hovered.lock();
        const auto now = hit.component ? hit.component->sharedState() : nullptr;
        const bool over = hit.component && hit.component->contentRect().contains(hit.local);
        if (hovered && (hovered != now || !over))
            hovered->setHovering(false);
        if (now && over) {
            now->setHovering(true);
            m_hovered = now;
        }
        // Moves are claimed over a failed image, which can be clicked, and over the resize handle.
        // Elsewhere on an image the hover is updated but the move is passed on.
        if (hit.component && over &&
            (now->display() == Display::failed || (hit.component->resizeHandleRect() &&
                                                   hit.component->resizeHandleRect()->contains(hit.local)))) {
            view.viewport()->setCursor(now->display() == Display::failed ? Qt::PointingHandCursor : Qt::SizeHorCursor);
            return true;
        }
        return false;
    }
    if (!hit.component)
        return false;
    auto state = hit.component->sharedState();
    const QRectF content = hit.component->contentRect();
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton &&
        state->display() != Display::unencrypted && content.contains(hit.local)) {
        // A selection of text and blocks holding this image: the editor's menu acts on all of
        // it. Otherwise the block's own menu. Either way the press is not the document's.
        const BlockSelectionContext *selection = m_host->selectionContext ? m_host->selectionContext() : nullptr;
        if (selection && selection->showContextMenu && selection->shouldDeferRightClick(hit.component->nodeId())) {
            selection->showContextMenu(mouse->globalPosition());
            return true;
        }
        runDetachedTask(ImageBlockActions::showContextMenu(m_host, hit.component->nodeId(), mouse->globalPosition()),
                        QStringLiteral("[Image] menu"));
        return true;
    }
    if (type == QEvent::MouseButtonPress) {
        if (const auto handle = hit.component->resizeHandleRect();
            handle && handle->contains(hit.local) && (state->hovering() || mouse->buttons() == Qt::LeftButton)) {
            // The start width leaves out the 2-unit border on each side: content 304 wide starts a
            // resize at 300.
            state->onResizePointerDown(global, mouse->buttons(), content.width() - 4);
            // The state decides whether the press starts a resize. If it does not, the press goes
            // on to the tap handling below.
            if (state->resizing()) {
                m_dragging = state;
                return true;
            }
        }
        if (state->display() == Display::failed && content.contains(hit.local) && mouse->button() == Qt::LeftButton) {
            // The press is just noted; the retry waits for a release on the same image.
            m_pressedFailure = state;
            return true;
        }
        if (mouse->button() == Qt::LeftButton && state->display() != Display::unencrypted) {
            // A file that is no picture shows as a chip: a tap on it opens the file as well. A
            // block view made again (the selection changed) is not laid out until it is
            // painted; until then its whole box counts.
            if (state->display() == Display::notDrawable && (content.isEmpty() || content.contains(hit.local)))
                m_pressedChip = state;
            // A tap on the image (or within a few pixels of it) selects the whole block.
            if (content.adjusted(-kTapSlop, -kTapSlop, kTapSlop, kTapSlop).contains(hit.local) && m_host->editor) {
                if (Editor *editor = m_host->editor()) {
                    const QString id = hit.component->nodeId();
                    // From the upstream to the downstream edge covers the whole block. This can
                    // replace the component, so the router remembers states, not components,
                    // between press and release.
                    editor->execute(std::make_shared<ChangeSelectionRequest>(
                        DocumentSelection(DocumentPosition(id, UpstreamDownstreamNodePosition::upstream()),
                                          DocumentPosition(id, UpstreamDownstreamNodePosition::downstream())),
                        SelectionChangeType::placeCaret));
                    return true;
                }
            }
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        // A press noted earlier is cleared whatever the release does. It counts if the release
        // meets the same state, which is shared by old and new components of the node, and lands
        // in the content.
        auto pressed = m_pressedFailure.lock();
        m_pressedFailure.reset();
        if (pressed && pressed == state && content.contains(hit.local)) {
            state->retryThenRecover();
            return true;
        }
        auto chip = m_pressedChip.lock();
        m_pressedChip.reset();
        // The press selected the block, whose view may not be laid out again yet (see above).
        if (chip && chip == state && state->display() == Display::notDrawable &&
            (content.isEmpty() || content.contains(hit.local))) {
            openAttachmentOf(*state);
            return true;
        }
        // A release whose press was noted here is claimed even when it lands outside the content,
        // so the document does not get a release without its press.
        return pressed != nullptr || chip != nullptr;
    }
    // The chip's first tap opened the file; the second one of a double tap (press, double
    // click, release) opens nothing more.
    if (type == QEvent::MouseButtonDblClick && state->display() == Display::notDrawable) {
        // Forgets the chip, so the release that ends the double tap does not open the file again.
        m_pressedChip.reset();
        return content.isEmpty() || content.contains(hit.local);
    }
    // A double tap on the picture opens the lightbox.
    if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton &&
        state->display() == Display::image && (content.isEmpty() || content.contains(hit.local))) {
        // The first press selected the block, whose view may not be laid out again yet.
        ImageBlockActions::showLightbox(m_host, hit.component->nodeId());
        return true;
    }
    return false;
}

} // namespace zd
