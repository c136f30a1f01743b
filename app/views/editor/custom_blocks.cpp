/*
 * Holds the shared parts that custom block kinds build on: ordering builders, remembering which
 * nodes a builder owns, painting and fading a block's selection, publishing the gap above a block,
 * and answering caret geometry for blocks the caret can't enter. Caches are handed out as shared
 * pointers and emptied in place, so holders keep seeing the same cache. The geometry answers
 * depend on layout: `finishLayout` must run before positions map to real rectangles. Fade times
 * come from the caller, which has to use one clock for `update` and `opacityAt`.
 */
#include "views/editor/custom_blocks.h"

#include "folivane/model/mutable_document.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zd {

using folivane::NodePosition;
using folivane::TextNodePosition;

void CustomBlockRegistry::add(BuilderSlot slot, folivane::ComponentBuilderPtr builder) {
    // A null builder is dropped here, so the assembled list holds no null entries.
    if (builder)
        m_slots[slot].push_back(std::move(builder));
}

folivane::ComponentBuilders CustomBlockRegistry::ordered() const {
    folivane::ComponentBuilders out;
    // `std::map` iterates by key, so the declaration order of `BuilderSlot` is the order of the
    // result.
    for (const auto &[slot, builders] : m_slots)
        out.insert(out.end(), builders.begin(), builders.end());
    return out;
}

void CustomBlockNodeCache::remember(const QString &nodeId, const QVariantMap &metadata) {
    m_ids.insert(nodeId);
    m_metadata.insert(nodeId, metadata);
}

void CustomBlockNodeCache::forget(const QString &nodeId) {
    m_ids.remove(nodeId);
    m_metadata.remove(nodeId);
}

void CustomBlockNodeCache::dropNotIn(const folivane::MutableDocument *document) {
    // Without a document no node can still exist, so every entry goes.
    if (!document) {
        clear();
        return;
    }
    for (auto it = m_ids.begin(); it != m_ids.end();) {
        if (document->getNodeById(*it)) {
            ++it;
        } else {
            // The metadata goes first because `erase` invalidates the iterator that supplies the
            // id.
            m_metadata.remove(*it);
            it = m_ids.erase(it);
        }
    }
}

void CustomBlockNodeCache::clear() {
    m_ids.clear();
    m_metadata.clear();
}

std::shared_ptr<CustomBlockNodeCache> CustomBlockCaches::cache(const QString &builderName) {
    auto &slot = m_caches[builderName];
    if (!slot)
        slot = std::make_shared<CustomBlockNodeCache>();
    return slot;
}

void CustomBlockCaches::dropNotIn(const folivane::MutableDocument *document) {
    for (const auto &c : std::as_const(m_caches))
        c->dropNotIn(document);
}

void CustomBlockCaches::clear() {
    // Empties each cache but keeps the map entries; replacing them would leave builders holding
    // caches that later sweeps no longer reach.
    for (const auto &c : std::as_const(m_caches))
        c->clear();
}

void paintBlockSelection(QPainter &painter, const QRectF &box, BlockSelectionState state, const QColor &color,
                           double radius) {
    if (state == BlockSelectionState::none || box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, blockSelectionFill(color));
    if (state == BlockSelectionState::solo) {
        QPen pen(blockSelectionEdge(color));
        pen.setWidthF(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1-wide stroke inside the box, since a pen is centred on
        // its path.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    painter.restore();
}

bool BlockSelectionFade::update(BlockSelectionState state, qint64 nowMs) {
    const bool shown = state != BlockSelectionState::none;
    // A change between two shown states swaps the look at once; only showing and hiding fade.
    if (shown)
        m_look = state;
    if (!m_started) {
        // The first sight shows the state as it is, without a fade.
        m_started = true;
        m_shown = shown;
        m_from = shown ? 1 : 0;
        // Backdating by a whole fade puts progress at 1 already.
        m_start = nowMs - kFadeMs;
        return false;
    }
    if (shown != m_shown) {
        // Read the opacity before the target and start change, so a reversal continues without a
        // jump. Hiding 45 ms into a fade-in starts from 0.5 and reaches 0 after another full 90
        // ms.
        m_from = opacityAt(nowMs);
        m_shown = shown;
        m_start = nowMs;
    }
    const double target = m_shown ? 1 : 0;
    return opacityAt(nowMs) != target;
}

double BlockSelectionFade::opacityAt(qint64 nowMs) const {
    const double target = m_shown ? 1 : 0;
    const double progress = std::clamp(double(nowMs - m_start) / double(kFadeMs), 0.0, 1.0);
    return m_from + (target - m_from) * progress;
}

namespace {
const char *const kBlockGapProperty = "zdBlockGapTop";
}

void BlockGapScope::install(QWidget *host, double top) {
    if (host)
        host->setProperty(kBlockGapProperty, top);
}

std::optional<double> BlockGapScope::topOf(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kBlockGapProperty);
        // A gap of 0 is still a valid value and ends the search; the widget itself is checked
        // before its parents.
        if (v.isValid())
            return v.toDouble();
    }
    return std::nullopt;
}

bool BlockGapScope::updateShouldNotify(double oldTop, double newTop) {
    return std::isnan(oldTop) || std::isnan(newTop) || oldTop != newTop;
}

int AtomicBlockComponent::lengthOf(const QString &text, bool emptyCountsAsOne) {
    if (text.isEmpty())
        return emptyCountsAsOne ? 1 : 0;
    return int(text.size());
}

QSizeF AtomicBlockComponent::finishLayout(QSizeF size) {
    m_size = size;
    m_hasBox = true;
    return size;
}

int AtomicBlockComponent::clampedOffset(const NodePosition &position) const {
    if (!position.isText())
        return 0;
    // The constructor keeps `m_length` at 0 or more, which `std::clamp` needs for its bounds. An
    // offset past the end counts as the end.
    return std::clamp(position.asText().offset(), 0, m_length);
}

std::optional<NodePosition> AtomicBlockComponent::getPositionAtOffset(QPointF offset) const {
    if (!m_hasBox)
        return NodePosition(TextNodePosition(0));
    const double x = offset.x();
    // Only x decides: in a box 200 wide, 99 lands before the block and 100 after it. NaN counts as
    // after.
    const bool after = std::isnan(x) || x >= m_size.width() / 2;
    return NodePosition(TextNodePosition(after ? m_length : 0));
}

QPointF AtomicBlockComponent::getOffsetForPosition(const NodePosition &position) const {
    if (!m_hasBox)
        return QPointF(0, 0);
    // Any offset but 0 sits at the right edge: with length 5, offset 3 does too.
    return QPointF(clampedOffset(position) == 0 ? 0 : m_size.width(), m_size.height() / 2);
}

QRectF AtomicBlockComponent::getRectForPosition(const NodePosition &position) const {
    if (!m_hasBox)
        return QRectF();
    const double x = getOffsetForPosition(position).x();
    return QRectF(x, 0, 1, m_size.height());
}

QRectF AtomicBlockComponent::getEdgeForPosition(const NodePosition &position) const {
    return getRectForPosition(position);
}

QRectF AtomicBlockComponent::getRectForSelection(const NodePosition &, const NodePosition &) const {
    if (!m_hasBox)
        return QRectF();
    // Both ends are ignored, so even a collapsed selection covers the whole box.
    return QRectF(QPointF(0, 0), m_size);
}

NodePosition AtomicBlockComponent::getBeginningPosition() const { return TextNodePosition(0); }
NodePosition AtomicBlockComponent::getBeginningPositionNearX(qreal) const { return TextNodePosition(0); }
NodePosition AtomicBlockComponent::getEndPosition() const { return TextNodePosition(m_length); }
NodePosition AtomicBlockComponent::getEndPositionNearX(qreal) const { return TextNodePosition(m_length); }

std::optional<NodePosition> AtomicBlockComponent::movePositionLeft(const NodePosition &position,
                                                                     folivane::MovementModifier) const {
    // None means the caret is already at this edge; an inner offset snaps to 0, whatever the
    // modifier.
    if (clampedOffset(position) == 0)
        return std::nullopt;
    return NodePosition(TextNodePosition(0));
}

std::optional<NodePosition> AtomicBlockComponent::movePositionRight(const NodePosition &position,
                                                                      folivane::MovementModifier) const {
    // With length 0 both edges coincide, so neither direction has a move.
    if (clampedOffset(position) >= m_length)
        return std::nullopt;
    return NodePosition(TextNodePosition(m_length));
}

} // namespace zd
