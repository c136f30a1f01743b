/*
 * Keeps a laid-out view model in step with a mutable document. Document events and phase callbacks
 * merely record what became dirty; updateViewModel later turns those records into a new view model
 * through createNewViewModel, which builds bare components and sends them through the style phases
 * in order. m_earliestDirtyPhase ties this together: it is the index of the first phase to rerun,
 * and a value equal to the pipeline's size means clean. incrementalDirtySet decides whether a few
 * nodes can be rebuilt or the whole document must be. Listeners are told when the presenter leaves
 * the clean state, and after an update which node ids differ.
 */
#include "folivane/layout/layout_presenter.h"

#include "folivane/model/document_change.h"
#include "folivane/model/mutable_document.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

namespace folivane {

// Takes members by reference and leaves them empty and ready for reuse on both paths. At kMinBatch
// entries or more the contents move into m_released; a smaller table is cleared on the spot.
template <class Table> void SingleColumnLayoutPresenter::letGo(Table &table) {
    if (size_t(table.size()) >= DeferredRelease::kMinBatch)
        m_released.keep(std::exchange(table, Table{}));
    else
        table.clear();
}

// The type is the exact dynamic type, while the list item flag comes from a dynamic_cast and so is
// also true for classes derived from ListItemNode.
NodeSig NodeSig::of(const DocumentNode &node) {
    return {std::type_index(typeid(node)), dynamic_cast<const ListItemNode *>(&node) != nullptr, node.metadata()};
}

// Compares type, list item flag and metadata but not the node's text, so typing inside a node
// keeps its shape while a new alignment or block type in the metadata does not.
bool NodeSig::sameShapeAs(const DocumentNode &node) const {
    if (std::type_index(typeid(node)) != type) return false;
    if ((dynamic_cast<const ListItemNode *>(&node) != nullptr) != isListItem) return false;
    const QVariantMap current = node.metadata();
    if (current.size() != metadata.size()) return false;
    // With the sizes already equal, looking up the current keys in the stored map is enough: a key
    // that was swapped for another fails the lookup, so no second pass in the other direction is
    // needed.
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        auto stored = metadata.constFind(it.key());
        if (stored == metadata.cend() || !(stored.value() == it.value())) return false;
    }
    return true;
}

// The typeid test also turns away classes derived from ParagraphNode. incrementalDirtySet relies
// on this check before it treats an insertion or removal as a local matter.
bool isPlainParagraph(const DocumentNode &node) {
    if (typeid(node) != typeid(ParagraphNode)) return false;
    const QVariantMap md = node.metadata();
    const QVariant bt = md.value(NodeMetadata::blockType);
    // value() gives an invalid QVariant for a missing key, and a key that holds a null value is
    // accepted in the same way.
    if (bt.isValid() && !bt.isNull() && bt.toString() != BlockTypes::paragraph) return false;
    for (auto it = md.cbegin(); it != md.cend(); ++it)
        if (it.key() != NodeMetadata::blockType && it.key() != NodeMetadata::textAlign) return false;
    return true;
}

// The per-phase vectors run parallel to m_pipeline, one slot per phase. A slot starts with no
// output and dirty for all nodes, which makes the first build style everything.
SingleColumnLayoutPresenter::SingleColumnLayoutPresenter(MutableDocument &document, ComponentBuilders builders,
                                                         std::vector<StylePhasePtr> pipeline)
    : m_document(document), m_builders(std::move(builders)), m_pipeline(std::move(pipeline)) {
    for (int i = 0; i < int(m_pipeline.size()); ++i) {
        m_phaseViewModels.push_back(nullptr);
        m_phaseDirty.push_back(true);
        m_phaseDirtyNodeIds.push_back(std::nullopt);
        // The index is captured by value so that a phase's callback finds its own slot. The
        // callback also holds this, so the presenter must stay at the same address; its copy
        // operations are deleted.
        m_pipeline[i]->setDirtyCallback([this, i](const OptionalNodeIds &ids) { onPhaseDirty(i, ids); });
    }
    // Needs the phase slots filled above, because the build indexes them. Without an old view
    // model or a diff there is nothing to compare, so no change report is prepared.
    m_viewModel = createNewViewModel(nullptr, nullptr);
    m_documentListener = m_document.addListener([this](const DocumentChangeLog &log) { onDocumentChange(log); });
}

SingleColumnLayoutPresenter::~SingleColumnLayoutPresenter() { dispose(); }

// Safe to call again, as the destructor does after an explicit call. The document is held by
// reference and must still be alive here, since the presenter's listener is taken off it.
void SingleColumnLayoutPresenter::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_listeners.clear();
    m_document.removeListener(m_documentListener);
    for (auto &phase : m_pipeline) phase->dispose();
}

// Handles count up from 1 and are not reused after a removal, so a stale handle cannot hit a later
// listener.
int SingleColumnLayoutPresenter::addChangeListener(SingleColumnLayoutPresenterChangeListener listener) {
    const int handle = m_nextListener++;
    m_listeners.emplace_back(handle, std::move(listener));
    return handle;
}

// An unknown or already removed handle changes nothing.
void SingleColumnLayoutPresenter::removeChangeListener(int handle) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
        if (it->first == handle) {
            m_listeners.erase(it);
            return;
        }
}

void SingleColumnLayoutPresenter::notifyMarkedDirty() {
    // Iterates over a copy so that a callback may add or remove listeners without invalidating the
    // loop. A listener removed by an earlier callback is still called in this round. The view
    // model reports below do the same.
    const auto snapshot = m_listeners;
    for (const auto &[h, l] : snapshot)
        if (l.onPresenterMarkedDirty) l.onPresenterMarkedDirty();
}

// Merges a phase's request into what is already pending for it. An absent id set means all nodes
// and wins over any list: {a} followed by {b} gives {a, b}, a request for all then drops the list,
// and later ids cannot narrow it again.
void SingleColumnLayoutPresenter::onPhaseDirty(int i, const OptionalNodeIds &ids) {
    if (m_phaseDirty[i]) {
        if (m_phaseDirtyNodeIds[i]) {
            if (ids)
                m_phaseDirtyNodeIds[i]->insert(ids->begin(), ids->end());
            else
                m_phaseDirtyNodeIds[i] = std::nullopt;
        }
    } else {
        m_phaseDirtyNodeIds[i] = ids;
    }
    m_phaseDirty[i] = true;
    // Must be read before the minimum is taken. Later phases consume this phase's output, so
    // everything from the lowest dirty index onward reruns; further requests before the next
    // update stay silent.
    const bool wasClean = m_earliestDirtyPhase == int(m_pipeline.size());
    m_earliestDirtyPhase = std::min(m_earliestDirtyPhase, i);
    if (wasClean) notifyMarkedDirty();
}

// Sorts the events into the pending sets without building anything. A document change alters the
// base components, so work restarts at phase 0 whatever was dirty before.
void SingleColumnLayoutPresenter::onDocumentChange(const DocumentChangeLog &log) {
    const bool wasClean = m_earliestDirtyPhase == int(m_pipeline.size());
    m_earliestDirtyPhase = 0;
    if (log.changes().size() >= DeferredRelease::kMinBatch)
        m_removedNodes.reserve(m_removedNodes.size() + qsizetype(log.changes().size()));
    for (const auto &change : log.changes()) {
        if (auto *removed = dynamic_cast<const NodeRemovedEvent *>(change.get())) {
            // The node itself is kept, not just its id: incrementalDirtySet must inspect its type
            // and metadata after the document has dropped it.
            m_removedNodes[removed->nodeId()] = removed->removedNode();
        } else if (auto *inserted = dynamic_cast<const NodeInsertedEvent *>(change.get())) {
            m_insertedNodeIds.insert(inserted->nodeId());
        } else if (auto *changed = dynamic_cast<const NodeChangeEvent *>(change.get())) {
            m_changedNodeIds.insert(changed->nodeId());
        } else {
            // An event of any other kind says nothing usable about which nodes it touched, so the
            // next update rebuilds everything.
            m_needsFullRebuild = true;
        }
    }
    if (wasClean) notifyMarkedDirty();
}

// The ids join those of real content changes and pass the same checks in incrementalDirtySet, so
// marking a list item, for example, leads to a full rebuild. An empty set leaves a clean presenter
// clean.
void SingleColumnLayoutPresenter::markNodesChanged(const NodeIdSet &nodeIds) {
    if (nodeIds.empty()) return;
    const bool wasClean = m_earliestDirtyPhase == int(m_pipeline.size());
    m_earliestDirtyPhase = 0;
    m_changedNodeIds.insert(nodeIds.begin(), nodeIds.end());
    if (wasClean) notifyMarkedDirty();
}

// A cheap test whose cost follows the number of changed nodes, not the length of the document.
// True lets createNewViewModel use m_lastNodeIds instead of collecting all ids again; false only
// means the order has to be checked in full.
bool SingleColumnLayoutPresenter::orderKnownUnchanged() const {
    if (m_needsFullRebuild || !m_cachedBaseViewModel || !m_insertedNodeIds.empty() || !m_removedNodes.empty())
        return false;
    if (size_t(m_document.nodeCount()) != m_lastNodeIds.size() ||
        m_cachedBaseViewModel->componentViewModels().size() != m_lastNodeIds.size())
        return false;
    // Only content changes were told: each changed node must still sit where it sat.
    for (const QString &id : m_changedNodeIds) {
        const int index = m_document.getNodeIndexById(id);
        if (index < 0 || !sameNodeId(m_lastNodeIds[size_t(index)], id)) return false;
    }
    return true;
}

// Works out which nodes need a new base component; no value means that everything must be rebuilt.
// It only reads the pending state, because the caller still needs those sets afterwards. With
// orderUnchanged, ids is m_lastNodeIds itself.
std::optional<NodeIdSet> SingleColumnLayoutPresenter::incrementalDirtySet(const std::vector<QString> &ids,
                                                                          bool orderUnchanged) const {
    if (m_needsFullRebuild || !m_cachedBaseViewModel) return std::nullopt;
    NodeIdSet inserted = m_insertedNodeIds;
    // The removed nodes are copied only when some of them came back (a delete of almost
    // everything removes thousands and inserts none).
    std::optional<RemovedNodes> removedCopy;
    NodeIdSet changed = m_changedNodeIds;
    // A node both removed and inserted since the last update counts as changed. One that was new
    // and is gone again thus drops out of both sets and is skipped below when the document has no
    // index for it; one that came back elsewhere is caught by the order comparison.
    for (auto it = inserted.begin(); it != inserted.end();) {
        if ((removedCopy ? *removedCopy : m_removedNodes).contains(*it)) {
            if (!removedCopy) removedCopy = m_removedNodes;
            changed.insert(*it);
            removedCopy->remove(*it);
            it = inserted.erase(it);
        } else {
            ++it;
        }
    }
    const auto &removed = removedCopy ? *removedCopy : m_removedNodes;
    // More nodes removed than are left (a delete of almost everything): building what is left
    // afresh costs less than proving that the removed ones leave the others as they were.
    if (removed.size() > qsizetype(ids.size())) return std::nullopt;
    // Inserted nodes are rebuilt anyway and have no earlier signature to compare, and removed ones
    // have nothing left to rebuild.
    for (const auto &id : inserted) changed.erase(id);
    if (!changed.empty())
        for (auto it = removed.cbegin(); it != removed.cend(); ++it) changed.erase(it.key());

    std::set<int> neighbours;
    if (inserted.empty() && removed.empty()) {
        if (ids.size() != m_lastNodeIds.size()) return std::nullopt;
        if (!orderUnchanged) {
            for (size_t k = 0; k < ids.size(); ++k)
                if (!sameNodeId(ids[k], m_lastNodeIds[k])) return std::nullopt;
        }
    } else {
        // Only plain paragraphs may come or go incrementally: their effect is taken to reach no
        // further than the nodes beside them. Any other kind forces a full rebuild.
        for (const auto &id : inserted) {
            auto node = m_document.getNodeById(id);
            if (!node || !isPlainParagraph(*node)) return std::nullopt;
        }
        for (const auto &node : removed)
            if (!node || !isPlainParagraph(*node)) return std::nullopt;
        size_t i = 0, j = 0;
        size_t countedInserted = 0, countedRemoved = 0;
        // Walks the new list with i and the last one with j, stepping over announced insertions
        // and removals; everything else must match pairwise. From [a, b, c] to [a, x, c] with b
        // removed and x inserted, x marks positions 0 and 2, b marks 1 and 2, and both walks end
        // at 3. Positions are always those of the new list.
        while (i < ids.size() || j < m_lastNodeIds.size()) {
            if (i < ids.size() && inserted.count(ids[i])) {
                if (i > 0) neighbours.insert(int(i) - 1);
                if (i + 1 < ids.size()) neighbours.insert(int(i) + 1);
                ++countedInserted;
                ++i;
            } else if (j < m_lastNodeIds.size() && removed.contains(m_lastNodeIds[j])) {
                if (i > 0) neighbours.insert(int(i) - 1);
                if (i < ids.size()) neighbours.insert(int(i));
                ++countedRemoved;
                ++j;
            } else {
                if (i >= ids.size() || j >= m_lastNodeIds.size() || ids[i] != m_lastNodeIds[j]) return std::nullopt;
                ++i;
                ++j;
            }
        }
        // Every announced insertion and removal must have been met in the walk; otherwise the
        // events and the lists tell different stories and the result cannot be relied on.
        if (countedInserted != inserted.size() || countedRemoved != removed.size()) return std::nullopt;
    }

    NodeIdSet dirty = inserted;
    // Remembers each dirty node's current position to pass along with the lookup in the cached
    // base. Inserted nodes may lack an entry, as that lookup is skipped for them.
    std::map<QString, size_t> dirtyIndex;
    for (int n : neighbours) {
        dirty.insert(ids[size_t(n)]);
        dirtyIndex[ids[size_t(n)]] = size_t(n);
    }
    for (const QString &id : changed) {
        const int index = m_document.getNodeIndexById(id);
        if (index < 0 || size_t(index) >= ids.size()) continue; // no longer in the document
        const size_t i = size_t(index);
        auto node = m_document.getNodeAt(index);
        if (!node || dynamic_cast<const ListItemNode *>(node.get())) return std::nullopt;
        // The signature dates from the last build of this node's component. A node without one,
        // one that was a list item or one whose shape differs may affect more than its neighbours,
        // so the whole document is rebuilt.
        auto sig = m_nodeSignatures.constFind(ids[i]);
        if (sig == m_nodeSignatures.cend() || sig->isListItem || !sig->sameShapeAs(*node)) return std::nullopt;
        if (m_contentReadByNoNeighbour && m_contentReadByNoNeighbour(*node)) {
            dirty.insert(ids[i]);
            dirtyIndex[ids[i]] = i;
            continue;
        }
        // The node and the ones on either side, clamped to the list: of 5 nodes, index 0 gives 0
        // to 1 and index 4 gives 3 to 4. The size is at least 1 here because i is a valid index,
        // so the subtraction cannot wrap.
        for (size_t k = (i > 0 ? i - 1 : 0); k <= std::min(i + 1, ids.size() - 1); ++k) {
            dirty.insert(ids[k]);
            dirtyIndex[ids[k]] = k;
        }
    }
    for (const auto &id : dirty)
        if (!inserted.count(id) && !m_cachedBaseViewModel->getComponentViewModelByNodeId(id, dirtyIndex[id]))
            return std::nullopt;
    // A list item beside an inserted or removed paragraph also rules out the local rebuild.
    for (int n : neighbours) {
        auto node = m_document.getNodeById(ids[size_t(n)]);
        if (!node || dynamic_cast<const ListItemNode *>(node.get())) return std::nullopt;
    }
    return dirty;
}

// Builds or reuses the base, then runs the phases from the first dirty one on and returns the last
// output. Both pointers are null for the first build. Otherwise old may come back empty, in which
// case diff holds what the change report needs.
LayoutViewModelPtr SingleColumnLayoutPresenter::createNewViewModel(LayoutViewModelPtr *old, PendingDiff *diff) {
    const int phaseCount = int(m_pipeline.size());
    LayoutViewModelPtr input;
    NodeIdSet documentDirty;
    bool full = false;
    bool sameOrder = true;
    // When only phases are dirty, the stored output of the phase before the first dirty one is the
    // input. The base is not touched and documentDirty stays empty.
    if (m_earliestDirtyPhase > 0 && m_earliestDirtyPhase < phaseCount && m_phaseViewModels[m_earliestDirtyPhase - 1]) {
        input = m_phaseViewModels[m_earliestDirtyPhase - 1];
    } else {
        m_earliestDirtyPhase = 0;
        // When only content changes were told and every changed node sits where it sat, the
        // order is the last one: the id list is neither rebuilt nor compared.
        const bool orderUnchanged = orderKnownUnchanged();
        std::vector<QString> ids;
        if (!orderUnchanged) {
            ids.reserve(size_t(m_document.nodeCount()));
            for (const auto &node : m_document) ids.push_back(node->id());
        }
        const auto dirtySet = incrementalDirtySet(orderUnchanged ? m_lastNodeIds : ids, orderUnchanged);
        full = !dirtySet;
        if (dirtySet) {
            documentDirty = *dirtySet;
            // Signatures of removed nodes would otherwise pile up. A node that came back is in the
            // dirty set, so it is rebuilt and gets its signature again below.
            for (auto it = m_removedNodes.cbegin(); it != m_removedNodes.cend(); ++it) m_nodeSignatures.remove(it.key());
        }
        std::vector<ComponentViewModelPtr> components;
        std::vector<const DocumentNode *> rebuilt;
        auto buildViewModel = [this](const DocumentNodePtr &node) {
            MutableComponentViewModelPtr vm;
            // The order of the builders matters: the first one to return a view model wins. A node
            // that none of them accepts ends the update with the exception.
            for (const auto &builder : m_builders) {
                vm = builder->createViewModel(m_document, node);
                if (vm) break;
            }
            if (!vm)
                throw std::runtime_error(
                    ("Couldn't find styler to create component for document node: " + node->typeName()).toStdString());
            return vm;
        };
        // Tests the raw pending sets, so a node removed and inserted again takes the general path
        // even if the order came out the same. The test of full comes first because the cached
        // base may be null when it is set.
        sameOrder = !full && m_insertedNodeIds.empty() && m_removedNodes.empty() &&
                    m_cachedBaseViewModel->componentViewModels().size() == m_lastNodeIds.size() &&
                    size_t(m_document.nodeCount()) == m_lastNodeIds.size();
        if (sameOrder) {
            // Only content changed: the cached base with the dirty nodes rebuilt, in the same order.
            const auto positionIndex = m_cachedBaseViewModel->positionIndex();
            const auto &positions = *positionIndex;
            components = SingleColumnLayoutViewModel::takeOrCopyComponents(m_cachedBaseViewModel);
            for (const QString &id : documentDirty) {
                const int at = positions.value(id, -1);
                DocumentNodePtr node = at >= 0 ? m_document.getNodeAt(at) : nullptr;
                if (!node || !sameNodeId(node->id(), id)) continue;
                components[size_t(at)] = buildViewModel(node);
                rebuilt.push_back(node.get());
            }
            input = std::make_shared<SingleColumnLayoutViewModel>(std::move(components), EdgeInsets{}, positionIndex);
        } else {
            components.reserve(size_t(m_document.nodeCount()));
            size_t position = 0;
            for (const auto &node : m_document) {
                const size_t index = position++;
                if (full || documentDirty.count(node->id())) {
                    components.push_back(buildViewModel(node));
                    rebuilt.push_back(node.get());
                } else {
                    // Nodes outside the dirty set share their component with the previous base, so
                    // unchanged nodes cost no builder call.
                    components.push_back(m_cachedBaseViewModel->getComponentViewModelByNodeId(node->id(), index));
                }
            }
            input = std::make_shared<SingleColumnLayoutViewModel>(std::move(components));
        }
        letGo(std::exchange(m_cachedBaseViewModel, input));
        // The id list and the cached base must describe the same order, since the next update
        // compares the document with both. When the order was known, ids is empty and the stored
        // list stays.
        if (!orderUnchanged) m_lastNodeIds = std::move(ids);
        if (full) letGo(m_nodeSignatures);
        for (const DocumentNode *node : rebuilt) m_nodeSignatures.insert(node->id(), NodeSig::of(*node));
    }
    m_changedNodeIds.clear();
    m_insertedNodeIds.clear();
    letGo(m_removedNodes);
    m_needsFullRebuild = false;

    // Same order and no phase to run for every node: only the nodes marked dirty can come out
    // changed. Their old final components are kept for the change report, and the old view
    // model is let go, so each phase takes its previous output's list instead of copying it.
    if (diff && old && *old && sameOrder && !full && (*old)->componentViewModels().size() == size_t(m_document.nodeCount())) {
        bool everyPhaseIncremental = true;
        NodeIdSet candidates = documentDirty;
        for (int i = m_earliestDirtyPhase; i < phaseCount; ++i) {
            // A phase without an earlier output, or one dirty for all nodes, can change any
            // component, so the whole old view model is needed for the comparison.
            if (!m_phaseViewModels[i] || (m_phaseDirty[i] && !m_phaseDirtyNodeIds[i])) {
                everyPhaseIncremental = false;
                break;
            }
            if (m_phaseDirty[i]) candidates.insert(m_phaseDirtyNodeIds[i]->begin(), m_phaseDirtyNodeIds[i]->end());
        }
        if (everyPhaseIncremental) {
            const auto &oldComponents = (*old)->componentViewModels();
            const auto &positions = *(*old)->positionIndex();
            diff->targeted = true;
            // The old components must be copied out before the reset below, which may free the old
            // view model. Their positions hold for the new list too, as the order is the same. An
            // id the old list lacks is ignored.
            for (const QString &id : candidates) {
                const int at = positions.value(id, -1);
                if (at >= 0) diff->oldComponents.emplace_back(at, oldComponents[size_t(at)]);
            }
            old->reset();
        }
    }
    // A phase that handed its input on unchanged last time holds the same view model as the
    // phase before it; that one is let go too, so the phase before can take its list.
    std::vector<bool> handedOn(size_t(phaseCount), false);
    // Starts one past the first phase to run, because the output before that phase is this pass's
    // input and stays held.
    for (int i = m_earliestDirtyPhase + 1; i < phaseCount; ++i)
        if (m_phaseViewModels[i] && m_phaseViewModels[i] == m_phaseViewModels[i - 1]) {
            handedOn[size_t(i)] = true;
            m_phaseViewModels[i].reset();
        }

    // Grows from phase to phase, since a node restyled by one phase reaches the next as changed
    // input. With a dirty in the document and b in phase 1, phase 0 gets {a} and phase 1 and later
    // get {a, b}.
    NodeIdSet accumulated = documentDirty;
    for (int i = m_earliestDirtyPhase; i < phaseCount; ++i) {
        auto &phase = m_pipeline[size_t(i)];
        LayoutViewModelPtr result;
        const bool dirtyForAll = m_phaseDirty[i] && !m_phaseDirtyNodeIds[i];
        if (!full && !dirtyForAll && (m_phaseViewModels[i] || handedOn[size_t(i)])) {
            if (m_phaseDirty[i] && m_phaseDirtyNodeIds[i])
                accumulated.insert(m_phaseDirtyNodeIds[i]->begin(), m_phaseDirtyNodeIds[i]->end());
            // The phase's last output goes now: held by nothing else, its list is reused. A phase
            // that handed its input on had that input as its output, and the new input differs
            // from it only in the nodes restyled so far.
            LayoutViewModelPtr previous = handedOn[size_t(i)] ? input : std::move(m_phaseViewModels[i]);
            result = phase->styleIncremental(m_document, input, NodeIdSet(accumulated), previous);
            letGo(std::move(previous));
        }
        // No result means either that the incremental path was not open or that the phase declined
        // it. After a full pass any node may differ, so setting full makes the remaining phases
        // style everything as well.
        if (!result) {
            result = phase->style(m_document, input);
            full = true;
        }
        m_phaseDirty[i] = false;
        m_phaseDirtyNodeIds[i] = std::nullopt;
        letGo(std::exchange(m_phaseViewModels[i], result));
        input = result;
    }
    m_earliestDirtyPhase = phaseCount;
    if (diff) diff->anyPhaseFull = full;
    return input;
}

// Does nothing when clean. The current view model is moved out first so that the member does not
// keep its list shared; viewModel() is therefore null while the phases run. Listeners are called
// once the new one is in place.
void SingleColumnLayoutPresenter::updateViewModel() {
    if (m_earliestDirtyPhase == int(m_pipeline.size())) return;
    LayoutViewModelPtr old = std::move(m_viewModel);
    PendingDiff diff;
    m_viewModel = createNewViewModel(&old, &diff);
    // In the targeted case old has been reset, so the full comparison, which reads both lists, is
    // possible only in the other branch.
    if (diff.targeted)
        notifyListenersOfTargetedChanges(diff);
    else
        notifyListenersOfChanges(m_viewModel, old);
    letGo(std::move(old));
    if (diff.oldComponents.size() >= DeferredRelease::kMinBatch) m_released.keep(std::move(diff.oldComponents));
}


// A use count of 1 means that this parameter is the sole owner, so callers have to move their
// pointer in. In other cases, null included, the reference simply ends on return.
void SingleColumnLayoutPresenter::letGo(LayoutViewModelPtr viewModel) {
    if (viewModel && viewModel.use_count() == 1 && viewModel->componentViewModels().size() >= DeferredRelease::kMinBatch)
        m_released.keep(std::move(viewModel));
}

// Used only when the order is unchanged, so the added and moved lists are always empty and one
// position serves both lists.
void SingleColumnLayoutPresenter::notifyListenersOfTargetedChanges(const PendingDiff &diff) {
    const auto &newList = m_viewModel->componentViewModels();
    QStringList changed, removed;
    if (diff.anyPhaseFull) {
        // A phase styled every node afresh after the old view model went: every node is told
        // as changed but those whose old component is known to be equal.
        std::vector<ComponentViewModelPtr> known(newList.size());
        // Positions without a saved component stay null and are reported as changed. Of 4 nodes
        // with only position 1 saved and equal, 0, 2 and 3 are reported.
        for (const auto &[at, component] : diff.oldComponents) known[size_t(at)] = component;
        for (size_t i = 0; i < newList.size(); ++i) {
            const auto &o = known[i];
            const auto &c = newList[i];
            if (o && viewModelEquals(o, c)) continue;
            if (o && typeid(*o) != typeid(*c))
                removed << c->nodeId;
            else
                changed << c->nodeId;
        }
    } else {
        std::vector<std::pair<int, ComponentViewModelPtr>> ordered = diff.oldComponents;
        // The components were gathered in the iteration order of an id set; sorting by position
        // puts the report in document order.
        std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[at, o] : ordered) {
            const auto &c = newList[size_t(at)];
            if (viewModelEquals(o, c)) continue;
            if (typeid(*o) == typeid(*c))
                changed << c->nodeId;
            else
                removed << c->nodeId;
        }
    }
    if (changed.isEmpty() && removed.isEmpty()) return;
    const auto snapshot = m_listeners;
    for (const auto &[h, l] : snapshot)
        if (l.onViewModelChange) l.onViewModelChange({}, {}, changed, removed);
}

bool SingleColumnLayoutPresenter::notifyListenersOfRemovals(const LayoutViewModelPtr &newVm,
                                                             const LayoutViewModelPtr &oldVm) {
    // Nodes only removed (a delete of a long selection): the new list is the old one with
    // some left out, in the same order. The report is the one the general walk below gives,
    // in the old order: the left-out nodes removed, a kept node moved when its place changed,
    // else changed (or removed, for another type) when its view model differs. Node ids are
    // unique in a list, so one walk of both lists tells it.
    const auto &oldList = oldVm->componentViewModels();
    const auto &newList = newVm->componentViewModels();
    if (newList.size() >= oldList.size()) return false;
    std::vector<bool> kept(oldList.size(), false);
    size_t j = 0;
    // Matches greedily, each search going on from the last match. An inserted or reordered node
    // runs the search off the end, and false is returned before any listener was told, so the
    // caller can go on to the general walk.
    for (size_t i = 0; i < newList.size(); ++i) {
        while (j < oldList.size() && !sameNodeId(oldList[j]->nodeId, newList[i]->nodeId)) ++j;
        if (j == oldList.size()) return false;
        kept[j++] = true;
    }
    QStringList moved, changed, removed;
    size_t at = 0;
    for (size_t k = 0; k < oldList.size(); ++k) {
        if (!kept[k]) {
            removed << oldList[k]->nodeId;
            continue;
        }
        // The position in the new list, counting kept nodes only. From [a, b, c, d] to [a, c, d],
        // b is removed, c goes from 2 to 1 and d from 3 to 2, so both are moved, and only a is
        // compared.
        const size_t now = at++;
        const auto &o = oldList[k];
        const auto &c = newList[now];
        if (now != k)
            moved << c->nodeId;
        else if (viewModelEquals(o, c))
            continue;
        else if (typeid(*o) == typeid(*c))
            changed << c->nodeId;
        else
            removed << c->nodeId;
    }
    if (moved.isEmpty() && changed.isEmpty() && removed.isEmpty()) return true;
    const auto snapshot = m_listeners;
    for (const auto &[h, l] : snapshot)
        if (l.onViewModelChange) l.onViewModelChange({}, moved, changed, removed);
    return true;
}

// Tries the cheapest comparison first: the same order, then removals only, then the general walk
// with lookup tables. At most one of them reports, and an update without differences stays silent.
void SingleColumnLayoutPresenter::notifyListenersOfChanges(const LayoutViewModelPtr &newVm,
                                                           const LayoutViewModelPtr &oldVm) {
    // Same nodes in the same order (typing, selection): only content can differ.
    const auto &oldList = oldVm->componentViewModels();
    const auto &newList = newVm->componentViewModels();
    bool sameOrder = oldList.size() == newList.size();
    QStringList fastChanged, fastRemoved;
    for (size_t i = 0; sameOrder && i < newList.size(); ++i) {
        const auto &o = oldList[i];
        const auto &c = newList[i];
        // Components shared by both view models need no comparison of their contents.
        if (o == c) continue;
        // The results gathered so far are dropped at the first differing id; the walks below start
        // again from the beginning.
        if (!sameNodeId(o->nodeId, c->nodeId)) {
            sameOrder = false;
            break;
        }
        if (viewModelEquals(o, c)) continue;
        if (typeid(*o) == typeid(*c))
            fastChanged << c->nodeId;
        else
            fastRemoved << c->nodeId;
    }
    if (sameOrder) {
        if (fastChanged.isEmpty() && fastRemoved.isEmpty()) return;
        const auto snapshot = m_listeners;
        for (const auto &[h, l] : snapshot)
            if (l.onViewModelChange) l.onViewModelChange({}, {}, fastChanged, fastRemoved);
        return;
    }
    if (notifyListenersOfRemovals(newVm, oldVm)) return;
    enum class Mark { added, moved, changed, removed, unchanged };
    std::vector<std::pair<QString, Mark>> marks;
    QHash<QString, int> markIndex;
    QHash<QString, int> oldIndex;
    const auto &oldComponents = oldVm->componentViewModels();
    // Every old node starts as removed; the pass over the new list overwrites the mark of those
    // still present, so what keeps it is gone. The marks hold old nodes in old order, followed by
    // the new ones.
    for (int i = 0; i < int(oldComponents.size()); ++i) {
        const QString &id = oldComponents[size_t(i)]->nodeId;
        oldIndex.insert(id, i);
        if (!markIndex.contains(id)) {
            markIndex.insert(id, int(marks.size()));
            marks.emplace_back(id, Mark::removed);
        } else {
            marks[size_t(markIndex.value(id))].second = Mark::removed;
        }
    }
    const auto &newComponents = newVm->componentViewModels();
    for (int i = 0; i < int(newComponents.size()); ++i) {
        const auto &c = newComponents[size_t(i)];
        Mark mark;
        auto it = oldIndex.constFind(c->nodeId);
        if (it == oldIndex.cend()) {
            mark = Mark::added;
        } else if (it.value() != i) {
            // Position is tested before content, so a node that both moved and changed is told
            // only as moved. From [a, b] to [x, a, b], x is added and a and b are moved.
            mark = Mark::moved;
        } else {
            const auto &o = oldComponents[size_t(it.value())];
            if (viewModelEquals(o, c))
                mark = Mark::unchanged;
            else if (typeid(*o) == typeid(*c))
                mark = Mark::changed;
            else
                mark = Mark::removed;
        }
        if (markIndex.contains(c->nodeId)) {
            marks[size_t(markIndex.value(c->nodeId))].second = mark;
        } else {
            markIndex.insert(c->nodeId, int(marks.size()));
            marks.emplace_back(c->nodeId, mark);
        }
    }
    QStringList added, moved, changed, removed;
    for (const auto &[id, mark] : marks) {
        switch (mark) {
        case Mark::added: added << id; break;
        case Mark::moved: moved << id; break;
        case Mark::changed: changed << id; break;
        case Mark::removed: removed << id; break;
        case Mark::unchanged: break;
        }
    }
    if (added.isEmpty() && moved.isEmpty() && changed.isEmpty() && removed.isEmpty()) return;
    const auto snapshot = m_listeners;
    for (const auto &[h, l] : snapshot)
        if (l.onViewModelChange) l.onViewModelChange(added, moved, changed, removed);
}

} // namespace folivane
