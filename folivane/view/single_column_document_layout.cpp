/*
 * Stacks the components of a document's nodes in one column and answers hit tests, geometry
 * queries and painting from the resulting boxes. Presenter changes either resync the entries or
 * replace single components and mark a dirty range; layout(width) then walks from the first dirty
 * entry and stops early once the rest has not moved. In a long document, blocks far from the
 * visible band hold estimated heights until realizeVisibleBand or a query gives them real ones,
 * and m_pendingCorrection gathers the scroll shift this causes. With row groups, layoutWithGroups
 * places columns and overlapping cards instead, without estimates.
 */
#include "folivane/view/single_column_document_layout.h"

#include <cassert>

#include "folivane/layout/text_component.h"
#include "folivane/model/editor_log.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

namespace folivane {

QStringList LayoutRowGroup::memberNodeIds() const {
    QStringList ids;
    for (const QStringList &column : columns) ids += column;
    return ids;
}

// Weights count when there are as many as columns; otherwise the columns share the width equally,
// with weight 1.
std::vector<int> LayoutRowGroup::weights() const {
    if (columnWeights.size() == columns.size()) return columnWeights;
    return std::vector<int>(columns.size(), 1);
}

SingleColumnDocumentLayout::SingleColumnDocumentLayout(SingleColumnLayoutPresenter *presenter,
                                                       ComponentBuilders componentBuilders)
    : m_builders(std::move(componentBuilders)) {
    // Needs m_builders in place, because it builds the components of the current view model at
    // once.
    setPresenter(presenter);
}

SingleColumnDocumentLayout::~SingleColumnDocumentLayout() {
    // A row that goes away under the pointer is told it was left.
    if (auto left = std::exchange(m_hoveredCallback, nullptr)) {
        // An exception that leaves a destructor ends the program, so a failing callback is logged
        // and the teardown goes on.
        try {
            left(false);
        } catch (const std::exception &error) {
            qCWarning(lcEditor).noquote() << "[layout] telling a row it was left failed:" << error.what();
        }
    }
    // Takes the change listener off the presenter; its lambdas hold this and must not outlive the
    // layout.
    setPresenter(nullptr);
}

// Updates which row group and which free card lie under the pointer; nullopt means that the
// pointer has left. Returns true when the group or the card changed, so the caller can tell
// whether the hover look is out of date.
bool SingleColumnDocumentLayout::hoverAt(std::optional<QPointF> offset) {
    QString id;
    std::function<void(bool)> entered;
    QString card;
    if (offset)
        for (size_t g = 0; g < m_groups.size() && g < m_groupRects.size(); ++g)
            if (m_groupRects[g].contains(*offset)) {
                id = m_groups[g].id;
                entered = m_groups[g].onHover;
                if (m_groups[g].freeRegion && g < m_freeGeometry.size()) card = freeCardAt(g, *offset);
                break;
            }
    // Card ids are compared together with their group, so moving between cards with the same id in
    // two groups counts as a change.
    const bool cardChanged = card != m_hoveredFreeCard || (!card.isEmpty() && id != m_hoveredFreeGroup);
    if (cardChanged) {
        // Must run before m_hoveredFreeGroup is overwritten: it clears the mark in the group being
        // left as well as in the one entered.
        for (size_t g = 0; g < m_groups.size() && g < m_freeGeometry.size(); ++g)
            if (m_groups[g].id == m_hoveredFreeGroup || m_groups[g].id == id) m_freeGeometry[g].hoveredCardId.clear();
        m_hoveredFreeCard = card;
        m_hoveredFreeGroup = card.isEmpty() ? QString() : id;
        for (size_t g = 0; g < m_groups.size() && g < m_freeGeometry.size(); ++g)
            if (!card.isEmpty() && m_groups[g].id == id) m_freeGeometry[g].hoveredCardId = card;
    }
    if (id == m_hoveredGroup) return cardChanged;
    auto left = std::exchange(m_hoveredCallback, entered);
    m_hoveredGroup = id;
    // The new state is stored before the callbacks run, so one that calls hoverAt again sees the
    // new group. The old row hears that it was left before the new one hears that it was entered.
    if (left) left(false);
    if (entered) entered(true);
    return true;
}

// Picks the topmost card at the point by the rank freePaintOrder sorts with: the active card, then
// the higher z, then the later place in the list. Of two cards at z 0 with indexes 1 and 4, card 4
// wins unless card 1 is active. Returns an empty id when no card box holds the point.
QString SingleColumnDocumentLayout::freeCardAt(size_t group, QPointF offset) const {
    const FreeRegionSpec &spec = *m_groups[group].freeRegion;
    const QString active = spec.activeCardId ? spec.activeCardId() : QString();
    const FreeRegionGeometry &geometry = m_freeGeometry[group];
    QString best;
    std::tuple<bool, int, int> bestRank{false, 0, -1};
    for (int c = 0; c < int(spec.cards.size()); ++c) {
        const FreeRegionCard &card = spec.cards[size_t(c)];
        auto r = geometry.cardRects.constFind(card.id);
        if (r == geometry.cardRects.cend() || !r->contains(offset)) continue;
        const std::tuple<bool, int, int> rank{!active.isEmpty() && card.id == active, card.z, c};
        if (best.isEmpty() || rank > bestRank) {
            best = card.id;
            bestRank = rank;
        }
    }
    return best;
}

// Marks a node whose block must have its real height even far from the view. keptReal reads the
// set during layout, and realizeKept catches up on blocks that already hold an estimate, which is
// why a pass is asked for just in that case.
void SingleColumnDocumentLayout::pinNode(const QString &nodeId) {
    if (m_pinnedIds.contains(nodeId)) return;
    m_pinnedIds.insert(nodeId);
    const int i = m_index.value(nodeId, -1);
    if (m_lazyActive && i >= 0 && m_entries[size_t(i)].estimated && m_onBuildScheduled) m_onBuildScheduled();
}

// The block keeps its real height for now; it may take an estimate again when a later pass has to
// lay it out far from the view.
void SingleColumnDocumentLayout::unpinNode(const QString &nodeId) { m_pinnedIds.remove(nodeId); }

void SingleColumnDocumentLayout::setSelectionNodes(const QString &base, const QString &extent) {
    if (base == m_selectionBase && extent == m_selectionExtent) return;
    const QStringList before = selectionPins();
    m_selectionBase = base;
    m_selectionExtent = extent;
    // The pins are sorted and without repeats, so swapping base and extent gives the same list and
    // asks for no new pass.
    if (!m_lazyActive || selectionPins() == before) return;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Ids of the nodes at the selection's ends and of their direct neighbours, in document order. Ends
// at indexes 4 and 5 give the ranges 3..5 and 4..6, which merge into 3, 4, 5, 6; an end at index 0
// has no neighbour above.
QStringList SingleColumnDocumentLayout::selectionPins() const {
    std::vector<int> indexes;
    for (const QString *id : {&m_selectionBase, &m_selectionExtent}) {
        const int i = id->isEmpty() ? -1 : m_index.value(*id, -1);
        if (i < 0) continue;
        for (int j = std::max(0, i - 1); j <= std::min(int(m_entries.size()) - 1, i + 1); ++j) indexes.push_back(j);
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    QStringList ids;
    for (int i : indexes) ids.push_back(m_entries[size_t(i)].nodeId);
    return ids;
}

bool SingleColumnDocumentLayout::isEstimated(const QString &nodeId) const {
    const int i = m_index.value(nodeId, -1);
    return i >= 0 && m_entries[size_t(i)].estimated;
}

// The height includes the padding and may be an estimate, since this lookup lays nothing out. For
// a member of a row group it is the height of the whole row.
std::optional<double> SingleColumnDocumentLayout::blockHeightOf(const QString &nodeId) const {
    const int i = m_index.value(nodeId, -1);
    if (i < 0) return std::nullopt;
    return m_entries[size_t(i)].blockHeight;
}

bool SingleColumnDocumentLayout::keptReal(int index) const { return keptReal(index, selectionIndexes()); }

// Layout resolves the indexes once per pass and hands them to keptReal, which saves two hash
// lookups per block. -1 stands for an end that is empty or not in the document.
std::pair<int, int> SingleColumnDocumentLayout::selectionIndexes() const {
    auto at = [this](const QString &id) { return id.isEmpty() ? -1 : m_index.value(id, -1); };
    return {at(m_selectionBase), at(m_selectionExtent)};
}

// Tells whether a block must not take an estimate: the first and the last, a pinned one, or one
// within a single place of a selection end. With the caret at index 10 those are 9, 10 and 11.
// realizeKept gathers the same set, so the two must change together.
bool SingleColumnDocumentLayout::keptReal(int index, std::pair<int, int> selection) const {
    if (index == 0 || index == int(m_entries.size()) - 1) return true;
    if (!m_pinnedIds.isEmpty() && m_pinnedIds.contains(m_entries[size_t(index)].nodeId)) return true;
    for (const int i : {selection.first, selection.second})
        if (i >= 0 && std::abs(index - i) <= 1) return true;
    return false;
}

// Lays out the kept blocks that still hold an estimate, for instance after the caret jumped to a
// far node. componentAt moves the entries below but does not renumber them, so the gathered
// indexes stay valid throughout.
void SingleColumnDocumentLayout::realizeKept() {
    if (m_estimated == 0 || m_entries.empty() || m_width < 0) return;
    std::vector<int> kept{0, int(m_entries.size()) - 1};
    for (const QString &id : m_pinnedIds)
        if (const int i = m_index.value(id, -1); i >= 0) kept.push_back(i);
    // These ids were just read from m_entries, so the lookup needs no default of -1.
    for (const QString &id : selectionPins()) kept.push_back(m_index.value(id));
    for (int i : kept)
        if (m_entries[size_t(i)].estimated) componentAt(i);
}

// Changes the source of the view models. The old listener goes before the pointer is replaced, and
// the entries are dropped so that nothing is reused across presenters. updateViewModel comes
// before syncAll, which reads the finished view model. Null leaves the layout empty.
void SingleColumnDocumentLayout::setPresenter(SingleColumnLayoutPresenter *presenter) {
    if (presenter == m_presenter) return;
    if (m_presenter) m_presenter->removeChangeListener(m_listener);
    m_presenter = presenter;
    m_entries.clear();
    m_index.clear();
    if (!m_presenter) return;
    m_listener = m_presenter->addChangeListener(
        {[this] { m_presenter->updateViewModel(); },
         [this](const QStringList &a, const QStringList &m, const QStringList &c, const QStringList &r) {
             onViewModelChange(a, m, c, r);
         }});
    m_presenter->updateViewModel();
    syncAll();
}

// The policy reaches a component through the context it is built with, so a new policy means new
// components for the whole document and a full layout.
void SingleColumnDocumentLayout::setQuotePolicy(const QuotePolicy &policy) {
    if (policy == m_quotePolicy) return;
    m_quotePolicy = policy;
    for (auto &e : m_entries) {
        e.component = buildComponent(e.viewModel);
        e.needsLayout = true;
        e.selectionOnly = false;
    }
    m_needsLayout = true;
    noteAllDirty();
    repaintAll();
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Replaces the components of the given nodes while their view models stay. Unknown ids are
// skipped, and if none is found, first is still past the end and no pass is asked for. Ids at 3
// and 8 mark the range 3..8 dirty, but entries 4 to 7 are merely placed again, as their
// needsLayout stays as it was.
void SingleColumnDocumentLayout::rebuildComponents(const QSet<QString> &nodeIds) {
    int first = int(m_entries.size()), last = -1;
    for (const QString &id : nodeIds) {
        const int i = m_index.value(id, -1);
        if (i < 0) continue;
        Entry &e = m_entries[size_t(i)];
        e.component = buildComponent(e.viewModel);
        e.needsLayout = true;
        e.selectionOnly = false;
        first = std::min(first, i);
        last = std::max(last, i);
    }
    if (first == int(m_entries.size())) return;
    m_needsLayout = true;
    noteDirty(first, last);
    repaintAll();
    if (m_onBuildScheduled) m_onBuildScheduled();
}

void SingleColumnDocumentLayout::setCoordinateMapping(std::function<QPointF(QPointF)> documentToGlobal,
                                                      std::function<QPointF(QPointF)> globalToDocument,
                                                      std::function<QPointF(QPointF)> documentToAncestor,
                                                      std::function<QPointF(QPointF)> ancestorToDocument) {
    m_toGlobal = std::move(documentToGlobal);
    m_fromGlobal = std::move(globalToDocument);
    m_toAncestor = std::move(documentToAncestor);
    m_fromAncestor = std::move(ancestorToDocument);
}

// Asks the builders in order and takes the first component offered, so a specific builder must
// stand before a general one. Returns null if none accepts the node; such an entry gets a content
// height of 0 and is skipped when painting.
std::unique_ptr<Component> SingleColumnDocumentLayout::buildComponent(const ComponentViewModelPtr &vm,
                                                                  const Component *previous) {
    const SingleColumnDocumentComponentContext context{vm->nodeId, m_quotePolicy, previous};
    for (const auto &builder : m_builders) {
        if (auto c = builder->createComponent(context, vm)) {
            // The entry is looked up by node id at the time of the call, because an index captured
            // here would go stale once nodes are added or moved. A node that has left the document
            // is ignored.
            c->setLayoutInvalidator([this, id = vm->nodeId] {
                const int i = m_index.value(id, -1);
                if (i < 0) return;
                m_entries[size_t(i)].needsLayout = true;
                m_entries[size_t(i)].selectionOnly = false;
                noteDirty(i, i);
                m_needsLayout = true;
                if (m_onBuildScheduled) m_onBuildScheduled();
            });
            return c;
        }
    }
    return nullptr;
}

// Builds the entry list anew in the view model's order, taking over entries whose view model is
// equal to the old one. Inserting one node at the top thus builds one component and moves the
// others, which keep their sizes.
void SingleColumnDocumentLayout::syncAll() {
    const LayoutViewModelPtr vm = m_presenter->viewModel();
    std::vector<Entry> entries;
    entries.reserve(vm->componentViewModels().size());
    QHash<QString, int> index;
    index.reserve(qsizetype(vm->componentViewModels().size()));
    for (const auto &c : vm->componentViewModels()) {
        Entry e;
        e.nodeId = c->nodeId;
        auto old = m_index.constFind(c->nodeId);
        // The component is moved out below, so an old entry that was already used, or one that no
        // builder accepted, fails this test and gets a fresh component.
        if (old != m_index.cend() && m_entries[size_t(*old)].component &&
            viewModelEquals(m_entries[size_t(*old)].viewModel, c)) {
            Entry &prev = m_entries[size_t(*old)];
            e.component = std::move(prev.component);
            e.rect = prev.rect;
            e.needsLayout = prev.needsLayout;
            e.estimated = prev.estimated;
            // The old place and height come along because layout compares them with the new ones
            // to measure how far the blocks above the view grew or shrank.
            e.blockTop = prev.blockTop;
            e.blockHeight = prev.blockHeight;
            e.placed = prev.placed;
        } else {
            e.component = buildComponent(c);
            e.needsLayout = true;
        }
        e.viewModel = c;
        index.insert(c->nodeId, int(entries.size()));
        entries.push_back(std::move(e));
    }
    // The old entries of a long document (the components of every node a delete removed) are
    // freed after the current event.
    if (m_entries.size() >= DeferredRelease::kMinBatch) {
        m_released.keep(std::exchange(m_entries, std::move(entries)));
        m_released.keep(std::exchange(m_index, std::move(index)));
    } else {
        m_entries = std::move(entries);
        m_index = std::move(index);
    }
    // Counted again, since entries that were dropped may have held estimates. A count of 0 lets
    // realizeRange and realizeKept return at once.
    m_estimated = int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.estimated; }));
    // After a change of order, an entry whose top happens to match proves nothing about those
    // behind it, so the next pass must walk the whole column.
    m_laidOutOnce = false;
    m_padding = vm->padding();
    m_needsLayout = true;
    noteAllDirty();
    m_groupsDirty = true;
    m_pendingCorrection = 0;
    m_geometryRetries = 0;
    repaintAll();
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Stores the permission and leaves the switch to the next pass, which also weighs the number of
// blocks and lays out the remaining estimates when lazy layout ends.
void SingleColumnDocumentLayout::setLazyLayoutAllowed(bool allowed) {
    if (allowed == m_lazyAllowed) return;
    m_lazyAllowed = allowed;
    m_needsLayout = true;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Asks for no pass by itself. Layout works on a copy whose contentWidth it sets; without an
// estimator it asks the components for their own estimates.
void SingleColumnDocumentLayout::setEstimator(std::optional<LazyBlockEstimator> estimator) {
    m_estimator = estimator;
}

void SingleColumnDocumentLayout::setResolveRowGroups(ResolveRowGroups resolve) {
    m_resolveRowGroups = std::move(resolve);
    m_groupsDirty = true;
    m_needsLayout = true;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

void SingleColumnDocumentLayout::invalidateRowGroups() {
    if (!m_resolveRowGroups) return;
    m_groupsDirty = true;
    m_needsLayout = true;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Asks the resolver for the groups of the current nodes at the current width, cleans them and
// binds the entries through Entry::group. Former members are laid out again too, since leaving a
// column changes the width they get.
void SingleColumnDocumentLayout::regroup() {
    m_groupsDirty = false;
    std::vector<LayoutRowGroup> groups;
    if (m_resolveRowGroups && !m_entries.empty()) {
        QStringList ids;
        ids.reserve(qsizetype(m_entries.size()));
        for (const Entry &e : m_entries) ids.push_back(e.nodeId);
        for (LayoutRowGroup &g : m_resolveRowGroups(ids, m_width)) {
            // Keep the ids of the view model; drop columns left empty with their weight.
            const std::vector<int> weights = g.weights();
            LayoutRowGroup kept;
            kept.id = g.id;
            kept.gap = 16;
            kept.onHover = g.onHover;
            kept.freeRegion = g.freeRegion;
            for (size_t c = 0; c < g.columns.size(); ++c) {
                QStringList column;
                for (const QString &id : g.columns[c])
                    if (m_index.contains(id)) column.push_back(id);
                if (column.isEmpty()) continue;
                kept.columns.push_back(std::move(column));
                // weights is indexed by the original column number: with weights 1, 2, 3 and an
                // empty middle column, the kept columns get 1 and 3. Weights below 1 are raised to
                // 1.
                kept.columnWeights.push_back(std::max(1, weights[c]));
            }
            if (!kept.columns.empty()) groups.push_back(std::move(kept));
        }
    }
    // A hovered row that the resolver no longer returns is told so now, without waiting for the
    // pointer to move.
    if (!m_hoveredGroup.isEmpty() &&
        std::none_of(groups.begin(), groups.end(), [&](const LayoutRowGroup &g) { return g.id == m_hoveredGroup; })) {
        m_hoveredGroup.clear();
        if (auto left = std::exchange(m_hoveredCallback, nullptr)) left(false);
    }
    // A document that had no groups and gets none keeps its dirty range and the early stop in
    // layout, which the lines below would throw away.
    if (groups.empty() && m_groups.empty()) return;
    for (Entry &e : m_entries) {
        if (e.group >= 0) e.needsLayout = true;
        e.group = -1;
    }
    m_groups = std::move(groups);
    for (int g = 0; g < int(m_groups.size()); ++g)
        for (const QString &id : m_groups[size_t(g)].memberNodeIds()) {
            Entry &e = m_entries[size_t(m_index.value(id))];
            e.group = g; // a member listed by two groups ends up with the later one
            e.needsLayout = true;
        }
    // Both lists run parallel to m_groups and stay empty until layoutWithGroups fills them; an
    // empty rectangle contains no point, so hoverAt finds nothing before that.
    m_groupRects.assign(m_groups.size(), QRectF());
    m_freeGeometry.assign(m_groups.size(), FreeRegionGeometry());
    m_freeCardOf.clear();
    for (const LayoutRowGroup &g : m_groups)
        if (g.freeRegion)
            for (const FreeRegionCard &c : g.freeRegion->cards)
                for (const QString &m : c.members) m_freeCardOf.insert(m, c.id);
    noteAllDirty();
    m_laidOutOnce = false;
    repaintAll();
}

// Lays out a document that has row groups. Ungrouped blocks go under one another, and the first
// member of a group brings its whole group with it. There is no early stop as in the plain path,
// because a matching top says little where blocks stand side by side.
double SingleColumnDocumentLayout::layoutWithGroups(double width) {
    const double contentWidth = std::max(0.0, width - m_padding.horizontal());
    // Places one entry in the given span and returns its height with padding. The block is capped
    // at maxWidth and centred: with left 0, 600 available, maxWidth 400 and 10 of padding on
    // either side, the content is 380 wide and starts at 110.
    auto place = [&](Entry &e, double left, double available, double top) {
        const EdgeInsets &pad = e.component && e.component->paddingOverride() ? *e.component->paddingOverride()
                                                                              : e.viewModel->padding;
        const double column = std::min(available, e.viewModel->maxWidth);
        const double inner = std::max(0.0, column - pad.horizontal());
        // A different inner width is reason enough to lay out again: a card resized through an
        // override changes its members' width without setting needsLayout.
        if (e.needsLayout || e.estimated || !e.component || e.rect.width() != inner) {
            // Cleared first: a component that asks for another pass while laid out gets it, and
            // one that fails is laid out again by the next pass.
            e.needsLayout = false;
            QSizeF size(inner, 0);
            try {
                // Widths laid out here are not recorded, so a later plain pass does not take the
                // size as valid for a change of selection alone.
                e.laidOutInner = -1;
                if (e.component) size = e.component->layout(inner);
            } catch (...) {
                e.needsLayout = true;
                m_needsLayout = true;
                noteAllDirty();
                throw;
            }
            e.rect.setSize(QSizeF(inner, size.height()));
            m_estimated -= int(e.estimated);
            e.estimated = false;
        }
        e.rect.moveTopLeft(QPointF(left + (available - column) / 2 + pad.left, top + pad.top));
        return pad.top + e.rect.height() + pad.bottom;
    };
    std::vector<char> emitted(m_groups.size(), 0);
    // A pass asked for while the blocks are laid out stays asked for.
    m_needsLayout = false;
    m_firstDirty = int(m_entries.size());
    m_lastDirty = -1;
    double y = m_padding.top;
    for (Entry &e : m_entries) {
        if (e.group < 0) {
            e.blockTop = y;
            e.blockHeight = place(e, m_padding.left, contentWidth, y);
            y += e.blockHeight;
            continue;
        }
        // A group stands where its first member stands in the document; the later members were
        // placed along with it.
        if (emitted[size_t(e.group)]) continue;
        emitted[size_t(e.group)] = 1;
        const LayoutRowGroup &g = m_groups[size_t(e.group)];
        if (g.freeRegion) {
            const double height = layoutFreeRegion(size_t(e.group), y, contentWidth, place);
            m_groupRects[size_t(e.group)] = QRectF(m_padding.left, y, contentWidth, height);
            m_freeGeometry[size_t(e.group)].region = m_groupRects[size_t(e.group)];
            y += height;
            continue;
        }
        const std::vector<int> weights = g.weights();
        const int total = std::accumulate(weights.begin(), weights.end(), 0);
        // regroup keeps no group without columns, so the unsigned size() - 1 cannot wrap around.
        const double gaps = g.gap * double(g.columns.size() - 1);
        // Weights 1 and 2 over a content width of 316 with a gap of 16 leave 300 to share, so the
        // columns get 100 and 200.
        const double flexible = std::max(0.0, contentWidth - gaps);
        double left = m_padding.left;
        double rowHeight = 0;
        QList<Entry *> members;
        for (size_t c = 0; c < g.columns.size(); ++c) {
            const double columnWidth = flexible * weights[c] / std::max(1, total);
            double cy = y;
            for (const QString &id : g.columns[c]) {
                Entry &m = m_entries[size_t(m_index.value(id))];
                cy += place(m, left, columnWidth, cy);
                members.push_back(&m);
            }
            rowHeight = std::max(rowHeight, cy - y);
            left += columnWidth + g.gap;
        }
        // Needs the finished row height, hence a second loop. Members side by side share one block
        // that spans the row, while their rects keep their own boxes.
        for (Entry *m : members) {
            m->blockTop = y;
            m->blockHeight = rowHeight;
        }
        m_groupRects[size_t(e.group)] = QRectF(m_padding.left, y, contentWidth, rowHeight);
        y += rowHeight;
    }
    // Should the groups go away later, the plain path must walk the whole column once before it
    // may stop early.
    m_laidOutOnce = false;
    m_height = y + m_padding.bottom;
    // Rows of columns are painted again whole: their members change places together.
    repaintAll();
    return m_height;
}

// Places the cards of a free region at their stored positions, scaled to the room there is, and
// stacks the members inside each card. Returns the region's height and leaves the boxes in
// m_freeGeometry for painting and hovering. Heights are compared with those of the last pass, and
// changes are reported once the current event is over.
double SingleColumnDocumentLayout::layoutFreeRegion(size_t group, double top, double contentWidth,
                                                    const std::function<double(Entry &, double, double, double)> &place) {
    const FreeRegionSpec &spec = *m_groups[group].freeRegion;
    constexpr double minCardWidth = 160, defaultCardWidth = 320, captionGap = 12;
    // A width that is infinite, not a number or not above 0 is replaced by 320, so the scale below
    // stays finite.
    const double offered = std::isfinite(contentWidth) && contentWidth > 0 ? contentWidth : defaultCardWidth;
    // The widest right edge of the stored boxes.
    double extent = 0;
    // Widths under 160 count as 160: a card at x 500 with a stored width of 100 reaches to 660.
    // Boxes that are not finite do not widen the board.
    for (const FreeRegionCard &c : spec.cards)
        if (std::isfinite(c.x) && std::isfinite(c.w))
            extent = std::max(extent, std::max(c.x, 0.0) + std::max(c.w, minCardWidth));
    double scale = 1, inset = 0, width = offered;
    if (spec.overview) {
        // The whole board with its grip room, scaled to fit.
        const double frame = spec.gripPad + std::max(extent, defaultCardWidth) + 16;
        // With gripPad 24, extent 760 and 400 offered, the frame is 800 wide and the scale 0.5;
        // the board then takes 380 after an inset of 12.
        scale = frame > offered ? offered / frame : 1;
        inset = spec.gripPad * scale;
        width = std::max(extent, defaultCardWidth) * scale;
    } else {
        // The left pad gives way before the board gets narrower than 160: of 200 offered with a
        // leftPad of 60, the inset becomes 40 and the width 160.
        inset = std::clamp(spec.leftPad, 0.0, std::max(0.0, offered - minCardWidth));
        width = offered - inset;
        // Cards are shrunk to fit but not enlarged: an extent of 800 in a width of 600 gives 0.75,
        // an extent of 400 gives 1.
        scale = extent > width && extent > 0 ? width / extent : 1;
    }
    FreeRegionGeometry geometry;
    geometry.displayScale = scale;
    const double left = m_padding.left + inset;
    const double minWidth = std::min(minCardWidth, std::max(1.0, width));
    // A member counts if it is bound to this very group. A node listed by two groups belongs to
    // the later one, so the earlier gets null here and leaves it out.
    auto entryOf = [&](const QString &id) -> Entry * {
        const int i = m_index.value(id, -1);
        return i >= 0 && m_entries[size_t(i)].group == int(group) ? &m_entries[size_t(i)] : nullptr;
    };
    double bottom = 0;
    for (const FreeRegionCard &stored : spec.cards) {
        FreeRegionCard c = stored;
        // A live box from setFreeCardOverride replaces the stored place and width, in unscaled
        // board units. Stacking is switched off so that the card stays exactly where the box puts
        // it.
        if (auto live = m_freeOverrides.constFind(m_groups[group].id + QLatin1Char('\n') + c.id); live != m_freeOverrides.cend()) {
            c.x = live->x();
            c.y = live->y();
            c.w = live->width();
            c.stacked = false;
        }
        double w = std::isfinite(c.w) ? c.w * scale : defaultCardWidth * scale;
        w = std::clamp(w, minWidth, std::max(minWidth, width));
        double x = std::isfinite(c.x) ? c.x * scale : 0;
        // Pulls the card back inside the right edge: x 500 with w 200 on a board 600 wide becomes
        // 400.
        x = std::max(0.0, std::min(x, width - w));
        double y = std::isfinite(c.y) ? std::max(0.0, c.y * scale) : 0;
        // Puts a stacked card 8 units below the lowest card so far, unless it already lies lower.
        // bottom includes the band and y does not, hence the subtraction: bottom 220, band 20 and
        // scale 1 give y 208, and the card starts at 228.
        if (c.stacked && bottom > 0) y = std::max(y, bottom - spec.band + 8 * scale);
        const double cardTop = top + spec.band + y;
        const double cardLeft = left + x, cardWidth = w;
        // Either inset takes at most half of the card, so together they cannot exceed its width.
        const double insetLeft = std::min(c.insetLeft * scale, w / 2), insetRight = std::min(c.insetRight * scale, w / 2);
        x += insetLeft;
        w = std::max(1.0, w - insetLeft - insetRight);
        const double contentTop = cardTop + c.insetTop * scale;
        double cy = contentTop;
        std::vector<Entry *> placedMembers;
        bool any = false;
        int from = 0;
        Entry *image = c.members.size() >= 2 ? entryOf(c.members[0]) : nullptr;
        Entry *caption = c.members.size() >= 2 ? entryOf(c.members[1]) : nullptr;
        // The first member is taken as the image and the second as its caption. If either is not
        // in this group, from stays 0 and what is there goes through the plain stack below.
        if (c.captionSide != FreeCaptionSide::none && image && caption) {
            from = 2;
            any = true;
            switch (c.captionSide) {
            case FreeCaptionSide::top:
                cy += place(*caption, left + x, w, cy);
                cy += place(*image, left + x, w, cy);
                break;
            case FreeCaptionSide::left:
            case FreeCaptionSide::right: {
                const double inner = std::max(0.0, w - captionGap);
                // The caption takes two fifths of what the gap leaves: a content width of 412
                // gives 160 to the caption and 240 to the image.
                const double captionWidth = inner * 2 / 5, imageWidth = inner - captionWidth;
                const bool captionFirst = c.captionSide == FreeCaptionSide::left;
                const double h1 = place(*(captionFirst ? caption : image), left + x, captionFirst ? captionWidth : imageWidth, cy);
                const double h2 = place(*(captionFirst ? image : caption),
                                        left + x + (captionFirst ? captionWidth : imageWidth) + captionGap,
                                        captionFirst ? imageWidth : captionWidth, cy);
                cy += std::max(h1, h2);
                break;
            }
            default:
                cy += place(*image, left + x, w, cy);
                cy += place(*caption, left + x, w, cy);
                break;
            }
            // The blocks of members span the whole region, as in a row of columns; their
            // blockHeight follows at the end, when the region's height is known.
            image->blockTop = caption->blockTop = top;
            placedMembers.push_back(image);
            placedMembers.push_back(caption);
        }
        for (int k = from; k < int(c.members.size()); ++k) {
            Entry *m = entryOf(c.members[k]);
            if (!m) continue;
            cy += place(*m, left + x, w, cy);
            m->blockTop = top;
            placedMembers.push_back(m);
            any = true;
        }
        // A card without a member in this group gets no box: it is not hovered or framed and does
        // not add to the region's height.
        if (!any) continue;
        // Room above and below the members in proportion to their height: a fraction of 0.1 on 200
        // px of members gives 20, so they move down by 20 and the card grows by 40.
        const double extra = std::max(0.0, c.insetFraction) * (cy - contentTop);
        if (extra > 0)
            for (Entry *m : placedMembers) m->rect.translate(0, extra);
        if (c.captionSlot && spec.captionSlotHeight > 0 && spec.activeCardId && spec.activeCardId() == c.id) {
            const double slot = spec.captionSlotHeight * scale;
            // The slot opens under the active card, past the extra room on both sides. cy has
            // neither added yet, so the slot's top must include 2 * extra here.
            geometry.captionSlots.insert(c.id, QRectF(left + x, cy + 2 * extra, w, slot));
            cy += slot;
        }
        cy += 2 * extra + c.insetBottom * scale;
        geometry.cardRects.insert(c.id, QRectF(cardLeft, cardTop, cardWidth, cy - cardTop));
        // Stored in board units, so the value does not depend on the zoom alone: 150 px shown at a
        // scale of 0.5 is kept as 300.
        geometry.storedHeights.insert(c.id, (cy - cardTop) / scale);
        bottom = std::max(bottom, cy - top);
    }
    // bottom is measured from the region's top. One more band follows the lowest card, minHeight
    // is the least the board gets, and the footer is added below either.
    const double boardHeight = std::max(bottom + spec.band, spec.minHeight);
    const double height = boardHeight + std::max(0.0, spec.footerHeight);
    if (spec.footerHeight > 0) geometry.footer = QRectF(m_padding.left, top + boardHeight, offered, spec.footerHeight);
    for (Entry &m : m_entries)
        if (m.group == int(group)) m.blockHeight = height;
    geometry.cardArea = QRectF(left, top, width, height);
    geometry.band = spec.band;
    // The card holding the caret grew into what lies below it: told after this layout.
    const QString &groupId = m_groups[group].id;
    const auto lastFrame = m_freeLastFrame.constFind(groupId);
    // A narrower view wraps text differently and makes cards taller without an edit, so growth is
    // reported just when width and scale are those of the last pass.
    const bool sameFrame = lastFrame != m_freeLastFrame.cend() && lastFrame->first == width && lastFrame->second == scale;
    // Inserting may move the hash's contents, so lastFrame must have been read before this line.
    m_freeLastFrame.insert(groupId, {width, scale});
    const QString active = spec.activeCardId ? spec.activeCardId() : QString();
    bool heightsChanged = false;
    for (auto it = geometry.storedHeights.cbegin(); it != geometry.storedHeights.cend(); ++it) {
        const QString key = groupId + QLatin1Char('\n') + it.key();
        const auto previous = m_freeMeasured.constFind(key);
        if (previous == m_freeMeasured.cend() || std::abs(*it - *previous) > 0.5) heightsChanged = true;
        // Growth is told for the active card, by more than 1 unit, and not while an override is in
        // force: 200 to 200.8 passes silently, 200 to 224 is reported. The flag holds back a
        // second report until the first has run.
        if (sameFrame && it.key() == active && previous != m_freeMeasured.cend() && *it > *previous + 1 && spec.onCardGrew &&
            !m_freeGrowthScheduled && m_freeOverrides.isEmpty()) {
            m_freeGrowthScheduled = true;
            // The callback may change the document or ask for layout, which must not happen in the
            // middle of this pass, so it waits for the event loop. The weak pointer tells whether
            // the layout still exists by then.
            std::weak_ptr<bool> alive = m_alive;
            auto told = spec.onCardGrew;
            const QString card = it.key();
            const double from = *previous, to = *it;
            QTimer::singleShot(0, [this, alive, told, card, from, to] {
                if (alive.expired()) return;
                m_freeGrowthScheduled = false;
                try {
                    told(card, from, to);
                } catch (const std::exception &error) {
                    qCWarning(lcEditor).noquote() << "[layout] telling a free region a card grew failed:" << error.what();
                }
            });
        }
        m_freeMeasured.insert(key, *it);
    }
    // Heights measured under an override belong to a box that is not stored, so they are not
    // reported. The set keeps a single report per group waiting.
    if (heightsChanged && spec.onHeightsMeasured && m_freeOverrides.isEmpty() && !m_freeHeightsScheduled.contains(groupId)) {
        m_freeHeightsScheduled.insert(groupId);
        std::weak_ptr<bool> alive = m_alive;
        auto told = spec.onHeightsMeasured;
        QTimer::singleShot(0, [this, alive, told, groupId, heights = geometry.storedHeights] {
            if (alive.expired()) return;
            // Taken off before the callback runs, so that a pass it triggers can schedule the next
            // report, even if the callback throws.
            m_freeHeightsScheduled.remove(groupId);
            try {
                told(heights);
            } catch (const std::exception &error) {
                qCWarning(lcEditor).noquote() << "[layout] telling a free region its card heights failed:" << error.what();
            }
        });
    }
    // geometry was started afresh for this pass. The hover mark and the connecting line live
    // outside it and are copied in, or they would vanish with each layout.
    if (m_hoveredFreeGroup == m_groups[group].id) geometry.hoveredCardId = m_hoveredFreeCard;
    if (auto line = m_freeConnectPreviews.constFind(m_groups[group].id); line != m_freeConnectPreviews.cend())
        geometry.connectPreview = *line;
    m_freeGeometry[group] = std::move(geometry);
    return height;
}

// Lists the region's member entries from bottom to top: by z, then by place in the list, with the
// active card last. Cards A at z 1, B at z 0 and C at z 0 but active give B, A, C. paint walks the
// list forwards and entryIndexContaining backwards, so the card seen on top takes the point.
std::vector<int> SingleColumnDocumentLayout::freePaintOrder(size_t group) const {
    const FreeRegionSpec &spec = *m_groups[group].freeRegion;
    const QString active = spec.activeCardId ? spec.activeCardId() : QString();
    struct Rank {
        bool active;
        int z, card, member;
        int entry;
    };
    std::vector<Rank> ranks;
    for (int c = 0; c < int(spec.cards.size()); ++c) {
        const FreeRegionCard &card = spec.cards[size_t(c)];
        for (int k = 0; k < int(card.members.size()); ++k) {
            const int i = m_index.value(card.members[k], -1);
            if (i < 0 || m_entries[size_t(i)].group != int(group)) continue;
            ranks.push_back({!active.isEmpty() && card.id == active, card.z, c, k, i});
        }
    }
    std::stable_sort(ranks.begin(), ranks.end(), [](const Rank &a, const Rank &b) {
        return std::tie(a.active, a.z, a.card, a.member) < std::tie(b.active, b.z, b.card, b.member);
    });
    std::vector<int> order;
    order.reserve(ranks.size());
    for (const Rank &r : ranks) order.push_back(r.entry);
    return order;
}

// Sets the live box of a card, or removes it with nullopt. Layout reads the position and width of
// the box but not its height, which follows from the members. A call that changes nothing asks for
// no pass.
void SingleColumnDocumentLayout::setFreeCardOverride(const QString &groupId, const QString &cardId, std::optional<QRectF> box) {
    const QString key = groupId + QLatin1Char('\n') + cardId;
    if (box) {
        // value() gives an empty rectangle for a missing key, so contains() is needed to tell a
        // stored empty box from none.
        if (m_freeOverrides.value(key) == *box && m_freeOverrides.contains(key)) return;
        m_freeOverrides.insert(key, *box);
    } else if (!m_freeOverrides.remove(key)) {
        return;
    }
    m_needsLayout = true;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Stores one line per group; the next layout copies it into the region's geometry, where the paint
// callbacks find it. nullopt removes it.
void SingleColumnDocumentLayout::setFreeConnectPreview(const QString &groupId, std::optional<QLineF> line) {
    if (line) {
        if (m_freeConnectPreviews.contains(groupId) && m_freeConnectPreviews.value(groupId) == *line) return;
        m_freeConnectPreviews.insert(groupId, *line);
    } else if (!m_freeConnectPreviews.remove(groupId)) {
        return;
    }
    m_needsLayout = true;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

std::optional<FreeRegionGeometry> SingleColumnDocumentLayout::freeRegionGeometry(const QString &groupId) const {
    for (size_t g = 0; g < m_groups.size() && g < m_freeGeometry.size(); ++g)
        if (m_groups[g].id == groupId && m_groups[g].freeRegion) return m_freeGeometry[g];
    return std::nullopt;
}

std::optional<QRectF> SingleColumnDocumentLayout::rowGroupRect(const QString &groupId) const {
    for (size_t g = 0; g < m_groups.size(); ++g)
        if (m_groups[g].id == groupId) return m_groupRects[g];
    return std::nullopt;
}

// Returns the entry whose own box holds the point, or -1. The boxes are half open, so a shared
// border belongs to the block below: with boxes at 0..20 and 20..40, y 20 is in the second.
int SingleColumnDocumentLayout::entryIndexContaining(QPointF offset) const {
    auto holds = [&](int i) {
        const QRectF &r = m_entries[size_t(i)].rect;
        return offset.x() >= r.left() && offset.x() < r.right() && offset.y() >= r.top() && offset.y() < r.bottom();
    };
    // Cards of a free region may overlap: the one painted on top takes the point.
    for (size_t g = 0; g < m_groups.size() && g < m_groupRects.size(); ++g) {
        if (!m_groups[g].freeRegion || !m_groupRects[g].contains(offset)) continue;
        const std::vector<int> order = freePaintOrder(g);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (holds(*it)) return *it;
    }
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (holds(i)) return i;
    return -1;
}

// Finds the selectable entry at the point or else the nearest one. The distance is the larger of
// the horizontal and the vertical gap, so a box 30 to the right and 5 below is 30 away; at equal
// distances the earlier entry stays. Returns -1 when nothing can be selected.
int SingleColumnDocumentLayout::closestSelectableEntry(QPointF p) const {
    // Overlapping cards: the one on top holds the point.
    if (const int top = entryIndexContaining(p); top >= 0 && selectableAt(top)) return top;
    int hit = -1, nearest = -1;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < int(m_entries.size()) && hit < 0; ++i) {
        if (!selectableAt(i)) continue;
        const QRectF &r = m_entries[size_t(i)].rect;
        const double dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
        const double dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
        if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom()) hit = i;
        else if (std::max(dx, dy) < best) {
            best = std::max(dx, dy);
            nearest = i;
        }
    }
    return hit >= 0 ? hit : nearest;
}

// Applies a change from the presenter. Added, moved or removed nodes, or a count that differs from
// the entries, lead to a full sync. Past that check, index i means the same node in the view model
// and in m_entries, which the loop over the changed nodes relies on.
void SingleColumnDocumentLayout::onViewModelChange(const QStringList &added, const QStringList &moved,
                                                   const QStringList &changed, const QStringList &removed) {
    if (!added.isEmpty() || !moved.isEmpty() || !removed.isEmpty() ||
        m_presenter->viewModel()->componentViewModels().size() != m_entries.size()) {
        syncAll();
        return;
    }
    // Only content changed: rebuild exactly those components, in place.
    const LayoutViewModelPtr vm = m_presenter->viewModel();
    int first = int(m_entries.size()), last = -1;
    // What a change of thousands of nodes replaces is freed after the current event.
    const bool bulk = size_t(changed.size()) >= DeferredRelease::kMinBatch;
    std::vector<ComponentViewModelPtr> oldViewModels;
    std::vector<std::unique_ptr<Component>> oldComponents;
    if (bulk) oldViewModels.reserve(size_t(changed.size()));
    // Changes come in document order: the entry after the last one is tried before the index.
    int after = 0;
    for (const QString &id : changed) {
        // With changes at indexes 5, 6 and 7, the hash is asked for 5 alone; the other two match
        // the entry after the last one.
        const int i = after < int(m_entries.size()) && sameNodeId(m_entries[size_t(after)].nodeId, id)
                          ? after
                          : m_index.value(id, -1);
        if (i < 0) continue;
        after = i + 1;
        Entry &e = m_entries[size_t(i)];
        const ComponentViewModelPtr &next = vm->componentViewModels()[size_t(i)];
        // A change of the selection alone (select all, say) is shown by the component in
        // place rather than by a new one. The block is laid out again all the same, as a new
        // component would be (far from the view it goes back to its estimate).
        if (e.component && e.component->takeSelectionOf(e.viewModel, next)) {
            // Lets the next pass keep the component's size, provided that the width is the same
            // and the block is not an estimate.
            e.selectionOnly = true;
        } else {
            // The old component is passed in as the previous one, so it must stay alive until the
            // new one is built; it is moved away or replaced after that.
            auto built = buildComponent(next, e.component.get());
            if (bulk && e.component) oldComponents.push_back(std::move(e.component));
            e.component = std::move(built);
            e.selectionOnly = false;
            // The new component has not been laid out at any width, so its size must not pass for
            // a valid one.
            e.laidOutInner = -1;
        }
        if (bulk) oldViewModels.push_back(std::move(e.viewModel));
        e.viewModel = next;
        e.needsLayout = true;
        first = std::min(first, i);
        last = std::max(last, i);
    }
    if (!oldViewModels.empty()) m_released.keep(std::move(oldViewModels));
    if (!oldComponents.empty()) m_released.keep(std::move(oldComponents));
    m_padding = vm->padding();
    m_needsLayout = true;
    if (last >= 0) noteDirty(first, last);
    // The groups are resolved again if a changed node is a member, lends a group its id, or may
    // affect the grouping according to m_groupsAffectedBy. Without that predicate a change of any
    // node counts.
    if (m_resolveRowGroups) {
        for (const QString &id : changed) {
            const int i = m_index.value(id, -1);
            const bool grouped = i >= 0 && m_entries[size_t(i)].group >= 0;
            const bool header = std::any_of(m_groups.begin(), m_groups.end(), [&](const LayoutRowGroup &g) { return g.id == id; });
            if (grouped || header || !m_groupsAffectedBy || m_groupsAffectedBy(id)) {
                m_groupsDirty = true;
                break;
            }
        }
    }
    // New content may let a block answer its geometry again, so the count of retries starts over.
    if (!changed.isEmpty()) m_geometryRetries = 0;
    if (m_onBuildScheduled) m_onBuildScheduled();
}

// Sets the part of the document in view, in document coordinates. It asks for no pass, so it must
// come before layout and realizeVisibleBand, which use it to choose the blocks that are laid out
// for real. A bottom above the top gives an empty band.
void SingleColumnDocumentLayout::setVisibleBand(double top, double bottom) {
    m_bandTop = top;
    m_bandBottom = std::max(top, bottom);
}

// Blocks are real up to one view height beyond the view, and at least 600: a view from 5000 to
// 5900 has a margin of 900, so the real zone runs from 4100 to 6800.
double SingleColumnDocumentLayout::bandMargin() const { return std::max(600.0, m_bandBottom - m_bandTop); }

// Sizes and stacks the blocks from the first dirty entry down and returns the document's height
// with its padding. A new width makes the whole document dirty. With nothing dirty the loop does
// not run, and the height follows from the last entry.
double SingleColumnDocumentLayout::layout(double width) {
    if (width != m_width) {
        m_width = width;
        for (auto &e : m_entries) e.needsLayout = true;
        noteAllDirty();
        repaintAll();
        if (m_resolveRowGroups) m_groupsDirty = true;
    }
    if (m_groupsDirty) regroup();
    if (!m_groups.empty()) return layoutWithGroups(width);
    const double contentWidth = std::max(0.0, width - m_padding.horizontal());
    const int count = int(m_entries.size());
    const bool wasLazy = m_lazyActive;
    // One limit starts lazy layout and another keeps it going, so a document whose length moves
    // around a limit need not switch with each block added or removed.
    m_lazyActive = m_lazyAllowed && count >= (wasLazy ? kLazyLayoutKeepComponents : kLazyLayoutMinComponents);
    if (wasLazy && !m_lazyActive) {
        // Back to a whole layout: every estimated block is laid out for real.
        for (auto &e : m_entries)
            if (e.estimated) e.needsLayout = true;
        noteAllDirty();
        m_laidOutOnce = false;
        repaintAll();
    }
    const bool lazy = m_lazyActive;
    std::optional<LazyBlockEstimator> estimator = m_estimator;
    if (estimator) estimator->contentWidth = std::max(1.0, contentWidth);
    const double realTop = m_bandTop - bandMargin(), realBottom = m_bandBottom + bandMargin();
    const std::pair<int, int> selection = selectionIndexes();
    double y = m_padding.top;
    int start = 0;
    if (m_firstDirty > 0 && m_firstDirty <= int(m_entries.size())) {
        // What lies before the first dirty entry stands, so y starts at the lower edge of the
        // entry above: a block at 300 that is 40 high starts the walk at 340.
        start = m_firstDirty;
        const Entry &prev = m_entries[size_t(start - 1)];
        y = prev.blockTop + prev.blockHeight;
    }
    int lastDirty = -1;
    // Searches backwards for the last entry that needs work; past it the walk may stop at the
    // first block whose top is unchanged. The range is capped because noteDirty may be given a
    // bound far beyond the list.
    for (int j = std::min(m_lastDirty, int(m_entries.size()) - 1); j >= start; --j)
        if (m_entries[size_t(j)].needsLayout || !m_entries[size_t(j)].component) {
            lastDirty = j;
            break;
        }
#ifndef NDEBUG
    // The bound holds: no entry past it needs layout.
    for (int j = std::max(lastDirty + 1, start); j < int(m_entries.size()); ++j)
        assert(!m_entries[size_t(j)].needsLayout);
#endif
    // A pass asked for while the blocks are laid out (a component that learnt its size on the
    // way) stays asked for; a pass that fails leaves the block it was laying out, and those
    // after it, to the next one.
    m_needsLayout = false;
    m_firstDirty = int(m_entries.size());
    m_lastDirty = -1;
    int laying = -1;
    // Acts when a component's layout throws: done is still false, so the block last taken up and
    // the range after it are marked for the next pass. laying is held by reference and therefore
    // shows the index at the time of the throw.
    struct Unfinished {
        SingleColumnDocumentLayout &layout;
        const int &laying;
        bool done = false;
        ~Unfinished() {
            if (done || laying < 0) return;
            layout.m_entries[size_t(laying)].needsLayout = true;
            layout.m_needsLayout = true;
            // The blocks after it keep what they were owed.
            layout.noteDirty(laying, std::numeric_limits<int>::max());
        }
    } unfinished{*this, laying};
    bool tailUnchanged = false;
    // Height changes of blocks that lay wholly above the view: the content in view moves by
    // their sum, which the view takes back as a scroll correction.
    double aboveView = 0;
    for (int i = start; i < int(m_entries.size()); ++i) {
        Entry &e = m_entries[size_t(i)];
        // Past the last edited block with nothing moved: the rest of the column stands.
        if (m_laidOutOnce && i > lastDirty && e.blockTop == y) {
            // If an edit in block 3 leaves its height at 40, the walk ends at block 4. Had the
            // block grown to 60, block 4 would start 20 lower than before and the walk would go
            // on.
            tailUnchanged = true;
            break;
        }
        const EdgeInsets &pad = e.component && e.component->paddingOverride() ? *e.component->paddingOverride()
                                                                              : e.viewModel->padding;
        const double column = std::min(contentWidth, e.viewModel->maxWidth);
        const bool wasAboveView = e.placed && e.blockTop + e.blockHeight <= m_bandTop;
        // Copies of the old geometry, because the lines below overwrite it and the choice of what
        // to repaint compares both.
        const double oldHeight = e.blockHeight;
        const double oldTop = e.blockTop;
        const QRectF oldRect = e.rect;
        const bool wasPlaced = e.placed;
        const bool relaid = e.needsLayout || !e.component;
        if (e.needsLayout || !e.component) {
            e.needsLayout = false;
            laying = i;
            const double inner = std::max(0.0, column - pad.horizontal());
            // Far from the visible band, a long document takes the component's estimate.
            std::optional<double> guess;
            // Tests just the block's top against the real zone. A block that starts above the zone
            // may still reach into it, which shows when its guess is known.
            if (lazy && e.component && !keptReal(i, selection) && (y > realBottom || y < realTop)) {
                if (estimator) {
                    const auto *text = dynamic_cast<const TextComponentViewModel *>(e.viewModel.get());
                    const double padding = pad.top + pad.bottom;
                    // The width units of the text, counted once while the text stays the same.
                    double units = 0;
                    if (text) {
                        const QString &shown = text->text.text();
                        // Compares the buffer's address and length instead of the characters.
                        // unitsText shares the buffer, and a shared QString is copied before it is
                        // written to, so the same address and size mean the same text.
                        if (e.unitsText.constData() != shown.constData() || e.unitsText.size() != shown.size()) {
                            e.unitsText = shown;
                            e.units = LazyBlockEstimator::unitsOf(shown);
                        }
                        units = e.units;
                    }
                    // guess is the content height alone, as in the other branch, so the padding
                    // handed to the estimator is taken off again.
                    guess = estimator->estimateFromUnits(text != nullptr, units, padding) - padding;
                } else {
                    guess = e.component->estimateHeight(inner);
                }
                // The guess shows that the block reaches the real zone, so it is laid out after
                // all: with the zone starting at 4100, a block at 4000 guessed at 150 ends at
                // 4150.
                if (guess && y <= realBottom && y + pad.top + *guess + pad.bottom >= realTop) guess.reset();
            }
            const bool wasEstimated = e.estimated;
            if (guess) {
                e.rect.setSize(QSizeF(inner, *guess));
                e.estimated = true;
            } else if (e.selectionOnly && e.component && !wasEstimated && e.laidOutInner == inner) {
                // Only the selection it shows changed since the component was laid out at
                // this width: its size stands.
                e.rect.setSize(QSizeF(inner, e.component->size().height()));
            } else {
                // Stays -1 if the call below throws, so a component left half laid out does not
                // pass for valid at this width.
                e.laidOutInner = -1;
                QSizeF size = e.component ? e.component->layout(inner) : QSizeF(inner, 0);
                if (e.component) e.laidOutInner = inner;
                e.rect.setSize(QSizeF(inner, size.height()));
                e.estimated = false;
            }
            e.selectionOnly = false;
            // Keeps the count equal to the number of estimated entries: +1 when a real block
            // becomes an estimate, -1 the other way, 0 when nothing changed.
            m_estimated += int(e.estimated) - int(wasEstimated);
        }
        const double left = m_padding.left + (contentWidth - column) / 2 + pad.left;
        e.blockTop = y;
        e.blockHeight = pad.top + e.rect.height() + pad.bottom;
        e.rect.moveTopLeft(QPointF(left, y + pad.top));
        // A block above the view that goes from 100 to 130 adds 30; the view must scroll 30
        // further to show the same content.
        if (lazy && wasAboveView) aboveView += e.blockHeight - oldHeight;
        // What this block changed on screen. A component laid out again is always asked, so
        // that it starts its own record afresh.
        std::optional<std::vector<QRectF>> inside;
        if (relaid && e.component) inside = e.component->takeRepaintRects();
        if (!wasPlaced || e.blockTop != oldTop || e.blockHeight != oldHeight) {
            // A block that moved or changed its height also moves what follows, so painting starts
            // at the higher of its old and new tops.
            repaintBelow(wasPlaced ? std::min(oldTop, e.blockTop) : e.blockTop);
        } else if (relaid && !m_repaintAll && !m_repaintBelow) {
            // Without a record from the component, the whole block counts as changed. Otherwise
            // its rectangles, which are relative to the component, are moved to document
            // coordinates.
            if (!inside || e.rect != oldRect) {
                // The whole band, and the antialiased pixels on its edges.
                constexpr double wide = 1e7;
                m_repaintRects.emplace_back(-wide, e.blockTop - 2, 2 * wide, e.blockHeight + 4);
            } else {
                for (const QRectF &r : *inside) m_repaintRects.push_back(r.translated(e.rect.topLeft()));
            }
        }
        e.placed = true;
        y += e.blockHeight;
    }
    // The correction scrolls the view, so rectangles gathered for the old scroll position would
    // not cover what changes on screen.
    if (aboveView != 0) repaintAll();
    m_pendingCorrection += aboveView;
    m_laidOutOnce = true;
    unfinished.done = true;
    // The walk ended in the middle of the column, where y is not the document's end; the stored
    // height still holds, as nothing below moved.
    if (tailUnchanged) return m_height;
    m_height = y + m_padding.bottom;
    return m_height;
}

// Replaces an estimate by the real height and returns how much the block grew, or a negative
// number if it shrank: an estimate of 80 that proves to be 120 gives 40. The block's top stays,
// and the caller must move the entries below by the result. Queries that are const come here, so
// the entries change behind a const interface.
double SingleColumnDocumentLayout::realizeEntry(int index) const {
    Entry &e = m_entries[size_t(index)];
    if (!e.estimated || !e.component || m_width < 0) return 0;
    // A block that took its real height repaints from its top down (it may be in view).
    repaintBelow(e.blockTop);
    const double contentWidth = std::max(0.0, m_width - m_padding.horizontal());
    const EdgeInsets &pad = e.component->paddingOverride() ? *e.component->paddingOverride() : e.viewModel->padding;
    const double column = std::min(contentWidth, e.viewModel->maxWidth);
    const double inner = std::max(0.0, column - pad.horizontal());
    e.laidOutInner = -1;
    const QSizeF size = e.component->layout(inner);
    e.laidOutInner = inner;
    e.rect.setSize(QSizeF(inner, size.height()));
    e.estimated = false;
    --m_estimated;
    const double height = pad.top + size.height() + pad.bottom;
    const double delta = height - e.blockHeight;
    e.blockHeight = height;
    return delta;
}

// Moves the entries from index to the end, together with the document's height. Needed after
// realizeEntry, so that the blocks again follow one another without gaps or overlaps.
void SingleColumnDocumentLayout::shiftEntries(int index, double delta) const {
    if (delta == 0) return;
    repaintAll();
    for (int j = index; j < int(m_entries.size()); ++j) {
        Entry &e = m_entries[size_t(j)];
        e.blockTop += delta;
        e.rect.translate(0, delta);
    }
    m_height += delta;
}

// Makes the estimated blocks between top and bottom real, at most limit of them if limit is not
// negative, and returns how far the block at anchorY moved. The growth is carried down as a
// running shift, so a later entry is moved once rather than once for each estimate above it.
double SingleColumnDocumentLayout::realizeRange(double top, double bottom, double anchorY, int limit) const {
    if (m_estimated == 0 || m_entries.empty() || m_width < 0) return 0;
    const int anchor = nearestEntryIndex(anchorY);
    const double anchorTop = m_entries[size_t(anchor)].blockTop;
    int i = std::max(0, nearestEntryIndex(top));
    double shift = 0;
    int done = 0;
    const int n = int(m_entries.size());
    for (; i < n; ++i) {
        Entry &e = m_entries[size_t(i)];
        // Applied before the test against bottom, which must see where the block lies after the
        // growth above it.
        if (shift != 0) {
            e.blockTop += shift;
            e.rect.translate(0, shift);
        }
        if (e.blockTop > bottom || (limit >= 0 && done >= limit)) {
            // This entry already has the shift; stepping past it keeps the loop below from adding
            // it a second time.
            ++i;
            break;
        }
        if (!e.estimated) continue;
        shift += realizeEntry(i);
        ++done;
    }
    if (shift != 0) repaintAll();
    if (shift != 0) {
        for (; i < n; ++i) {
            m_entries[size_t(i)].blockTop += shift;
            m_entries[size_t(i)].rect.translate(0, shift);
        }
        m_height += shift;
    }
    return m_entries[size_t(anchor)].blockTop - anchorTop;
}

// Makes the blocks in and near the view real and returns how much further down the view must
// scroll to keep its content still. It belongs after layout, whose pending correction it takes
// over and clears.
double SingleColumnDocumentLayout::realizeVisibleBand() {
    // Blocks already moved by earlier height changes: the content at the top of the view now
    // lies this much further down.
    const double pending = std::exchange(m_pendingCorrection, 0.0);
    if (m_estimated == 0 || m_entries.empty()) return pending;
    // What must not move on screen: the end of the note when the view reaches it, else the
    // top of the caret's block when it starts inside the view, else the top of the view.
    const double viewTop = m_bandTop + pending, viewBottom = m_bandBottom + pending;
    const int caret = m_selectionExtent.isEmpty() ? -1 : m_index.value(m_selectionExtent, -1);
    // A document shorter than the view shows its end too, but it is not scrolled; m_bandTop > 0
    // keeps it anchored at the top.
    const bool atEnd = m_bandTop > 0 && viewBottom >= m_height - 1;
    int anchor = nearestEntryIndex(viewTop);
    if (!atEnd && caret >= 0 && m_entries[size_t(caret)].blockTop > viewTop && m_entries[size_t(caret)].blockTop < viewBottom)
        anchor = caret;
    auto anchorY = [&] { return atEnd ? m_height : m_entries[size_t(anchor)].blockTop; };
    const double before = anchorY();
    // Blocks kept real far from the view, then the blocks near it; the anchor's move is the
    // correction of both.
    if (m_lazyActive) realizeKept();
    realizeRange(viewTop - bandMargin(), viewBottom + bandMargin(), viewTop);
    // componentAt may have added to the correction while realizeKept ran. The anchor's move
    // already contains those shifts, so they would count twice.
    m_pendingCorrection = 0;
    // With 30 pending and an anchor that went from 1000 to 1012, the view moves by 42.
    return pending + (anchorY() - before);
}

// The whole area covers what was noted before, so the partial records are dropped.
void SingleColumnDocumentLayout::repaintAll() const {
    m_repaintAll = true;
    m_repaintRects.clear();
    m_repaintBelow.reset();
}

// Keeps the highest edge asked for: 500 followed by 200 leaves 200. Nothing is noted when the
// whole is to be painted anyway.
void SingleColumnDocumentLayout::repaintBelow(double top) const {
    if (m_repaintAll) return;
    m_repaintBelow = m_repaintBelow ? std::min(*m_repaintBelow, top) : top;
}

// Hands over what has to be painted since the last call and clears the record. nullopt means
// everything, an empty list means nothing, so the caller must not treat them alike.
std::optional<std::vector<QRectF>> SingleColumnDocumentLayout::takeRepaintRects() {
    const bool all = std::exchange(m_repaintAll, false);
    std::vector<QRectF> rects = std::exchange(m_repaintRects, {});
    const std::optional<double> below = std::exchange(m_repaintBelow, std::nullopt);
    if (all) return std::nullopt;
    if (below) {
        constexpr double wide = 1e7;
        // The huge rectangle stands for everything from the edge down; the 2 px above it take in
        // antialiased pixels.
        rects.emplace_back(-wide, *below - 2, 2 * wide, 1e9);
    }
    return rects;
}

// The way most queries reach a block: an estimate becomes real first, so that answers rest on the
// true height. This may move the entries below, so positions read before the call can be stale,
// while indexes stay valid. Returns null if no builder made a component.
Component *SingleColumnDocumentLayout::componentAt(int index) const {
    const double delta = realizeEntry(index);
    // A block above the top of the view took its real height: the content in view moved by
    // the change, which the view takes back as a scroll correction.
    if (delta != 0 && m_entries[size_t(index)].blockTop < m_bandTop) m_pendingCorrection += delta;
    shiftEntries(index + 1, delta);
    return m_entries[size_t(index)].component.get();
}

// Without groups the entries are in vertical order, so painting starts at the entry found for the
// top of the visible area and ends past its bottom. Estimates are not made real here, so the
// blocks in view must have been realized before.
void SingleColumnDocumentLayout::paint(QPainter &painter, const QRectF &visible) const {
    if (m_entries.empty()) return;
    int i = m_groups.empty() ? std::max(0, nearestEntryIndex(visible.top())) : 0;
    for (; i < int(m_entries.size()); ++i) {
        const Entry &e = m_entries[size_t(i)];
        if (m_groups.empty() && e.blockTop > visible.bottom()) break;
        if (!e.component) continue;
        // With rows of columns the entries are not in vertical order: each is tested by its own
        // box (a member's block spans its whole row).
        if (!m_groups.empty() && (e.rect.top() > visible.bottom() || e.rect.bottom() < visible.top())) continue;
        // Free regions paint their cards in their own order, below.
        if (e.group >= 0 && m_groups[size_t(e.group)].freeRegion) continue;
        paintEntry(painter, e);
    }
    for (size_t g = 0; g < m_groups.size() && g < m_groupRects.size(); ++g) {
        const FreeRegionSpec *spec = m_groups[g].freeRegion.get();
        if (!spec || !m_groupRects[g].intersects(visible)) continue;
        if (spec->paintUnder) {
            painter.save();
            spec->paintUnder(painter, m_freeGeometry[g]);
            painter.restore();
        }
        QString card;
        for (int i : freePaintOrder(g)) {
            const QString &cardId = m_freeCardOf.value(m_entries[size_t(i)].nodeId);
            // The paint order keeps a card's members together, so a new id marks the next card.
            // Its frame is painted at that moment, above the cards before it and below its own
            // members.
            if (cardId != card) {
                card = cardId;
                if (spec->paintCard && m_freeGeometry[g].cardRects.contains(card)) {
                    painter.save();
                    spec->paintCard(painter, m_freeGeometry[g], card);
                    painter.restore();
                }
            }
            if (m_entries[size_t(i)].component) paintEntry(painter, m_entries[size_t(i)]);
        }
        if (spec->paintOver) {
            painter.save();
            spec->paintOver(painter, m_freeGeometry[g]);
            painter.restore();
        }
    }
}

// The block's opacity is multiplied with the painter's, so 0.5 within 0.5 shows at 0.25; restore()
// brings the old value back for the next block.
void SingleColumnDocumentLayout::paintEntry(QPainter &painter, const Entry &e) const {
    painter.save();
    painter.setOpacity(painter.opacity() * e.viewModel->opacity);
    e.component->paint(painter, e.rect.topLeft());
    painter.restore();
}

std::optional<QRectF> SingleColumnDocumentLayout::componentRect(const QString &nodeId) const {
    const int i = m_index.value(nodeId, -1);
    if (i < 0) return std::nullopt;
    // Called for its effect: the rectangle must be read after the block has its real height.
    componentAt(i);
    return m_entries[size_t(i)].rect;
}

Component *SingleColumnDocumentLayout::getViewComponentByNodeId(const QString &nodeId) const {
    const int i = m_index.value(nodeId, -1);
    return i < 0 ? nullptr : componentAt(i);
}

VisualComponent *SingleColumnDocumentLayout::getComponentByNodeId(const QString &nodeId) const {
    Component *c = getViewComponentByNodeId(nodeId);
    return c ? c->documentComponent() : nullptr;
}

// Finds the block at y and makes it real. If an estimate of 200 shrinks to 50, a y 120 below its
// top now falls into a later block, which is looked up and realized in turn. The guard limits this
// to 64 rounds, after which the block returned may still be an estimate.
int SingleColumnDocumentLayout::realizedEntryIndexAtY(double y) const {
    int i = nearestEntryIndex(y);
    // A real height may move y into the next entry, which may be estimated too.
    for (int guard = 0; i >= 0 && m_entries[size_t(i)].estimated && guard < 64; ++guard) {
        componentAt(i);
        i = nearestEntryIndex(y);
    }
    return i;
}

// Returns -1 for a y above the first block or below the last, where the nearest entry does not
// contain it.
int SingleColumnDocumentLayout::entryIndexAtY(double y) const {
    const int i = realizedEntryIndexAtY(y);
    if (i < 0) return -1;
    const Entry &e = m_entries[size_t(i)];
    return (y >= e.blockTop && y < e.blockTop + e.blockHeight) ? i : -1;
}

// Searches for the last entry that starts at or above y, which needs the block tops in ascending
// order: tops 0, 40 and 90 with y 60 give index 1. A y above the first block gives 0, and -1 means
// that there are no entries.
int SingleColumnDocumentLayout::nearestEntryIndex(double y) const {
    if (m_entries.empty()) return -1;
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), y,
                               [](double v, const Entry &e) { return v < e.blockTop; });
    if (it == m_entries.begin()) return 0;
    return int(std::distance(m_entries.begin(), it)) - 1;
}

// Leaves an estimate as it is, so loops over the whole document can ask this without laying out
// each block.
VisualComponent *SingleColumnDocumentLayout::selectableAt(int index) const {
    if (index < 0 || index >= int(m_entries.size()) || !m_entries[size_t(index)].component) return nullptr;
    VisualComponent *c = m_entries[size_t(index)].component->documentComponent();
    return c && c->isVisualSelectionSupported() ? c : nullptr;
}

// A point over something that m_ownerNodeAt assigns to a node is answered as a point near the top
// of that node's block. x is clamped into the box, and y lies 1 px below its top, or half its
// height if that is less.
std::optional<DocumentPosition> SingleColumnDocumentLayout::floatingChromeRedirect(QPointF offset) const {
    if (!m_ownerNodeAt) return std::nullopt;
    const std::optional<QString> owner = m_ownerNodeAt(offset);
    if (!owner) return std::nullopt;
    const int i = m_index.value(*owner, -1);
    if (i < 0 || !componentAt(i)) return std::nullopt;
    const Entry &e = m_entries[size_t(i)];
    VisualComponent *c = e.component->documentComponent();
    if (!c) return std::nullopt;
    const QRectF &r = e.rect;
    const QPointF inside(std::clamp(offset.x(), r.left(), std::max(r.left(), r.right() - 1)),
                         r.top() + std::min(1.0, r.height() / 2));
    auto p = c->getPositionAtOffset(inside - r.topLeft());
    if (!p) return std::nullopt;
    return DocumentPosition(e.nodeId, *p);
}

// With groups the box under the point decides first; otherwise y alone does. The space above the
// first block has no node, while a point beside a block still gives that block's id.
QString SingleColumnDocumentLayout::nodeIdAtOffset(QPointF offset) const {
    if (m_entries.empty()) return {};
    int i = m_groups.empty() ? -1 : entryIndexContaining(offset);
    if (i < 0) {
        if (offset.y() < m_entries.front().blockTop) return {};
        i = realizedEntryIndexAtY(offset.y());
    }
    return i < 0 ? QString() : m_entries[size_t(i)].nodeId;
}

// Answers for the exact point: in a padding, in a gap or over a component without a document part
// the result is empty. getDocumentPositionNearestToOffset falls back on a nearby block instead.
std::optional<DocumentPosition> SingleColumnDocumentLayout::getDocumentPositionAtOffset(QPointF offset) const {
    if (auto redirected = floatingChromeRedirect(offset)) return redirected;
    const int i = m_groups.empty() ? entryIndexAtY(offset.y()) : entryIndexContaining(offset);
    if (i < 0) return std::nullopt;
    const Entry &e = m_entries[size_t(i)];
    if (!e.rect.contains(offset) || !e.component || !e.component->documentComponent()) return std::nullopt;
    auto p = e.component->documentComponent()->getPositionAtOffset(offset - e.rect.topLeft());
    if (!p) return std::nullopt;
    return DocumentPosition(e.nodeId, *p);
}

// Maps a point to the closest position. Above the first selectable block that is its beginning,
// below the last one its end; in between, the point is clamped into the box of the nearest
// selectable block, which then gives the position.
std::optional<DocumentPosition> SingleColumnDocumentLayout::getDocumentPositionNearestToOffset(QPointF offset) const {
    if (auto redirected = floatingChromeRedirect(offset)) return redirected;
    int first = -1, last = -1;
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (selectableAt(i)) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return std::nullopt;
    if (!m_groups.empty()) {
        // Rows of columns: the bounds of the first and last blocks are their rows'.
        auto bounds = [this](int i) {
            const Entry &e = m_entries[size_t(i)];
            return e.group >= 0 ? m_groupRects[size_t(e.group)] : e.rect;
        };
        const QPointF p(std::clamp(offset.x(), 1.0, std::max(1.0, m_width - 1)), offset.y());
        if (p.y() < bounds(first).top())
            return DocumentPosition(m_entries[size_t(first)].nodeId, selectableAt(first)->getBeginningPosition());
        if (p.y() > bounds(last).bottom())
            return DocumentPosition(m_entries[size_t(last)].nodeId, selectableAt(last)->getEndPosition());
        const int best = closestSelectableEntry(p);
        if (best < 0) return std::nullopt;
        const Entry &e = m_entries[size_t(best)];
        // The 0.5 keeps y off the lower edge: in a box from 100 to 120 a point at 130 is read at
        // 19.5 from the top. The inner max keeps the bounds in order for a box without height, as
        // std::clamp requires.
        const QPointF local(std::clamp(p.x(), e.rect.left(), e.rect.right()) - e.rect.left(),
                            std::clamp(p.y(), e.rect.top(), std::max(e.rect.top(), e.rect.bottom() - 0.5)) - e.rect.top());
        auto position = selectableAt(best)->getPositionAtOffset(local);
        if (!position) return std::nullopt;
        return DocumentPosition(e.nodeId, *position);
    }
    if (offset.y() < m_entries[size_t(first)].rect.top())
        return DocumentPosition(m_entries[size_t(first)].nodeId, selectableAt(first)->getBeginningPosition());
    if (offset.y() >= m_entries[size_t(last)].rect.bottom())
        return DocumentPosition(m_entries[size_t(last)].nodeId, selectableAt(last)->getEndPosition());
    int i = realizedEntryIndexAtY(offset.y());
    // The neighbours get real heights before the distances are compared. This is a loop of its own
    // because a block that grows moves the ones after it, and measuring in the same loop would use
    // places that still change.
    for (int j = std::max(first, i - 1); j <= std::min(last, i + 1); ++j) componentAt(j);
    // Prefer the component whose box holds y; otherwise the closest selectable one.
    int best = -1;
    double bestDistance = 0;
    for (int j = std::max(first, i - 1); j <= std::min(last, i + 1); ++j) {
        if (!selectableAt(j)) continue;
        const QRectF &r = m_entries[size_t(j)].rect;
        const double d = offset.y() < r.top() ? r.top() - offset.y() : offset.y() > r.bottom() ? offset.y() - r.bottom() : 0;
        if (best < 0 || d < bestDistance) {
            best = j;
            bestDistance = d;
        }
    }
    // If none of these blocks can be selected, the nearest selectable one further up is taken, and
    // the first one as a last resort.
    if (best < 0) {
        for (int j = i; j >= first; --j)
            if (selectableAt(j)) {
                best = j;
                break;
            }
    }
    if (best < 0) best = first;
    // The block chosen may be one further up that still holds an estimate, so it is laid out
    // before its box is used.
    componentAt(best);
    const Entry &e = m_entries[size_t(best)];
    const QPointF local(std::clamp(offset.x(), e.rect.left(), e.rect.right()) - e.rect.left(),
                        std::clamp(offset.y(), e.rect.top(), std::max(e.rect.top(), e.rect.bottom() - 0.5)) - e.rect.top());
    auto p = selectableAt(best)->getPositionAtOffset(local);
    if (!p) return std::nullopt;
    return DocumentPosition(e.nodeId, *p);
}

// Passes over blocks at the end that cannot show a selection; empty if there is no other block.
std::optional<DocumentPosition> SingleColumnDocumentLayout::findLastSelectablePosition() const {
    for (int i = int(m_entries.size()) - 1; i >= 0; --i)
        if (VisualComponent *c = selectableAt(i)) return DocumentPosition(m_entries[size_t(i)].nodeId, c->getEndPosition());
    return std::nullopt;
}

// Turns a dragged rectangle into a selection from the first to the last selectable block it
// reaches. The direction is kept: a drag upwards has its base in the lower block.
std::optional<DocumentSelection> SingleColumnDocumentLayout::getDocumentSelectionInRegion(QPointF base,
                                                                                          QPointF extent) const {
    const QRectF region = QRectF(base, extent).normalized();
    if (!m_groups.empty()) return selectionInRegionWithGroups(base, extent);
    int top = -1, bottom = -1;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        if (!selectableAt(i)) continue;
        const QRectF &r = m_entries[size_t(i)].rect;
        // Just the vertical overlap counts: in a single column, a drag through the margin beside
        // the text selects the lines next to it.
        if (r.bottom() < region.top() || r.top() > region.bottom()) continue;
        if (top < 0) top = i;
        bottom = i;
    }
    if (top < 0) return std::nullopt;
    componentAt(top);
    componentAt(bottom);
    auto positionIn = [this](int i, QPointF point) {
        const Entry &e = m_entries[size_t(i)];
        VisualComponent *c = selectableAt(i);
        if (point.y() < e.rect.top()) return c->getBeginningPosition();
        // The limit is the bottom of the caret at the end and not that of the box, so a point
        // under the last line of a taller box gives the end position.
        const QRectF endCaret = c->getRectForPosition(c->getEndPosition());
        if (point.y() > e.rect.top() + endCaret.bottom()) return c->getEndPosition();
        return c->getPositionAtOffset(point - e.rect.topLeft()).value_or(c->getBeginningPosition());
    };
    // At equal y the base counts as the top point, so a drag to the left within one line still
    // keeps its base as the base.
    const bool upstream = base.y() > extent.y();
    const QPointF topPoint = upstream ? extent : base;
    const QPointF bottomPoint = upstream ? base : extent;
    DocumentPosition first(m_entries[size_t(top)].nodeId, positionIn(top, topPoint));
    DocumentPosition second(m_entries[size_t(bottom)].nodeId, positionIn(bottom, bottomPoint));
    return upstream ? DocumentSelection(second, first) : DocumentSelection(first, second);
}

// Runs a geometry query and answers with the fallback if the component throws
// std::invalid_argument, asking for another layout so that a later query may succeed. Other
// exceptions pass through.
template <class Query>
std::optional<QRectF> SingleColumnDocumentLayout::geometryOr(Query &&query, std::optional<QRectF> fallback) const {
    try {
        return query();
    } catch (const std::invalid_argument &e) {
        scheduleGeometryRetry(e.what());
        return fallback;
    }
}

// Asks for one more layout after the current event, with one request waiting at a time. The limit
// ends a loop in which a block fails after each pass; a sync or changed content starts the count
// again. The warning flag keeps further queries from repeating the message.
void SingleColumnDocumentLayout::scheduleGeometryRetry(const char *what) const {
    if (m_geometryRetryScheduled) return;
    if (m_geometryRetries >= kMaxGeometryRetries) {
        if (!m_geometryGiveUpLogged) {
            m_geometryGiveUpLogged = true;
            qCWarning(lcEditor).noquote() << "[layout] a block still cannot answer its geometry after" << m_geometryRetries
                                          << "relayouts; showing its fallback:" << what;
        }
        return;
    }
    m_geometryRetryScheduled = true;
    ++m_geometryRetries;
    // Const queries lead here, hence the const_cast. The weak pointer covers a layout that is
    // destroyed before the timer fires.
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), self = const_cast<SingleColumnDocumentLayout *>(this)] {
        if (alive.expired()) return;
        self->m_geometryRetryScheduled = false;
        self->m_needsLayout = true;
        if (self->m_onBuildScheduled) self->m_onBuildScheduled();
    });
}

std::optional<QRectF> SingleColumnDocumentLayout::getRectForPosition(const DocumentPosition &position) const {
    const int i = m_index.value(position.nodeId(), -1);
    if (i < 0 || !componentAt(i)) return std::nullopt;
    VisualComponent *c = m_entries[size_t(i)].component->documentComponent();
    if (!c) return std::nullopt;
    // Read after componentAt, which may have changed the height. The fallback is made from it: a
    // caret of width 0 as high as the block, at its left edge.
    const QRectF box = m_entries[size_t(i)].rect;
    return geometryOr([&] { return std::optional<QRectF>(c->getRectForPosition(position.nodePosition()).translated(box.topLeft())); },
                      QRectF(box.left(), box.top(), 0, box.height()));
}

// Prepares the fallback first: the boxes of the two end blocks united, or the one that exists. It
// is coarser than the selection but lies in the right place.
std::optional<QRectF> SingleColumnDocumentLayout::getRectForSelection(const DocumentPosition &base,
                                                                      const DocumentPosition &extent) const {
    const int bi = m_index.value(base.nodeId(), -1), ei = m_index.value(extent.nodeId(), -1);
    std::optional<QRectF> boxes;
    if (bi >= 0 && componentAt(bi)) boxes = m_entries[size_t(bi)].rect;
    if (ei >= 0 && componentAt(ei)) boxes = boxes ? boxes->united(m_entries[size_t(ei)].rect) : m_entries[size_t(ei)].rect;
    return geometryOr([&] { return rectForSelection(base, extent); }, boxes);
}

// Within one block the component answers alone. Otherwise the result unites the first block from
// the position to its end, the boxes between, and the last block from its beginning to the
// position.
std::optional<QRectF> SingleColumnDocumentLayout::rectForSelection(const DocumentPosition &base,
                                                                   const DocumentPosition &extent) const {
    int bi = m_index.value(base.nodeId(), -1), ei = m_index.value(extent.nodeId(), -1);
    if (bi < 0 || ei < 0) return std::nullopt;
    auto comp = [this](int i) {
        Component *c = componentAt(i);
        return c ? c->documentComponent() : nullptr;
    };
    if (bi == ei) {
        VisualComponent *c = comp(bi);
        if (!c) return std::nullopt;
        return c->getRectForSelection(base.nodePosition(), extent.nodePosition())
            .translated(m_entries[size_t(bi)].rect.topLeft());
    }
    DocumentPosition up = base, down = extent;
    if (bi > ei) {
        std::swap(up, down);
        std::swap(bi, ei);
    }
    // Starts as a null rectangle; united() with a null one returns the other, so an end without a
    // document component adds nothing.
    QRectF result;
    if (VisualComponent *c = comp(bi))
        result = c->getRectForSelection(up.nodePosition(), c->getEndPosition()).translated(m_entries[size_t(bi)].rect.topLeft());
    // The blocks between are taken as they stand, estimated or not, so a selection across a long
    // document does not lay out the whole of it.
    for (int i = bi + 1; i < ei; ++i) result = result.united(m_entries[size_t(i)].rect);
    if (VisualComponent *c = comp(ei))
        result = result.united(c->getRectForSelection(c->getBeginningPosition(), down.nodePosition())
                                   .translated(m_entries[size_t(ei)].rect.topLeft()));
    return result;
}

std::optional<QRectF> SingleColumnDocumentLayout::getEdgeForPosition(const DocumentPosition &position) const {
    const int i = m_index.value(position.nodeId(), -1);
    if (i < 0 || !componentAt(i) || !m_entries[size_t(i)].component->documentComponent()) return std::nullopt;
    VisualComponent *c = m_entries[size_t(i)].component->documentComponent();
    const QRectF box = m_entries[size_t(i)].rect;
    return geometryOr([&] { return std::optional<QRectF>(c->getEdgeForPosition(position.nodePosition()).translated(box.topLeft())); },
                      QRectF(box.left(), box.top(), 0, box.height()));
}

QPointF SingleColumnDocumentLayout::getDocumentOffsetFromAncestorOffset(QPointF o) const {
    // Without a mapping the coordinates are taken to be the same; the two conversions below do
    // likewise.
    return m_fromAncestor ? m_fromAncestor(o) : o;
}
QPointF SingleColumnDocumentLayout::getAncestorOffsetFromDocumentOffset(QPointF o) const {
    return m_toAncestor ? m_toAncestor(o) : o;
}
QPointF SingleColumnDocumentLayout::getGlobalOffsetFromDocumentOffset(QPointF o) const {
    return m_toGlobal ? m_toGlobal(o) : o;
}

// Selection by a dragged rectangle when blocks may stand side by side. Hits need an overlap on
// both axes, so a block in the next column is not hit by a drag that stays in its own. first and
// last follow document order, not the place on screen.
std::optional<DocumentSelection> SingleColumnDocumentLayout::selectionInRegionWithGroups(QPointF from, QPointF to) const {
    const QRectF region = QRectF(from, to).normalized();
    struct Hit {
        int index;
        NodePosition fromPosition, toPosition;
    };
    auto positionIn = [this](int i, QPointF point) {
        const Entry &e = m_entries[size_t(i)];
        VisualComponent *c = selectableAt(i);
        const QPointF local = point - e.rect.topLeft();
        if (local.y() < 0) return c->getBeginningPosition();
        if (local.y() > c->getRectForPosition(c->getEndPosition()).bottom()) return c->getEndPosition();
        return c->getPositionAtOffset(local).value_or(c->getBeginningPosition());
    };
    std::optional<Hit> first, last;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        if (!selectableAt(i)) continue;
        const QRectF &c = m_entries[size_t(i)].rect;
        // Strict comparisons leave out blocks that merely touch the region's edge. A straight
        // vertical drag, whose region has no width, still hits a block it runs through.
        if (!(region.right() > c.left() && c.right() > region.left() && region.bottom() > c.top() &&
              c.bottom() > region.top()))
            continue;
        // Both ends of the drag are mapped into the block, since it is not known yet whether it
        // will hold the base, the extent or both.
        const Hit hit{i, positionIn(i, from), positionIn(i, to)};
        if (!first) first = hit;
        last = hit;
    }
    if (!first) return std::nullopt;
    const QString &firstId = m_entries[size_t(first->index)].nodeId;
    const QString &lastId = m_entries[size_t(last->index)].nodeId;
    if (first->index == last->index)
        return DocumentSelection(DocumentPosition(firstId, first->fromPosition), DocumentPosition(firstId, first->toPosition));
    if (from.y() < to.y())
        return DocumentSelection(DocumentPosition(firstId, first->fromPosition), DocumentPosition(lastId, last->toPosition));
    return DocumentSelection(DocumentPosition(lastId, last->fromPosition), DocumentPosition(firstId, first->toPosition));
}

} // namespace folivane
