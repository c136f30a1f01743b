/*
 * Lays out and paints blocks that are not text, and makes the view models behind them. A builder
 * turns a node into a view model and later that model into a component; the image and rule
 * builders return null for types they do not handle. A box component acts as one unit with two
 * caret positions, upstream on its left and downstream on its right. layout() sets m_size, which
 * painting and geometry read, so it has to run first. Images come through a replaceable
 * ImageLoader, and a loaded image invalidates the layout.
 */
#include "folivane/layout/block_components.h"

#include "folivane/layout/list_item_component.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/document_node.h"

#include <QDesktopServices>
#include <QUrl>

#include <limits>

#include <stdexcept>
#include <typeinfo>

namespace folivane {

namespace {
// Gives nullopt when nothing is selected and throws for a selection that is not an edge selection,
// so a component built from such a view model fails in its constructor.
std::optional<UpstreamDownstreamNodeSelection> edgeSelectionOf(const SelectionAwareViewModelMixin &vm) {
    if (!vm.selection) return std::nullopt;
    const NodeSelection &s = vm.selection->selection.nodeSelection;
    if (!s.isEdge()) throw std::invalid_argument("A block's selection must be an UpstreamDownstreamNodeSelection");
    return s.asEdge();
}
} // namespace

MutableComponentViewModelPtr ImageComponentViewModel::copy() const {
    auto c = std::make_shared<ImageComponentViewModel>(nodeId, imageUrl, createdAt);
    copyBaseInto(*c);
    copySelectionInto(*c);
    return c;
}

bool ImageComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    // The cast relies on the base comparison running first and turning away a view model of
    // another type.
    return SelectionAwareViewModelMixin::equals(o) && imageUrl == static_cast<const ImageComponentViewModel &>(o).imageUrl;
}

MutableComponentViewModelPtr HorizontalRuleComponentViewModel::copy() const {
    auto c = std::make_shared<HorizontalRuleComponentViewModel>(nodeId, createdAt);
    copyBaseInto(*c);
    copySelectionInto(*c);
    return c;
}

MutableComponentViewModelPtr UnknownViewModel::copy() const {
    auto c = std::make_shared<UnknownViewModel>(nodeId, createdAt);
    c->padding = padding;
    // Set to 1 whatever this view model's own opacity is.
    c->opacity = 1;
    return c;
}

// --- box ---

BoxComponent::BoxComponent(QString key, double opacity, std::optional<UpstreamDownstreamNodeSelection> selection,
                           QColor selectionColor)
    : Component(std::move(key)), m_opacity(opacity), m_selection(selection), m_selectionColor(selectionColor) {}

void BoxComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF box(topLeft, m_size);
    painter.save();
    // Multiplies with the opacity already on the painter, so 0.5 inside 0.5 paints at 0.25.
    painter.setOpacity(painter.opacity() * m_opacity);
    paintContent(painter, box);
    painter.restore();
    // Drawn after restore(), so the highlight lies over the content and is not faded by m_opacity.
    // The fixed alpha replaces the one in the selection colour, and a collapsed selection paints
    // nothing.
    if (m_selection && !m_selection->isCollapsed()) {
        QColor fill = m_selectionColor;
        fill.setAlphaF(0.5f);
        painter.fillRect(box, fill);
    }
}

const UpstreamDownstreamNodePosition &BoxComponent::expectEdge(const NodePosition &position) const {
    if (!position.isEdge())
        throw std::invalid_argument(
            ("Expected nodePosition of type UpstreamDownstreamNodePosition but received: " + position.toString())
                .toStdString());
    return position.asEdge();
}

// Looks at x alone and finds a position even for points outside the box. The exact middle counts
// as upstream: at width 100, x = 50 is upstream and 51 downstream.
std::optional<NodePosition> BoxComponent::getPositionAtOffset(QPointF offset) const {
    return offset.x() > m_size.width() / 2 ? NodePosition(UpstreamDownstreamNodePosition::downstream())
                                            : NodePosition(UpstreamDownstreamNodePosition::upstream());
}

QPointF BoxComponent::getOffsetForPosition(const NodePosition &position) const {
    const bool up = expectEdge(position).isUpstream();
    // The middle of the half that belongs to the position, so getPositionAtOffset() maps it back:
    // at width 200 upstream gives x = 50 and downstream x = 150, on either side of 100.
    return QPointF((up ? 0.25 : 0.75) * m_size.width(), m_size.height() / 2);
}

QRectF BoxComponent::getRectForPosition(const NodePosition &position) const {
    expectEdge(position);
    return QRectF(QPointF(0, 0), m_size);
}

// The block is selected as a whole, so the rectangle is the full box even when base and extent are
// equal. Both are still checked and throw if they are not edge positions.
QRectF BoxComponent::getRectForSelection(const NodePosition &base, const NodePosition &extent) const {
    expectEdge(base);
    expectEdge(extent);
    return QRectF(QPointF(0, 0), m_size);
}

QRectF BoxComponent::getEdgeForPosition(const NodePosition &position) const {
    const bool up = expectEdge(position).isUpstream();
    // A zero-width rectangle of full height, at the left side for upstream and the right side for
    // downstream.
    return QRectF(up ? 0 : m_size.width(), 0, 0, m_size.height());
}

NodePosition BoxComponent::getBeginningPosition() const { return UpstreamDownstreamNodePosition::upstream(); }
NodePosition BoxComponent::getEndPosition() const { return UpstreamDownstreamNodePosition::downstream(); }

NodePosition BoxComponent::getBeginningPositionNearX(qreal x) const {
    // Here the exact middle counts as downstream, unlike in getPositionAtOffset(): at width 100, x
    // = 50 gives downstream.
    return x >= m_size.width() / 2 ? NodePosition(UpstreamDownstreamNodePosition::downstream())
                                   : NodePosition(UpstreamDownstreamNodePosition::upstream());
}

NodePosition BoxComponent::getEndPositionNearX(qreal x) const { return getBeginningPositionNearX(x); }

std::optional<NodePosition> BoxComponent::movePositionLeft(const NodePosition &position, MovementModifier) const {
    // From upstream there is nothing further left inside this block, so the answer is nullopt. A
    // position of another type gives nullopt as well, where the geometry methods would throw.
    if (!position.isEdge() || position.asEdge().isUpstream()) return std::nullopt;
    return NodePosition(UpstreamDownstreamNodePosition::upstream());
}

std::optional<NodePosition> BoxComponent::movePositionRight(const NodePosition &position, MovementModifier) const {
    if (!position.isEdge() || !position.asEdge().isUpstream()) return std::nullopt;
    return NodePosition(UpstreamDownstreamNodePosition::downstream());
}

// --- image ---

namespace {
// The static local is built on first use, so the slot is ready even if another static initializer
// asks for it.
std::shared_ptr<ImageLoader> &loaderSlot() {
    static std::shared_ptr<ImageLoader> loader = std::make_shared<ImageLoader>();
    return loader;
}
} // namespace

// Runs synchronously and calls done exactly once before returning. A file URL is read from its
// local path and a URL without a scheme is taken as a path; with another scheme, such as https,
// nothing is read and done receives a null image.
void ImageLoader::load(const QUrl &url, std::function<void(const QImage &)> done) {
    QImage image;
    if (url.isLocalFile())
        image.load(url.toLocalFile());
    else if (url.scheme().isEmpty())
        image.load(url.toString());
    done(image);
}

// The reference should not be kept across setInstance(), which drops the slot's hold on the old
// loader and may destroy it.
ImageLoader &ImageLoader::instance() { return *loaderSlot(); }

void ImageLoader::setInstance(std::shared_ptr<ImageLoader> loader) {
    // A null loader puts a default one back, so the slot is never empty and instance() can
    // dereference it.
    loaderSlot() = loader ? std::move(loader) : std::make_shared<ImageLoader>();
}

ImageComponent::ImageComponent(QString key, const ImageComponentViewModel &vm)
    : BoxComponent(std::move(key), vm.opacity, edgeSelectionOf(vm), vm.selectionColor),
      m_alive(std::make_shared<ImageComponent *>(this)) {
    // The callback holds a weak pointer because a loader may call it after this component is gone;
    // lock() then yields null and the image is ignored. A lock that succeeds keeps only the small
    // pointer holder alive, not the component, so the callback must not run while another thread
    // destroys it. The default loader calls back before this constructor returns.
    std::weak_ptr<ImageComponent *> alive = m_alive;
    ImageLoader::instance().load(QUrl(vm.imageUrl), [alive](const QImage &image) {
        auto self = alive.lock();
        if (!self || image.isNull()) return;
        (*self)->m_image = image;
        (*self)->invalidateLayout();
    });
}

// Expires the callback's weak pointer before the other members are destroyed.
ImageComponent::~ImageComponent() { m_alive.reset(); }

QSizeF ImageComponent::layout(double maxWidth) {
    if (m_image.isNull()) {
        // Until an image arrives, or if loading fails, the block takes the full width but no
        // height.
        m_size = QSizeF(maxWidth, 0);
    } else {
        // Images shrink to fit but are not enlarged. For a maximum width of 300, a 600x400 image
        // gives w = 300 and a height of 300 * 400 / 600 = 200, while a 100x50 image keeps w = 100
        // and height 50. The box is 300 wide in both cases.
        const double w = std::min(maxWidth, double(m_image.width()));
        m_size = QSizeF(maxWidth, w * m_image.height() / std::max(1, m_image.width()));
    }
    return m_size;
}

void ImageComponent::paintContent(QPainter &painter, const QRectF &box) const {
    if (m_image.isNull()) return;
    // Fitted inside the box, keeping the aspect ratio, centred.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    // A 100x50 image in a 300x50 box stays 100x50 and starts 100 from the left edge.
    painter.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_image);
}

// --- rule ---

HorizontalRuleComponent::HorizontalRuleComponent(QString key, const HorizontalRuleComponentViewModel &vm)
    : BoxComponent(std::move(key), vm.opacity, edgeSelectionOf(vm), vm.selectionColor) {}

QSizeF HorizontalRuleComponent::layout(double maxWidth) {
    // The divider's default height: 16 logical pixels with the line centred.
    m_size = QSizeF(maxWidth, 16);
    return m_size;
}

void HorizontalRuleComponent::paintContent(QPainter &painter, const QRectF &box) const {
    // Half the thickness lies on each side of the middle: in the 16-high box a thickness of 2
    // covers y = 7 to 9.
    painter.fillRect(QRectF(box.left(), box.center().y() - thickness / 2, box.width(), thickness), color);
}

// --- unknown ---

QSizeF UnknownComponent::layout(double maxWidth) {
    m_size = QSizeF(maxWidth, 100);
    return m_size;
}

void UnknownComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    const QRectF box(topLeft, m_size);
    painter.save();
    painter.setPen(QPen(QColor(0xFF455A64), 2));
    // The pen is 2 wide and half of it falls outside the path, so the inset of 1 keeps the frame
    // within the box.
    painter.drawRect(box.adjusted(1, 1, -1, -1));
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomLeft());
    painter.restore();
}

// --- builders ---

MutableComponentViewModelPtr ImageComponentBuilder::createViewModel(const MutableDocument &,
                                                                    const std::shared_ptr<const DocumentNode> &node) const {
    // The null test must come before the dereference. typeid compares the exact dynamic type, so a
    // class derived from ImageNode is declined too, and the static_cast below is valid.
    if (!node || typeid(*node) != typeid(ImageNode)) return nullptr;
    const auto &image = static_cast<const ImageNode &>(*node);
    return std::make_shared<ImageComponentViewModel>(image.id(), image.imageUrl(), createdAtOf(image));
}

std::unique_ptr<Component> ImageComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                  const ComponentViewModelPtr &vm) const {
    // The same exact match on the view model, so this builder makes components only from
    // ImageComponentViewModel itself.
    if (!vm || typeid(*vm) != typeid(ImageComponentViewModel)) return nullptr;
    return std::make_unique<ImageComponent>(context.componentKey, static_cast<const ImageComponentViewModel &>(*vm));
}

MutableComponentViewModelPtr HorizontalRuleComponentBuilder::createViewModel(
    const MutableDocument &, const std::shared_ptr<const DocumentNode> &node) const {
    if (!node || typeid(*node) != typeid(HorizontalRuleNode)) return nullptr;
    return std::make_shared<HorizontalRuleComponentViewModel>(node->id(), createdAtOf(*node));
}

std::unique_ptr<Component> HorizontalRuleComponentBuilder::createComponent(
    const SingleColumnDocumentComponentContext &context, const ComponentViewModelPtr &vm) const {
    if (!vm || typeid(*vm) != typeid(HorizontalRuleComponentViewModel)) return nullptr;
    return std::make_unique<HorizontalRuleComponent>(context.componentKey,
                                                     static_cast<const HorizontalRuleComponentViewModel &>(*vm));
}

MutableComponentViewModelPtr UnknownComponentBuilder::createViewModel(const MutableDocument &,
                                                                      const std::shared_ptr<const DocumentNode> &node) const {
    // Accepts a node of any type and dereferences it without a test, so it must not be null. In a
    // list of builders tried in order, this one has to come last or it would hide those after it.
    return std::make_shared<UnknownViewModel>(node->id(), createdAtOf(*node));
}

std::unique_ptr<Component> UnknownComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                    const ComponentViewModelPtr &) const {
    return std::make_unique<UnknownComponent>(context.componentKey);
}

// The node must not be null, because its id is read here. The base class is initialized before the
// members, so n->id() runs before n is moved into node. The creation time is fixed at the epoch,
// so it does not differ between instances.
CollapsibleBlockComponentViewModel::CollapsibleBlockComponentViewModel(
    std::shared_ptr<const CollapsibleBlockNode> n, QString family, double size, QColor text, QColor background)
    : SingleColumnLayoutComponentViewModel(n->id(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)), node(std::move(n)),
      fontFamily(std::move(family)), fontSize(size), textColor(text), backgroundColor(background) {
    maxWidth = std::numeric_limits<double>::max();
}

MutableComponentViewModelPtr CollapsibleBlockComponentViewModel::copy() const {
    auto c = std::make_shared<CollapsibleBlockComponentViewModel>(node, fontFamily, fontSize, textColor, backgroundColor);
    c->maxWidth = std::numeric_limits<double>::infinity();
    c->padding = padding;
    c->opacity = opacity;
    return c;
}

bool CollapsibleBlockComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (!SingleColumnLayoutComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const CollapsibleBlockComponentViewModel &>(o);
    return nodeEquals(node, other.node) && fontFamily == other.fontFamily && fontSize == other.fontSize &&
           textColor == other.textColor && backgroundColor == other.backgroundColor;
}

// Mixes the fields that equals() compares on top of the base hash, so a field added to one belongs
// in the other. The shift keeps equal text and background colours from cancelling out under XOR,
// and makes swapping two different colours matter.
size_t CollapsibleBlockComponentViewModel::hash() const {
    return SingleColumnLayoutComponentViewModel::hash() ^ (node ? node->hash() : 0) ^ qHash(fontFamily) ^
           std::hash<double>()(fontSize) ^ qHash(textColor.rgba()) ^ (qHash(backgroundColor.rgba()) << 1);
}

UrlLauncher &UrlLauncher::instance() {
    static UrlLauncher launcher;
    return launcher;
}

bool UrlLauncher::launch(const QUrl &url) { return QDesktopServices::openUrl(url); }

// Makes new builder objects on each call, so callers do not share them. UnknownComponentBuilder is
// not in the list; a caller that wants a fallback has to add it.
ComponentBuilders defaultComponentBuilders() {
    return {std::make_shared<BlockquoteComponentBuilder>(), std::make_shared<ParagraphComponentBuilder>(),
            std::make_shared<ListItemComponentBuilder>(),  std::make_shared<BitmapImageComponentBuilder>(),
            std::make_shared<ImageComponentBuilder>(),      std::make_shared<HorizontalRuleComponentBuilder>()};
}

} // namespace folivane
