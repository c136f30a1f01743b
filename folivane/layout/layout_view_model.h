#pragma once

#include "folivane/layout/quote_width.h"
#include "folivane/layout/style_values.h"
#include "folivane/layout/text_style.h"
#include "folivane/model/attribution.h"

#include <QDateTime>
#include <QHash>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace folivane {

class MutableDocument;
class DocumentNode;
class Component;

// The style of a text run from its attributions.
using AttributionStyleBuilder = std::function<TextStyle(const AttributionSet &)>;
// Turns the attributions of a run into its style, given the block's base style.
using InlineTextStyler = std::function<TextStyle(const AttributionSet &, const TextStyle &)>;

// A view shown in place of an inline placeholder.
class InlineWidget {
public:
    virtual ~InlineWidget() = default;
    virtual QSizeF size() const = 0;
    virtual void paint(QPainter &painter, const QRectF &rect) const = 0;
};
using InlineWidgetBuilder = std::function<std::shared_ptr<InlineWidget>(const TextStyle &, const QVariant &placeholder)>;
using InlineWidgetBuilders = std::vector<InlineWidgetBuilder>;

// Every style set gives font size 16 and line height 1.0: bare text view models carry it
// until the stylesheet phase styles them.
TextStyle noStyleBuilder(const AttributionSet &attributions);

// One node's view model. Never changed in place once handed on: phases style copies.
class SingleColumnLayoutComponentViewModel {
public:
    virtual ~SingleColumnLayoutComponentViewModel() = default;

    QString nodeId;
    std::optional<QDateTime> createdAt;
    double maxWidth = std::numeric_limits<double>::infinity();
    EdgeInsets padding;
    double opacity = 1.0;

    virtual std::shared_ptr<SingleColumnLayoutComponentViewModel> copy() const = 0;
    // Reads "maxWidth", "padding" and "opacity"; subclasses add their own keys.
    virtual void applyStyles(const StyleMap &styles);
    // Same concrete type and equal data; functions (style builders, callbacks) are left out.
    virtual bool equals(const SingleColumnLayoutComponentViewModel &other) const;
    virtual size_t hash() const;

protected:
    SingleColumnLayoutComponentViewModel() = default;
    SingleColumnLayoutComponentViewModel(QString id, std::optional<QDateTime> created)
        : nodeId(std::move(id)), createdAt(std::move(created)) {}
    // Copies the base fields into a freshly made copy.
    void copyBaseInto(SingleColumnLayoutComponentViewModel &target) const;
};

using ComponentViewModelPtr = std::shared_ptr<const SingleColumnLayoutComponentViewModel>;
using MutableComponentViewModelPtr = std::shared_ptr<SingleColumnLayoutComponentViewModel>;

bool viewModelEquals(const ComponentViewModelPtr &a, const ComponentViewModelPtr &b);

// Node ids are shared copies of one string, so comparing their data first is usually enough.
inline bool sameNodeId(const QString &a, const QString &b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// The document's view models in document order, with an index by node id.
class SingleColumnLayoutViewModel {
public:
    SingleColumnLayoutViewModel() = default;
    using PositionIndex = QHash<QString, int>;
    explicit SingleColumnLayoutViewModel(std::vector<ComponentViewModelPtr> components, EdgeInsets padding = {},
                                         std::shared_ptr<const PositionIndex> sameOrderAs = nullptr);

    const std::vector<ComponentViewModelPtr> &componentViewModels() const { return m_components; }
    const EdgeInsets &padding() const { return m_padding; }
    ComponentViewModelPtr getComponentViewModelByNodeId(const QString &nodeId) const;
    // The component for `nodeId`, trying position `hint` before the index.
    ComponentViewModelPtr getComponentViewModelByNodeId(const QString &nodeId, size_t hint) const {
        if (hint < m_components.size() && sameNodeId(m_components[hint]->nodeId, nodeId)) return m_components[hint];
        return getComponentViewModelByNodeId(nodeId);
    }

    // Positions by node id. View models built in the same node order share one index, so
    // whether two share it says that their orders are the same.
    const std::shared_ptr<const PositionIndex> &positionIndex() const;
    bool hasSameOrderAs(const SingleColumnLayoutViewModel &other) const {
        return m_positions && m_positions == other.m_positions;
    }
    // The components of `viewModel`: moved out of it when nothing else holds it (it is about to
    // go, left empty), else copied. Spares a long document's pipeline a copy per phase.
    static std::vector<ComponentViewModelPtr> takeOrCopyComponents(const std::shared_ptr<const SingleColumnLayoutViewModel> &viewModel);

private:
    std::vector<ComponentViewModelPtr> m_components;
    EdgeInsets m_padding;
    mutable std::shared_ptr<const PositionIndex> m_positions;
    // Built on first look-up: most view models are only walked in order.
    mutable QHash<QString, ComponentViewModelPtr> m_index;
    mutable bool m_indexed = false;
};

using LayoutViewModelPtr = std::shared_ptr<const SingleColumnLayoutViewModel>;
// A set of node ids, or none for "all nodes".
using NodeIdSet = std::set<QString>;
using OptionalNodeIds = std::optional<NodeIdSet>;

// One step of the styling pipeline.
class SingleColumnLayoutStylePhase {
public:
    virtual ~SingleColumnLayoutStylePhase() = default;

    virtual LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &viewModel) = 0;
    // Restyles only the dirty nodes, reusing `previous` for the others; null when the phase
    // cannot work incrementally.
    virtual LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &viewModel,
                                                const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous);
    void markDirty(const OptionalNodeIds &nodeIds = std::nullopt) {
        if (m_dirtyCallback) m_dirtyCallback(nodeIds);
    }
    virtual void dispose() { m_dirtyCallback = nullptr; }

    void setDirtyCallback(std::function<void(const OptionalNodeIds &)> callback) { m_dirtyCallback = std::move(callback); }
    bool hasDirtyCallback() const { return bool(m_dirtyCallback); }

private:
    std::function<void(const OptionalNodeIds &)> m_dirtyCallback;
};

using StylePhasePtr = std::shared_ptr<SingleColumnLayoutStylePhase>;

// The incremental operation every phase uses: dirty nodes (and nodes the previous output
// lacks) are styled from a copy of the input; the others take the previous output's. A
// previous output that nothing else holds gives up its list to the new one.
LayoutViewModelPtr styleIncrementalByNode(
    const LayoutViewModelPtr &input, const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous,
    const std::function<ComponentViewModelPtr(MutableComponentViewModelPtr)> &styleNode,
    std::optional<EdgeInsets> padding = std::nullopt);

// What the document layout gives a builder when it asks for a component.
// `quotePolicy` is the policy of the quote-policy scope above the document (the default
// policy when none is set).
struct SingleColumnDocumentComponentContext {
    QString componentKey;
    QuotePolicy quotePolicy;
    // The component of the same node this one replaces after its content changed, if any: a
    // builder may keep what it laid out that the change left as it was.
    const Component *previous = nullptr;
};

// Turns nodes into view models and view models into components; the first builder in a
// list that answers wins.
class ComponentBuilder {
public:
    virtual ~ComponentBuilder() = default;
    virtual MutableComponentViewModelPtr createViewModel(const MutableDocument &document,
                                                         const std::shared_ptr<const DocumentNode> &node) const = 0;
    virtual std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                                       const ComponentViewModelPtr &viewModel) const = 0;
};

using ComponentBuilderPtr = std::shared_ptr<const ComponentBuilder>;
using ComponentBuilders = std::vector<ComponentBuilderPtr>;

} // namespace folivane
