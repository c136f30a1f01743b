// Find hits painted into the layout's text view models.
#include "core/editor/search_hit_styler.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/layout/text_component.h"

namespace zd {

using namespace folivane;

// Marks the nodes of the old hits as well as those of the new ones. A node that just lost its hits
// would otherwise keep its painted ranges, since nothing else here asks for it to be styled again.
void SearchHitStyler::setHits(const QHash<QString, QList<HitRange>> &hits) {
    if (m_hits.isEmpty() && hits.isEmpty())
        return;
    NodeIdSet dirty;
    for (auto it = m_hits.cbegin(); it != m_hits.cend(); ++it)
        dirty.insert(it.key());
    for (auto it = hits.cbegin(); it != hits.cend(); ++it)
        dirty.insert(it.key());
    m_hits = hits;
    markDirty(dirty);
}

// Writes the marked text into the component it is given, so callers pass a copy they own. A
// component without hits, or one that isn't text, comes back unchanged.
ComponentViewModelPtr SearchHitStyler::apply(MutableComponentViewModelPtr component) const {
    const auto it = m_hits.constFind(component->nodeId);
    if (it == m_hits.cend())
        return component;
    auto text = std::dynamic_pointer_cast<TextComponentViewModel>(component);
    if (!text)
        return component;
    text->text = EditorFindReplace::applySearchHits(text->text, *it);
    return text;
}

// Full pass: components with hits are copied before they are painted, the others are shared with
// the incoming view model. With no hits at all the incoming model itself is returned.
LayoutViewModelPtr SearchHitStyler::style(const MutableDocument &, const LayoutViewModelPtr &viewModel) {
    if (m_hits.isEmpty())
        return viewModel;
    std::vector<ComponentViewModelPtr> out;
    out.reserve(viewModel->componentViewModels().size());
    for (const auto &c : viewModel->componentViewModels())
        out.push_back(m_hits.contains(c->nodeId) ? apply(c->copy()) : c);
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), viewModel->padding(), viewModel->positionIndex());
}

LayoutViewModelPtr SearchHitStyler::styleIncremental(const MutableDocument &, const LayoutViewModelPtr &viewModel,
                                                     const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous) {
    return styleIncrementalByNode(viewModel, dirtyNodeIds, previous,
                                  [this](MutableComponentViewModelPtr c) { return apply(std::move(c)); });
}

} // namespace zd
