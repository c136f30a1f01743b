/*
 * Keeps a document's block view models in node order and rebuilds that list when some nodes need
 * new styles. styleIncrementalByNode takes the input list, styles copies of the changed nodes and
 * carries the rest over from the previous output. Its quick path depends on two lists sharing one
 * position index object, so each output is handed the input's index and a later pass can recognise
 * an unchanged order by comparing pointers.
 */
#include "folivane/layout/layout_view_model.h"

#include <cmath>
#include <typeinfo>

namespace folivane {

TextStyle noStyleBuilder(const AttributionSet &) {
    TextStyle s;
    s.fontSize = 16;
    s.height = 1.0;
    return s;
}

void SingleColumnLayoutComponentViewModel::applyStyles(const StyleMap &styles) {
    // A key missing from the styles puts its field back to the default (infinite width, zero
    // padding, opacity 1.0) instead of keeping the value the copy came with.
    maxWidth = styles.get<double>(Styles::maxWidth).value_or(std::numeric_limits<double>::infinity());
    const auto pad = styles.get<CascadingPadding>(Styles::padding);
    padding = pad ? pad->toEdgeInsets() : EdgeInsets{};
    opacity = styles.get<double>(Styles::opacity).value_or(1.0);
}

bool SingleColumnLayoutComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &other) const {
    // The type test matters to subclass overrides, which cast `other` to their own type once the
    // base comparison has returned true.
    return typeid(*this) == typeid(other) && nodeId == other.nodeId && createdAt == other.createdAt &&
           maxWidth == other.maxWidth && padding == other.padding && opacity == other.opacity;
}

size_t SingleColumnLayoutComponentViewModel::hash() const {
    const size_t created = createdAt ? qHash(createdAt->toMSecsSinceEpoch()) : 0;
    // The weights make it matter which side has the padding: 8 on the left gives 8, 8 on top gives
    // 24. Left 3 and top 1 still collide, so equal hashes do not prove equal models.
    return qHash(nodeId) ^ created ^ std::hash<double>()(maxWidth) ^
           std::hash<double>()(padding.left + 3 * padding.top + 7 * padding.right + 13 * padding.bottom) ^
           std::hash<double>()(opacity);
}

void SingleColumnLayoutComponentViewModel::copyBaseInto(SingleColumnLayoutComponentViewModel &t) const {
    t.nodeId = nodeId;
    t.createdAt = createdAt;
    t.maxWidth = maxWidth;
    t.padding = padding;
    t.opacity = opacity;
}

bool viewModelEquals(const ComponentViewModelPtr &a, const ComponentViewModelPtr &b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->equals(*b);
}

SingleColumnLayoutViewModel::SingleColumnLayoutViewModel(std::vector<ComponentViewModelPtr> components,
                                                         EdgeInsets padding,
                                                         std::shared_ptr<const PositionIndex> sameOrderAs)
    : m_components(std::move(components)), m_padding(padding), m_positions(std::move(sameOrderAs)) {}

const std::shared_ptr<const SingleColumnLayoutViewModel::PositionIndex> &SingleColumnLayoutViewModel::positionIndex() const {
    if (!m_positions) {
        auto index = std::make_shared<PositionIndex>();
        index->reserve(qsizetype(m_components.size()));
        for (int i = 0; i < int(m_components.size()); ++i) index->insert(m_components[size_t(i)]->nodeId, i);
        m_positions = std::move(index);
    }
    return m_positions;
}

ComponentViewModelPtr SingleColumnLayoutViewModel::getComponentViewModelByNodeId(const QString &nodeId) const {
    if (!m_indexed) {
        m_index.reserve(qsizetype(m_components.size()));
        for (const auto &c : m_components) m_index.insert(c->nodeId, c);
        m_indexed = true;
    }
    return m_index.value(nodeId);
}

LayoutViewModelPtr SingleColumnLayoutStylePhase::styleIncremental(const MutableDocument &, const LayoutViewModelPtr &,
                                                                  const NodeIdSet &, const LayoutViewModelPtr &) {
    return nullptr;
}

std::vector<ComponentViewModelPtr> SingleColumnLayoutViewModel::takeOrCopyComponents(const LayoutViewModelPtr &viewModel) {
    if (viewModel.use_count() != 1) return viewModel->m_components;
    // The caller's pointer is the sole owner here, so no other holder sees the list vanish. The
    // look-up index is cleared too, as it would still answer for components that have left.
    // m_positions stays, so `viewModel` must not be read as a full list afterwards.
    auto &owned = const_cast<SingleColumnLayoutViewModel &>(*viewModel);
    owned.m_index.clear();
    owned.m_indexed = false;
    return std::move(owned.m_components);
}

LayoutViewModelPtr styleIncrementalByNode(
    const LayoutViewModelPtr &input, const NodeIdSet &dirty, const LayoutViewModelPtr &previous,
    const std::function<ComponentViewModelPtr(MutableComponentViewModelPtr)> &styleNode,
    std::optional<EdgeInsets> padding) {
    const auto &components = input->componentViewModels();
    const EdgeInsets outPadding = padding ? *padding : input->padding();
    // Same node order as last time: start from the previous output and restyle the dirty
    // positions only.
    if (previous && previous->hasSameOrderAs(*input) && previous->componentViewModels().size() == components.size()) {
        const auto &positions = *input->positionIndex();
        std::vector<ComponentViewModelPtr> out = SingleColumnLayoutViewModel::takeOrCopyComponents(previous);
        for (const QString &id : dirty) {
            const auto it = positions.constFind(id);
            // A dirty id that is not in the input has no position and is passed over.
            if (it == positions.cend()) continue;
            out[size_t(*it)] = styleNode(components[size_t(*it)]->copy());
        }
        return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), outPadding, input->positionIndex());
    }
    std::vector<ComponentViewModelPtr> out;
    out.reserve(components.size());
    for (size_t i = 0; i < components.size(); ++i) {
        const auto &c = components[i];
        // Position i is tried first, which hits until an insertion or removal shifts the nodes.
        // With input a, b, c and previous a, c: a is found at 0, b is missing and gets styled, and
        // 2 is past the end for c, so the index finds it.
        ComponentViewModelPtr prev = previous ? previous->getComponentViewModelByNodeId(c->nodeId, i) : nullptr;
        if (dirty.count(c->nodeId) || !prev)
            out.push_back(styleNode(c->copy()));
        else
            out.push_back(prev);
    }
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), outPadding, input->positionIndex());
}

} // namespace folivane
