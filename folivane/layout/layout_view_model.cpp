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
    maxWidth = styles.get<double>(Styles::maxWidth).value_or(std::numeric_limits<double>::infinity());
    const auto pad = styles.get<CascadingPadding>(Styles::padding);
    padding = pad ? pad->toEdgeInsets() : EdgeInsets{};
    opacity = styles.get<double>(Styles::opacity).value_or(1.0);
}

bool SingleColumnLayoutComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &other) const {
    return typeid(*this) == typeid(other) && nodeId == other.nodeId && createdAt == other.createdAt &&
           maxWidth == other.maxWidth && padding == other.padding && opacity == other.opacity;
}

size_t SingleColumnLayoutComponentViewModel::hash() const {
    const size_t created = createdAt ? qHash(createdAt->toMSecsSinceEpoch()) : 0;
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
                                                         EdgeInsets padding)
    : m_components(std::move(components)), m_padding(padding) {
    m_index.reserve(qsizetype(m_components.size()));
    for (const auto &c : m_components) m_index.insert(c->nodeId, c);
}

LayoutViewModelPtr SingleColumnLayoutStylePhase::styleIncremental(const MutableDocument &, const LayoutViewModelPtr &,
                                                                  const NodeIdSet &, const LayoutViewModelPtr &) {
    return nullptr;
}

LayoutViewModelPtr styleIncrementalByNode(
    const LayoutViewModelPtr &input, const NodeIdSet &dirty, const LayoutViewModelPtr &previous,
    const std::function<ComponentViewModelPtr(MutableComponentViewModelPtr)> &styleNode,
    std::optional<EdgeInsets> padding) {
    std::vector<ComponentViewModelPtr> out;
    out.reserve(input->componentViewModels().size());
    for (const auto &c : input->componentViewModels()) {
        ComponentViewModelPtr prev = previous ? previous->getComponentViewModelByNodeId(c->nodeId) : nullptr;
        if (dirty.count(c->nodeId) || !prev)
            out.push_back(styleNode(c->copy()));
        else
            out.push_back(prev);
    }
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), padding ? *padding : input->padding());
}

} // namespace folivane
