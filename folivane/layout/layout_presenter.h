#pragma once

#include "folivane/layout/deferred_release.h"
#include "folivane/layout/layout_view_model.h"
#include "folivane/model/document_node.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <typeindex>

namespace folivane {

class DocumentChangeLog;

// Hears that the presenter became dirty, and which components a new view model changed.
struct SingleColumnLayoutPresenterChangeListener {
    std::function<void()> onPresenterMarkedDirty;
    std::function<void(const QStringList &addedComponents, const QStringList &movedComponents,
                       const QStringList &changedComponents, const QStringList &removedComponents)>
        onViewModelChange;
};

// A node's shape when its bare view model was last built.
struct NodeSig {
    std::type_index type = typeid(void);
    bool isListItem = false;
    QVariantMap metadata;

    static NodeSig of(const DocumentNode &node);
    bool sameShapeAs(const DocumentNode &node) const;
};

// Turns the document into component view models through the builders and the style phases,
// rebuilding only the nodes an edit touched whenever that is provably safe.
class SingleColumnLayoutPresenter {
public:
    SingleColumnLayoutPresenter(MutableDocument &document, ComponentBuilders componentBuilders,
                                std::vector<StylePhasePtr> pipeline);
    ~SingleColumnLayoutPresenter();
    SingleColumnLayoutPresenter(const SingleColumnLayoutPresenter &) = delete;
    SingleColumnLayoutPresenter &operator=(const SingleColumnLayoutPresenter &) = delete;

    const LayoutViewModelPtr &viewModel() const { return m_viewModel; }
    const ComponentBuilders &componentBuilders() const { return m_builders; }
    MutableDocument &document() const { return m_document; }
    bool isDirty() const { return m_earliestDirtyPhase < int(m_pipeline.size()); }

    void updateViewModel();
    // Rebuilds the view models of these nodes at the next update although the document told
    // of no change to them: what their builders make of them changed.
    void markNodesChanged(const NodeIdSet &nodeIds);
    // Nodes whose content no other node's view model reads (none: every node's may be read
    // by its neighbours). A content change of such a node that keeps its type and metadata
    // rebuilds its view model alone, not its neighbours' too.
    void setContentReadByNoNeighbour(std::function<bool(const DocumentNode &)> predicate) {
        m_contentReadByNoNeighbour = std::move(predicate);
    }

    // Returns a handle for removeChangeListener.
    int addChangeListener(SingleColumnLayoutPresenterChangeListener listener);
    void removeChangeListener(int handle);

    void dispose();

private:
    void onPhaseDirty(int index, const OptionalNodeIds &nodeIds);
    void onDocumentChange(const DocumentChangeLog &log);
    void notifyMarkedDirty();
    // What an update that let the old view model go early kept of it for the change report.
    struct PendingDiff {
        bool targeted = false;
        bool anyPhaseFull = false;
        // Position and old final component of each node that may have changed.
        std::vector<std::pair<int, ComponentViewModelPtr>> oldComponents;
    };
    bool orderKnownUnchanged() const;
    std::optional<NodeIdSet> incrementalDirtySet(const std::vector<QString> &currentIds, bool orderUnchanged) const;
    LayoutViewModelPtr createNewViewModel(LayoutViewModelPtr *old, PendingDiff *diff);
    void notifyListenersOfChanges(const LayoutViewModelPtr &newViewModel, const LayoutViewModelPtr &oldViewModel);
    void notifyListenersOfTargetedChanges(const PendingDiff &diff);
    // A view model the presenter no longer needs: a long one nothing else holds is freed
    // after the current event.
    void letGo(LayoutViewModelPtr viewModel);
    // Empties a table of nodes; a long one is freed after the current event.
    template <class Table> void letGo(Table &table);
    // The report of an update that only removed nodes, in one walk; false for other updates.
    bool notifyListenersOfRemovals(const LayoutViewModelPtr &newViewModel, const LayoutViewModelPtr &oldViewModel);

    MutableDocument &m_document;
    ComponentBuilders m_builders;
    std::vector<StylePhasePtr> m_pipeline;
    std::vector<LayoutViewModelPtr> m_phaseViewModels;
    std::vector<bool> m_phaseDirty;
    std::vector<OptionalNodeIds> m_phaseDirtyNodeIds;
    int m_earliestDirtyPhase = 0;
    LayoutViewModelPtr m_viewModel;
    std::vector<std::pair<int, SingleColumnLayoutPresenterChangeListener>> m_listeners;
    int m_nextListener = 1;
    bool m_needsFullRebuild = true;
    NodeIdSet m_changedNodeIds;
    NodeIdSet m_insertedNodeIds;
    using RemovedNodes = QHash<QString, std::shared_ptr<const DocumentNode>>;
    RemovedNodes m_removedNodes;
    LayoutViewModelPtr m_cachedBaseViewModel;
    std::vector<QString> m_lastNodeIds;
    QHash<QString, NodeSig> m_nodeSignatures;
    std::function<bool(const DocumentNode &)> m_contentReadByNoNeighbour;
    int m_documentListener = 0;
    bool m_disposed = false;
    DeferredRelease m_released;
};

// Exactly a ParagraphNode whose block type is absent or "paragraph" and whose metadata has
// no keys other than "blockType" and "textAlign".
bool isPlainParagraph(const DocumentNode &node);

} // namespace folivane
