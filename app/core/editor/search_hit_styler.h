#pragma once
// The layout style phase that marks find hits: every hit range of a node becomes the
// "qx_search_hit" attribution on its component's text. Only nodes whose hits change are
// restyled.
#include "core/editor/editor_formatting.h"

#include "folivane/layout/layout_view_model.h"

#include <QHash>
#include <QList>

namespace zd {

class SearchHitStyler final : public folivane::SingleColumnLayoutStylePhase {
public:
    void setHits(const QHash<QString, QList<HitRange>> &hits);
    void clear() { setHits({}); }
    bool hasHits() const { return !m_hits.isEmpty(); }
    const QHash<QString, QList<HitRange>> &hits() const { return m_hits; }

    folivane::LayoutViewModelPtr style(const folivane::MutableDocument &document,
                                       const folivane::LayoutViewModelPtr &viewModel) override;
    folivane::LayoutViewModelPtr styleIncremental(const folivane::MutableDocument &document,
                                                  const folivane::LayoutViewModelPtr &viewModel,
                                                  const folivane::NodeIdSet &dirtyNodeIds,
                                                  const folivane::LayoutViewModelPtr &previous) override;
    folivane::ComponentViewModelPtr apply(folivane::MutableComponentViewModelPtr component) const;

private:
    QHash<QString, QList<HitRange>> m_hits;
};

} // namespace zd
