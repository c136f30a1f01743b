#pragma once

#include "folivane/layout/deferred_release.h"
#include "folivane/layout/layout_view_model.h"
#include "folivane/editor/pausable_value_notifier.h"
#include "folivane/layout/notifiers.h"
#include "folivane/layout/selection_aware.h"
#include "folivane/layout/stylesheet.h"
#include "folivane/model/document_position.h"
#include <QHash>
#include <QSet>

namespace folivane {

using SelectionNotifier = PausableValueNotifier<std::optional<DocumentSelection>>;
using ComposingRegionNotifier = PausableValueNotifier<std::optional<DocumentRange>>;

// Applies the stylesheet's rules to every component.
class SingleColumnStylesheetStyler : public SingleColumnLayoutStylePhase {
public:
    explicit SingleColumnStylesheetStyler(StylesheetPtr stylesheet) : m_stylesheet(std::move(stylesheet)) {}
    const StylesheetPtr &stylesheet() const { return m_stylesheet; }

    LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &viewModel) override;
    LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &viewModel,
                                        const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous) override;
    ComponentViewModelPtr styleComponent(const MutableDocument &document, const DocumentNode &node,
                                         MutableComponentViewModelPtr component) const;

private:
    EdgeInsets documentPadding(const LayoutViewModelPtr &input) const;
    StylesheetPtr m_stylesheet;
};

// Applies a node's own "singleColumnLayout" width and padding.
class SingleColumnLayoutCustomComponentStyler : public SingleColumnLayoutStylePhase {
public:
    LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &viewModel) override;
    LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &viewModel,
                                        const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous) override;
};

// Puts the user's selection into the view models; marks exactly the nodes whose selection changed.
class SingleColumnLayoutSelectionStyler : public SingleColumnLayoutStylePhase {
public:
    SingleColumnLayoutSelectionStyler(const MutableDocument &document, SelectionNotifier &selection,
                                      SelectionStyles selectionStyles);
    ~SingleColumnLayoutSelectionStyler() override;

    void setShouldDocumentShowCaret(bool show);
    bool shouldDocumentShowCaret() const { return m_showCaret; }
    void setSelectionStyles(const SelectionStyles &styles);
    const SelectionStyles &selectionStyles() const { return m_styles; }

    LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &viewModel) override;
    LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &viewModel,
                                        const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous) override;
    void dispose() override;

    // The nodes from base to extent, with each node's place among them found in constant time.
    struct SelectedNodes {
        std::vector<std::shared_ptr<const DocumentNode>> nodes;
        QHash<QString, int> indexById;
        int indexOf(const QString &nodeId) const { return indexById.value(nodeId, -1); }
    };

    // The share of `selection` that falls on `node`, given the nodes from base to extent.
    static std::optional<StyledNodeSelection> computeNodeSelection(const DocumentSelection &selection,
                                                                   const DocumentNode &node,
                                                                   const SelectedNodes &selectedNodes);

private:
    void onSelectionChange();
    // `node`: the component's node when the caller has it at hand, else looked up.
    ComponentViewModelPtr applySelection(const MutableDocument &document, MutableComponentViewModelPtr component,
                                         const SelectedNodes &selectedNodes,
                                         std::shared_ptr<const DocumentNode> node = nullptr);
    SelectedNodes selectedNodes(const MutableDocument &document) const;

    const MutableDocument &m_document;
    SelectionNotifier *m_selection;
    int m_listener = 0;
    SelectionStyles m_styles;
    bool m_showCaret = false;
    // Nodes whose last styling gave them a share of the selection, each with whether it was
    // styled as selected whole between the two ends (a share no move of the ends alone changes),
    // and the shares of the ends, so a change that leaves an end's share as it was spares it.
    QHash<QString, bool> m_styledNodes;
    QHash<QString, StyledNodeSelection> m_endShares;
    DeferredRelease m_released;
};

// Puts the input method's composing region into the text view models.
class SingleColumnLayoutComposingRegionStyler : public SingleColumnLayoutStylePhase {
public:
    SingleColumnLayoutComposingRegionStyler(ComposingRegionNotifier &composingRegion, const MutableDocument &document);
    ~SingleColumnLayoutComposingRegionStyler() override;

    LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &viewModel) override;
    LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &viewModel,
                                        const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous) override;
    void dispose() override;

private:
    void onRegionChange();
    OptionalNodeIds regionNodeIds() const;
    ComponentViewModelPtr applyComposingRegion(const MutableDocument &document,
                                               MutableComponentViewModelPtr component) const;

    ComposingRegionNotifier *m_region;
    const MutableDocument &m_document;
    int m_listener = 0;
    NodeIdSet m_lastRegionNodeIds;
};

} // namespace folivane
