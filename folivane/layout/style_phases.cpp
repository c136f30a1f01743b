/*
 * Styles the components of a layout view model in four phases: stylesheet rules, a node's own
 * width and padding, the selection, and the composing region. A whole pass builds a new list in
 * the input's order and hands on its position index; an incremental pass gives
 * styleIncrementalByNode a function that restyles one component. The selection and composing
 * region phases also listen to a notifier: on a change they compare the new value with what they
 * recorded earlier and mark the affected nodes dirty. Those records therefore have to be kept
 * current by the passes and the listeners together.
 */
#include "folivane/layout/style_phases.h"

#include "folivane/layout/deferred_release.h"
#include "folivane/layout/text_component.h"
#include "folivane/model/document_node.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

#include <stdexcept>

namespace folivane {

namespace {
// A component whose node is gone means that layout and document are out of step. The exception
// ends the pass, so callers use the result without a null check.
std::shared_ptr<const DocumentNode> requireNode(const MutableDocument &document, const QString &id) {
    auto node = document.getNodeById(id);
    if (!node) throw std::logic_error(("No node in the document for component " + id).toStdString());
    return node;
}
} // namespace

// --- stylesheet ---

EdgeInsets SingleColumnStylesheetStyler::documentPadding(const LayoutViewModelPtr &input) const {
    // The stylesheet's padding replaces the input's and is not added to it; the input's counts
    // only when the stylesheet has none.
    return m_stylesheet->documentPadding() ? *m_stylesheet->documentPadding() : input->padding();
}

ComponentViewModelPtr SingleColumnStylesheetStyler::styleComponent(const MutableDocument &document,
                                                                   const DocumentNode &node,
                                                                   MutableComponentViewModelPtr component) const {
    StyleMap styles;
    // These two are set before any rule runs, so a rule that gives the same keys meets them in
    // mergeFrom.
    styles.set(Styles::inlineTextStyler, m_stylesheet->inlineTextStyler());
    styles.set(Styles::inlineWidgetBuilders, m_stylesheet->inlineWidgetBuilders());
    for (const auto &rule : m_stylesheet->rules())
        if (rule.selector.matches(document, node)) styles.mergeFrom(rule.styler(document, node));
    // Applied once, after the last matching rule, so the component sees the combined map and not a
    // series of partial ones.
    component->applyStyles(styles);
    return component;
}

LayoutViewModelPtr SingleColumnStylesheetStyler::style(const MutableDocument &document, const LayoutViewModelPtr &vm) {
    std::vector<ComponentViewModelPtr> out;
    out.reserve(vm->componentViewModels().size());
    // Styling writes to a copy, because the input's components are shared and have to keep the
    // look they came with.
    for (const auto &c : vm->componentViewModels())
        out.push_back(styleComponent(document, *requireNode(document, c->nodeId), c->copy()));
    // Every whole pass keeps its input's order and so shares its position index: the next
    // incremental pass then restyles the dirty positions of this list without a walk of all.
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), documentPadding(vm), vm->positionIndex());
}

LayoutViewModelPtr SingleColumnStylesheetStyler::styleIncremental(const MutableDocument &document,
                                                                  const LayoutViewModelPtr &vm, const NodeIdSet &dirty,
                                                                  const LayoutViewModelPtr &previous) {
    // The padding is worked out just as in the whole pass, so both kinds of pass give the document
    // the same one.
    return styleIncrementalByNode(
        vm, dirty, previous,
        [&](MutableComponentViewModelPtr c) {
            const auto node = requireNode(document, c->nodeId);
            return styleComponent(document, *node, std::move(c));
        },
        documentPadding(vm));
}

// --- per-component ---

namespace {
// Width and padding are independent: one that the node's metadata lacks leaves the component's
// value alone. A node with just a width of 400 gets maxWidth 400 and keeps the padding that the
// input gave it.
ComponentViewModelPtr applyNodeLayoutStyles(const MutableDocument &document, MutableComponentViewModelPtr c) {
    const auto node = requireNode(document, c->nodeId);
    const auto styles = SingleColumnLayoutComponentStyles::fromMetadata(*node);
    if (styles.width) c->maxWidth = *styles.width;
    if (styles.padding) c->padding = *styles.padding;
    return c;
}
} // namespace

LayoutViewModelPtr SingleColumnLayoutCustomComponentStyler::style(const MutableDocument &document,
                                                                  const LayoutViewModelPtr &vm) {
    std::vector<ComponentViewModelPtr> out;
    out.reserve(vm->componentViewModels().size());
    // A node without a width or padding of its own keeps its input as it is: a copy would be
    // equal to it, and each copy is made and freed again for every node of a long document.
    for (const auto &c : vm->componentViewModels()) {
        const auto styles = SingleColumnLayoutComponentStyles::fromMetadata(*requireNode(document, c->nodeId));
        // The styles read here only decide whether a copy is worth making; applyNodeLayoutStyles
        // reads them again for the nodes that need one.
        out.push_back(styles.width || styles.padding ? applyNodeLayoutStyles(document, c->copy()) : c);
    }
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), vm->padding(), vm->positionIndex());
}

LayoutViewModelPtr SingleColumnLayoutCustomComponentStyler::styleIncremental(const MutableDocument &document,
                                                                             const LayoutViewModelPtr &vm,
                                                                             const NodeIdSet &dirty,
                                                                             const LayoutViewModelPtr &previous) {
    // A node that has lost its own width or padding needs no special case: the component handed in
    // has the input's values, and they stay.
    return styleIncrementalByNode(vm, dirty, previous, [&](MutableComponentViewModelPtr c) {
        return applyNodeLayoutStyles(document, std::move(c));
    });
}

// --- selection ---

SingleColumnLayoutSelectionStyler::SingleColumnLayoutSelectionStyler(const MutableDocument &document,
                                                                     SelectionNotifier &selection,
                                                                     SelectionStyles selectionStyles)
    : m_document(document), m_selection(&selection), m_styles(selectionStyles) {
    // The listener captures `this`, so it has to be removed before the object goes; dispose() does
    // that with the id kept here.
    m_listener = m_selection->addListener([this] { onSelectionChange(); });
}

// Within a destructor the virtual call resolves to this class's dispose(), which is the one that
// removes the listener.
SingleColumnLayoutSelectionStyler::~SingleColumnLayoutSelectionStyler() { dispose(); }

void SingleColumnLayoutSelectionStyler::dispose() {
    if (m_selection) {
        m_selection->removeListener(m_listener);
        // The null pointer marks the phase as disposed: a second call, such as the destructor's
        // after an explicit dispose(), skips the removal, and a later pass styles as if nothing
        // were selected.
        m_selection = nullptr;
    }
    SingleColumnLayoutStylePhase::dispose();
}

void SingleColumnLayoutSelectionStyler::setShouldDocumentShowCaret(bool show) {
    if (show == m_showCaret) return;
    m_showCaret = show;
    markDirty();
}

void SingleColumnLayoutSelectionStyler::setSelectionStyles(const SelectionStyles &styles) {
    // Text and selection-aware components carry the color even when unselected, so a real change
    // dirties the whole layout and not just the selected nodes.
    if (styles == m_styles) return;
    m_styles = styles;
    markDirty();
}

// Finds the dirty nodes by comparing the new selection with the records of the last styling. Say
// the selection runs from node A to C and its extent moves on to D. A is still the first node with
// the same share, and B was already styled as interior, so both are spared. C was an end and is
// now interior, and D has no record, so these two become dirty.
void SingleColumnLayoutSelectionStyler::onSelectionChange() {
    // Dirty: the nodes whose share of the selection may differ from their last styling. A node
    // styled as selected whole that stays strictly between the two ends keeps its share.
    std::vector<std::shared_ptr<const DocumentNode>> nodes;
    QString baseId, extentId;
    // With no selection both stay -1, so the index of a styled node that still exists is greater
    // than `to`, and the node is marked to lose its share.
    int from = -1, to = -1;
    if (m_selection && m_selection->value()) {
        const auto &selection = *m_selection->value();
        try {
            nodes = m_document.getNodesInside(selection.base(), selection.extent());
        } catch (const std::exception &e) {
            qCWarning(lcEditor).noquote() << "[SingleColumnLayoutSelectionStyler] onSelectionChange:" << e.what();
            // Without the node range there is no telling which nodes are affected, so all are
            // restyled.
            markDirty();
            return;
        }
        baseId = selection.base().nodeId();
        extentId = selection.extent().nodeId();
        if (!nodes.empty()) {
            // The selected nodes are taken as one unbroken run of the document, which two indexes
            // can describe: a first node at 4 and three nodes give 4 to 6.
            from = m_document.getNodeIndexById(nodes.front()->id());
            to = from + int(nodes.size()) - 1;
        }
    }
    std::vector<QString> dirty;
    // Styled nodes now outside the selection lose their share; nodes gone from the document
    // are forgotten (one that comes back is restyled as an inserted node).
    for (auto it = m_styledNodes.begin(); it != m_styledNodes.end();) {
        const int index = m_document.getNodeIndexById(it.key());
        if (index < 0) {
            m_endShares.remove(it.key());
            it = m_styledNodes.erase(it);
            continue;
        }
        if (index < from || index > to) dirty.push_back(it.key());
        ++it;
    }
    // The ends alone, as computeNodeSelection sees them: first and last of the selected nodes.
    SelectedNodes ends;
    if (!nodes.empty()) {
        // Two entries are enough, as computeNodeSelection only asks whether a node is first, last
        // or neither, and interior nodes do not reach it from here. With a single node the second
        // insert overwrites index 0 with 1; that has no effect when base and extent both lie in
        // that node, since the index is then not read.
        ends.nodes = {nodes.front(), nodes.back()};
        ends.indexById.insert(nodes.front()->id(), 0);
        ends.indexById.insert(nodes.back()->id(), 1);
    }
    for (const auto &node : nodes) {
        const QString &id = node->id();
        const auto styled = m_styledNodes.constFind(id);
        const bool interior = nodes.size() > 2 && id != baseId && id != extentId;
        if (interior) {
            // An interior node recorded as false was an end when last styled and may show just a
            // part of itself as selected.
            if (styled == m_styledNodes.cend() || !styled.value()) dirty.push_back(id);
            continue;
        }
        const auto kept = m_endShares.constFind(id);
        // A missing record counts as a change, and so does a share that can't be computed.
        // Otherwise the values decide: dragging the extent within one paragraph dirties that
        // paragraph and spares the one holding the base.
        if (styled == m_styledNodes.cend() || kept == m_endShares.cend() ||
            computeNodeSelection(*m_selection->value(), *node, ends) != std::optional(*kept))
            dirty.push_back(id);
    }
    // Most of a long document (select all): the whole pass restyles them all for less than
    // one by one, with the same result.
    if (dirty.size() >= DeferredRelease::kMinBatch && dirty.size() * 2 >= size_t(m_document.nodeCount())) {
        // Both limits have to be met. In a document of 1000 nodes, 500 dirty ones reach the half
        // and 499 do not; a count below kMinBatch stays incremental however large a part of the
        // document it is.
        markDirty();
        return;
    }
    markDirty(NodeIdSet(dirty.begin(), dirty.end()));
}

// Returns an empty list both for no selection and for a range the document can't resolve. A
// selection across nodes then gives no node a share, while one within a single node still works,
// because computeNodeSelection does not consult the list for it.
SingleColumnLayoutSelectionStyler::SelectedNodes
SingleColumnLayoutSelectionStyler::selectedNodes(const MutableDocument &document) const {
    if (!m_selection || !m_selection->value()) return {};
    const auto &s = *m_selection->value();
    try {
        SelectedNodes selected;
        selected.nodes = document.getNodesInside(s.base(), s.extent());
        selected.indexById.reserve(qsizetype(selected.nodes.size()));
        for (int i = 0; i < int(selected.nodes.size()); ++i) selected.indexById.insert(selected.nodes[size_t(i)]->id(), i);
        return selected;
    } catch (const std::exception &e) {
        qCWarning(lcEditor).noquote() << "[SingleColumnLayoutSelectionStyler] selectedNodes:" << e.what();
        return {};
    }
}

// Splits the selection by the node's place in the list. With the base at offset 5 of a first node
// of length 10 and the extent at offset 2 of the last, the first node gets 5 to 10, the last gets
// 0 to 2, and nodes between them are selected from beginning to end. A node outside the list, or
// one whose computation throws, has no share.
std::optional<StyledNodeSelection> SingleColumnLayoutSelectionStyler::computeNodeSelection(
    const DocumentSelection &selection, const DocumentNode &node, const SelectedNodes &selectedNodes) {
    const auto &base = selection.base();
    const auto &extent = selection.extent();
    if (base.nodeId() == extent.nodeId()) {
        if (base.nodeId() != node.id()) return std::nullopt;
        try {
            return StyledNodeSelection{{node.id(), node.computeSelection(base.nodePosition(), extent.nodePosition())},
                                       true, false};
        } catch (const std::exception &e) {
            qCWarning(lcEditor).noquote() << "[SingleColumnLayoutSelectionStyler] computeNodeSelection:" << e.what();
            return std::nullopt;
        }
    }
    const int index = selectedNodes.indexOf(node.id());
    if (index < 0) return std::nullopt;
    const bool holdsBase = base.nodeId() == node.id();
    try {
        if (index == 0) {
            // When the first node holds the extent, the selection was made backwards: the node's
            // share starts at its end position and goes back to the extent, which keeps the
            // direction.
            NodeSelection s = holdsBase ? node.computeSelection(base.nodePosition(), node.endPosition())
                                        : node.computeSelection(node.endPosition(), extent.nodePosition());
            // In each share returned by this function exactly one of isExtent and
            // highlightWhenEmpty is true: the node with the extent has the first, the others have
            // the second.
            return StyledNodeSelection{{node.id(), s}, !holdsBase, holdsBase};
        }
        if (index == int(selectedNodes.nodes.size()) - 1) {
            NodeSelection s = node.computeSelection(node.beginningPosition(),
                                                    holdsBase ? base.nodePosition() : extent.nodePosition());
            return StyledNodeSelection{{node.id(), s}, !holdsBase, holdsBase};
        }
        return StyledNodeSelection{{node.id(), node.computeSelection(node.beginningPosition(), node.endPosition())},
                                   false, true};
    } catch (const std::exception &e) {
        qCWarning(lcEditor).noquote() << "[SingleColumnLayoutSelectionStyler] computeNodeSelection:" << e.what();
        return std::nullopt;
    }
}

// Writes the node's share into `component`, which has to be a copy the caller owns, and records it
// for onSelectionChange. The caller removes the node's old records first; otherwise a former end
// that became interior would keep its outdated share in m_endShares.
ComponentViewModelPtr SingleColumnLayoutSelectionStyler::applySelection(
    const MutableDocument &document, MutableComponentViewModelPtr component, const SelectedNodes &nodes,
    std::shared_ptr<const DocumentNode> known) {
    const auto node = known ? std::move(known) : requireNode(document, component->nodeId);
    std::optional<StyledNodeSelection> nodeSelection;
    if (m_selection && m_selection->value()) nodeSelection = computeNodeSelection(*m_selection->value(), *node, nodes);
    if (nodeSelection) {
        // A share exists only if the notifier and its value were present just above, so both are
        // read here without a check.
        const auto &s = *m_selection->value();
        const int index = nodes.indexOf(node->id());
        const bool interior =
            s.base().nodeId() != s.extent().nodeId() && index > 0 && index < int(nodes.nodes.size()) - 1;
        m_styledNodes.insert(node->id(), interior);
        // An interior share is the whole node wherever the ends are, so the flag in m_styledNodes
        // is enough; the share of an end has to be kept for comparison.
        if (!interior) m_endShares.insert(node->id(), *nodeSelection);
    }
    if (dynamic_cast<const TextNode *>(node.get())) {
        if (auto *text = dynamic_cast<TextComponentViewModel *>(component.get())) {
            std::optional<TextNodeSelection> textSelection;
            if (nodeSelection && nodeSelection->selection.nodeSelection.isText())
                textSelection = nodeSelection->selection.nodeSelection.asText();
            // Assigned with or without a share: an empty value clears a selection the component
            // may have come with. A share that is not a text selection also leaves it empty.
            text->selection = textSelection;
            text->selectionColor = m_styles.selectionColor;
            text->highlightWhenEmpty = nodeSelection && nodeSelection->highlightWhenEmpty;
        }
    }
    // These components take the whole share with its flags, whereas a text component takes the
    // text range and highlightWhenEmpty.
    if (auto *aware = dynamic_cast<SelectionAwareViewModelMixin *>(component.get())) {
        aware->selection = nodeSelection;
        aware->selectionColor = m_styles.selectionColor;
    }
    return component;
}

LayoutViewModelPtr SingleColumnLayoutSelectionStyler::style(const MutableDocument &document,
                                                            const LayoutViewModelPtr &vm) {
    // The record of a long document is freed after the current event.
    if (size_t(m_styledNodes.size()) >= DeferredRelease::kMinBatch) m_released.keep(std::exchange(m_styledNodes, {}));
    if (size_t(m_endShares.size()) >= DeferredRelease::kMinBatch) m_released.keep(std::exchange(m_endShares, {}));
    // Records too small for deferred release are emptied here. Both have to be empty before the
    // loop, or nodes that are no longer selected would still count as styled.
    m_styledNodes.clear();
    m_endShares.clear();
    // Fetched once for the whole pass; asking the document again for each component would cost
    // time in proportion to components times selected nodes.
    const auto nodes = selectedNodes(document);
    m_styledNodes.reserve(qsizetype(nodes.nodes.size()));
    std::vector<ComponentViewModelPtr> out;
    const auto &components = vm->componentViewModels();
    out.reserve(components.size());
    // The components are in document order: the node at the same place is tried first.
    const bool sameCount = size_t(document.nodeCount()) == components.size();
    for (size_t i = 0; i < components.size(); ++i) {
        std::shared_ptr<const DocumentNode> node = sameCount ? document.getNodeAt(int(i)) : nullptr;
        // Equal counts do not prove equal lists, so a node with another id is dropped and
        // applySelection looks the right one up by id.
        if (node && !sameNodeId(node->id(), components[i]->nodeId)) node.reset();
        out.push_back(applySelection(document, components[i]->copy(), nodes, std::move(node)));
    }
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), vm->padding(), vm->positionIndex());
}

LayoutViewModelPtr SingleColumnLayoutSelectionStyler::styleIncremental(const MutableDocument &document,
                                                                       const LayoutViewModelPtr &vm,
                                                                       const NodeIdSet &dirty,
                                                                       const LayoutViewModelPtr &previous) {
    // The nodes restyled now are the dirty ones (a node the previous output lacks is new, so
    // dirty too): what their last styling was is forgotten, and the pass records it anew.
    for (const QString &id : dirty) {
        // A node that now has no share is not recorded again, which is how it leaves both records.
        m_styledNodes.remove(id);
        m_endShares.remove(id);
    }
    std::optional<SelectedNodes> nodes;
    auto result = styleIncrementalByNode(vm, dirty, previous, [&](MutableComponentViewModelPtr c) {
        // Fetched for the first component that is restyled and shared by the rest, so a pass that
        // restyles none does not ask the document for the range.
        if (!nodes) nodes = selectedNodes(document);
        return applySelection(document, std::move(c), *nodes);
    });
    return result;
}

// --- composing region ---

SingleColumnLayoutComposingRegionStyler::SingleColumnLayoutComposingRegionStyler(ComposingRegionNotifier &region,
                                                                                 const MutableDocument &document)
    : m_region(&region), m_document(document) {
    m_listener = m_region->addListener([this] { onRegionChange(); });
}

SingleColumnLayoutComposingRegionStyler::~SingleColumnLayoutComposingRegionStyler() { dispose(); }

void SingleColumnLayoutComposingRegionStyler::dispose() {
    if (m_region) {
        m_region->removeListener(m_listener);
        m_region = nullptr;
    }
    SingleColumnLayoutStylePhase::dispose();
}

// An empty set means that no node is in a region; nullopt means that the region could not be
// resolved and the affected nodes are unknown.
OptionalNodeIds SingleColumnLayoutComposingRegionStyler::regionNodeIds() const {
    NodeIdSet ids;
    if (!m_region || !m_region->value()) return ids;
    try {
        for (const auto &n : m_document.getNodesInside(m_region->value()->start(), m_region->value()->end()))
            ids.insert(n->id());
    } catch (const std::exception &e) {
        qCWarning(lcEditor).noquote() << "[SingleColumnLayoutComposingRegionStyler] regionNodeIds:" << e.what();
        return std::nullopt;
    }
    return ids;
}

void SingleColumnLayoutComposingRegionStyler::onRegionChange() {
    const auto ids = regionNodeIds();
    if (!ids) {
        // The recorded ids are left alone here, since the whole pass that follows sets them anew.
        markDirty();
        return;
    }
    // Old and new nodes are both dirty: when the region moves from node A to node B, A has to lose
    // it and B has to gain it. When the region ends, the new set is empty and A alone is marked.
    NodeIdSet dirty = m_lastRegionNodeIds;
    dirty.insert(ids->begin(), ids->end());
    m_lastRegionNodeIds = *ids;
    markDirty(dirty);
}

// Needs a live notifier with a region in it, as the value is dereferenced unchecked; both passes
// return early when there is none.
ComponentViewModelPtr SingleColumnLayoutComposingRegionStyler::applyComposingRegion(
    const MutableDocument &document, MutableComponentViewModelPtr component) const {
    const auto node = requireNode(document, component->nodeId);
    auto *text = dynamic_cast<TextComponentViewModel *>(component.get());
    if (!dynamic_cast<const TextNode *>(node.get()) || !text) return component;
    // Only the node holding the region is styled; every other one keeps its input's look, so
    // a node restyled alone ends up as a whole pass would leave it.
    const auto &region = *m_region->value();
    if (region.start().nodeId() == node->id() && region.end().nodeId() == node->id() &&
        region.start().nodePosition().isText() && region.end().nodePosition().isText()) {
        // Node positions become plain text offsets: a region from offset 3 to 6 in this node gives
        // the range 3 to 6.
        text->composingRegion =
            TextRange{region.start().nodePosition().asText().offset(), region.end().nodePosition().asText().offset()};
        text->showComposingRegionUnderline = true;
    } else {
        // This also covers a region that spans two nodes, which gives neither of them a range.
        text->composingRegion = std::nullopt;
    }
    return component;
}

LayoutViewModelPtr SingleColumnLayoutComposingRegionStyler::style(const MutableDocument &document,
                                                                  const LayoutViewModelPtr &vm) {
    // Recorded before the early return, so that a pass without a region leaves an empty set and
    // the next region change does not dirty nodes that no longer show one. A region that can't be
    // resolved is recorded as empty too.
    m_lastRegionNodeIds = regionNodeIds().value_or(NodeIdSet{});
    // With nothing to add, the input itself is handed on and no component is copied.
    if (!m_region || !m_region->value()) return vm;
    std::vector<ComponentViewModelPtr> out;
    out.reserve(vm->componentViewModels().size());
    for (const auto &c : vm->componentViewModels()) out.push_back(applyComposingRegion(document, c->copy()));
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), vm->padding(), vm->positionIndex());
}

LayoutViewModelPtr SingleColumnLayoutComposingRegionStyler::styleIncremental(const MutableDocument &document,
                                                                             const LayoutViewModelPtr &vm,
                                                                             const NodeIdSet &dirty,
                                                                             const LayoutViewModelPtr &previous) {
    // The input is returned and not `previous`, which may still show a region that has ended
    // since.
    if (!m_region || !m_region->value()) return vm;
    return styleIncrementalByNode(vm, dirty, previous, [&](MutableComponentViewModelPtr c) {
        return applyComposingRegion(document, std::move(c));
    });
}

} // namespace folivane
