#pragma once

#include "folivane/layout/component.h"
#include "folivane/layout/deferred_release.h"
#include "folivane/layout/document_layout.h"
#include "folivane/layout/layout_presenter.h"
#include "folivane/view/free_region.h"
#include "folivane/view/lazy_block_estimator.h"

#include <QHash>
#include <QSet>
#include <QPainter>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace folivane {

// One section as the document layout shows it: the members of its columns side by side in one
// row, at the place of its first member in document order.
struct LayoutRowGroup {
    QString id; // the section header's node id
    std::vector<QStringList> columns;
    // Flex weight per column; ignored unless there is one per column.
    std::vector<int> columnWeights;
    double gap = 16;
    // Told when the pointer enters (true) or leaves (false) the group's row; optional. A row
    // that goes away while hovered is told it was left.
    std::function<void(bool hovered)> onHover;
    // Set for a free region: its members are laid out as cards at their boxes, not in columns.
    std::shared_ptr<const FreeRegionSpec> freeRegion;
    // All members, column after column.
    QStringList memberNodeIds() const;
    // `columnWeights` when there is one per column, else 1 for every column.
    std::vector<int> weights() const;
};
// Row groups of the document: (node ids in order, layout width) -> groups.
using ResolveRowGroups = std::function<std::vector<LayoutRowGroup>(const QStringList &nodeIds, double width)>;

// The document as one column of components: listens to the presenter, rebuilds only the
// components whose view models changed, lays them out top to bottom (each limited to its
// maximum width, centred, inside its padding) and answers the geometry contract.
class SingleColumnDocumentLayout : public VisualDocumentLayout {
public:
    SingleColumnDocumentLayout(SingleColumnLayoutPresenter *presenter, ComponentBuilders componentBuilders);
    ~SingleColumnDocumentLayout() override;
    SingleColumnDocumentLayout(const SingleColumnDocumentLayout &) = delete;
    SingleColumnDocumentLayout &operator=(const SingleColumnDocumentLayout &) = delete;

    void setPresenter(SingleColumnLayoutPresenter *presenter);
    void setComponentBuilders(ComponentBuilders builders) { m_builders = std::move(builders); }
    // Sections shown as rows of columns. Without row groups the column is laid out lazily when
    // long; with them every block is laid out (lazy estimates are dropped).
    void setResolveRowGroups(ResolveRowGroups resolve);
    // Whether a content change of this node may change the row groups (a section header or a
    // member's placement); none: every content change regroups. Structural changes always do.
    void setRowGroupsAffectedBy(std::function<bool(const QString &nodeId)> affects) { m_groupsAffectedBy = std::move(affects); }
    // The host saw a change the view models do not show (a section's attributes, a member's
    // placement): the row groups are resolved again at the next layout.
    void invalidateRowGroups();
    // The row groups of the last layout, filtered to the ids of the view model.
    const std::vector<LayoutRowGroup> &rowGroups() const { return m_groups; }
    bool hasGroups() const { return !m_groups.empty(); }
    // The block whose floating chrome lies under a document offset: a pointer there lands
    // just inside that block's top edge, at the same horizontal place.
    void setOwnerNodeAt(std::function<std::optional<QString>(QPointF)> ownerNodeAt) { m_ownerNodeAt = std::move(ownerNodeAt); }
    // The pointer moved to a document offset (none: it left the document): the row group under
    // it, if any, is told it is hovered and the one it left that it is not.
    // Answers whether what is hovered changed (a row, or a card of a free region).
    bool hoverAt(std::optional<QPointF> documentOffset);
    // The id of the row group under the pointer; empty when none.
    const QString &hoveredGroupId() const { return m_hoveredGroup; }
    // The box of a row group's row in document coordinates.
    std::optional<QRectF> rowGroupRect(const QString &groupId) const;
    // A free card shown at a live box (storage units) while it is moved; none: at its own box.
    // The next layout places it there; nothing is stored.
    void setFreeCardOverride(const QString &groupId, const QString &cardId, std::optional<QRectF> box);
    // The connector being drawn in a free region (document coordinates); none: none is drawn.
    void setFreeConnectPreview(const QString &groupId, std::optional<QLineF> line);
    // The laid-out geometry of a free region's row group; none for other groups.
    std::optional<FreeRegionGeometry> freeRegionGeometry(const QString &groupId) const;
    // The quote policy handed to every component; a different policy rebuilds them all.
    void setQuotePolicy(const QuotePolicy &policy);
    // The components of these nodes are built again by the builders (a builder's answer for a
    // node can depend on more than its view model: which paragraph comes first, say).
    void rebuildComponents(const QSet<QString> &nodeIds);
    // Called whenever components were rebuilt and a new layout is needed.
    void setOnBuildScheduled(std::function<void()> callback) { m_onBuildScheduled = std::move(callback); }
    // How document offsets map to the window (global) space and to the ancestor (the view).
    void setCoordinateMapping(std::function<QPointF(QPointF)> documentToGlobal,
                              std::function<QPointF(QPointF)> globalToDocument,
                              std::function<QPointF(QPointF)> documentToAncestor,
                              std::function<QPointF(QPointF)> ancestorToDocument);

    bool needsLayout() const { return m_needsLayout; }
    // The band of the document the user sees (document coordinates). In a long document only
    // the components within and near it are laid out; the others take an estimated height
    // until they come near the band or their geometry is asked for.
    void setVisibleBand(double top, double bottom);
    // Lays out the components that need it within `width`; returns the document height.
    double layout(double width);
    // Lays out the estimated components within and near the visible band. Returns how far the
    // content at the band's top moved down (negative: up), so the caller can keep it in place.
    double realizeVisibleBand();
    // Components that carry an estimated height.
    int estimatedCount() const { return m_estimated; }
    // Whether the host lets a long document be laid out lazily (on by default).
    void setLazyLayoutAllowed(bool allowed);
    // Lazy layout is in use: from kLazyLayoutMinComponents components on, kept down to
    // kLazyLayoutKeepComponents, never with row groups or when the host does not allow it.
    bool lazyActive() const { return m_lazyActive; }
    // Estimates from the block's text and the typography instead of the components' own; its
    // content width is taken from the layout width.
    void setEstimator(std::optional<LazyBlockEstimator> estimator);
    // Blocks above the view took their real heights through a geometry query: the content in
    // view moved by this much, to be taken back by the next realizeVisibleBand().
    double pendingScrollCorrection() const { return m_pendingCorrection; }
    // Blocks kept laid out for real in a lazy layout whatever their distance from the view,
    // until unpinned.
    void pinNode(const QString &nodeId);
    void unpinNode(const QString &nodeId);
    const QSet<QString> &pinnedIds() const { return m_pinnedIds; }
    // The selection's base and extent nodes: they and the blocks right before and after each
    // are kept laid out for real (at most six blocks). Empty ids: no selection.
    void setSelectionNodes(const QString &baseNodeId, const QString &extentNodeId);
    // The blocks the selection keeps real, in document order.
    QStringList selectionPins() const;
    // Whether the node's block carries an estimated height (not laid out at the current width).
    bool isEstimated(const QString &nodeId) const;
    // The height the node's block takes now, padding included, estimated or real; asking lays
    // nothing out. None for an unknown node.
    std::optional<double> blockHeightOf(const QString &nodeId) const;
    // Documents below this many components are laid out whole.
    static constexpr int kLazyLayoutMinComponents = 200;
    static constexpr int kLazyLayoutKeepComponents = 150;
    double height() const { return m_height; }
    double width() const { return m_width; }
    // What changed on screen since the last call, in document coordinates: the rectangles to
    // paint again (a block laid out anew in its old place, or only the parts of it its
    // component names; from the first block that moved or changed height, everything below),
    // or none when everything must be painted again (a new width, blocks added, removed or
    // regrouped, estimated heights replaced). Starts the record afresh.
    std::optional<std::vector<QRectF>> takeRepaintRects();
    void paint(QPainter &painter, const QRectF &visibleDocumentRect) const;

    int componentCount() const { return int(m_entries.size()); }
    Component *componentAt(int index) const;
    // The component's box in document coordinates (inside its padding).
    std::optional<QRectF> componentRect(const QString &nodeId) const;
    Component *getViewComponentByNodeId(const QString &nodeId) const;
    // The node of the block whose band holds the offset, else of the nearest block above it
    // (row groups: the block whose box holds it, else the nearest by height); empty when none.
    // Only the block found is laid out, never the blocks above it, so nothing moves under the
    // offset while looking.
    QString nodeIdAtOffset(QPointF offset) const;

    VisualComponent *getComponentByNodeId(const QString &nodeId) const override;
    std::optional<DocumentPosition> getDocumentPositionAtOffset(QPointF offset) const override;
    std::optional<DocumentPosition> getDocumentPositionNearestToOffset(QPointF offset) const override;
    std::optional<DocumentPosition> findLastSelectablePosition() const override;
    std::optional<DocumentSelection> getDocumentSelectionInRegion(QPointF baseOffset, QPointF extentOffset) const override;
    std::optional<QRectF> getRectForPosition(const DocumentPosition &position) const override;
    std::optional<QRectF> getRectForSelection(const DocumentPosition &base, const DocumentPosition &extent) const override;
    std::optional<QRectF> getEdgeForPosition(const DocumentPosition &position) const override;
    QPointF getDocumentOffsetFromAncestorOffset(QPointF ancestorOffset) const override;
    QPointF getAncestorOffsetFromDocumentOffset(QPointF documentOffset) const override;
    QPointF getGlobalOffsetFromDocumentOffset(QPointF documentOffset) const override;

private:
    struct Entry {
        QString nodeId;
        ComponentViewModelPtr viewModel;
        std::unique_ptr<Component> component;
        QRectF rect;       // the component's box
        double blockTop = 0;
        double blockHeight = 0;
        bool needsLayout = true;
        // Sized by estimate: the component was not laid out at the current width.
        bool estimated = false;
        // blockTop and blockHeight hold a place from an earlier layout.
        bool placed = false;
        // Index into m_groups of the row group the node is a member of, else -1.
        int group = -1;
        // The text whose width units the estimate last counted (held, so it stays the same
        // text while its data is compared), and those units.
        QString unitsText;
        double units = 0;
        // The width the component was last laid out at, and whether only the selection it
        // shows changed since (its size then stands at that width).
        double laidOutInner = -1;
        bool selectionOnly = false;
    };
    void regroup();
    double layoutWithGroups(double width);
    // Lays out the cards of a free region from `top`; returns the region's height.
    double layoutFreeRegion(size_t group, double top, double contentWidth,
                            const std::function<double(Entry &, double, double, double)> &place);
    // The members of a free region, bottom first in painting order (the active card last).
    std::vector<int> freePaintOrder(size_t group) const;
    void paintEntry(QPainter &painter, const Entry &e) const;
    // The record of takeRepaintRects(): everything, or the rectangles and the top of the band
    // from which everything below is to be painted.
    void repaintAll() const;
    void repaintBelow(double top) const;
    mutable bool m_repaintAll = true;
    mutable std::vector<QRectF> m_repaintRects;
    mutable std::optional<double> m_repaintBelow;
    // The entry whose box holds the point (row groups: the first in document order).
    int entryIndexContaining(QPointF offset) const;
    // The selectable entry nearest the point by the larger of its horizontal and vertical gap.
    int closestSelectableEntry(QPointF offset) const;
    std::optional<DocumentSelection> selectionInRegionWithGroups(QPointF from, QPointF to) const;

    void onViewModelChange(const QStringList &added, const QStringList &moved, const QStringList &changed,
                           const QStringList &removed);
    void syncAll();
    // `previous`: the node's component being replaced, whose layout the new one may keep.
    std::unique_ptr<Component> buildComponent(const ComponentViewModelPtr &viewModel, const Component *previous = nullptr);
    // Lays out entry `index` when its height is estimated, moving the entries after it;
    // returns the change of its height.
    double realizeEntry(int index) const;
    // Moves the entries from `index` on by `delta`.
    void shiftEntries(int index, double delta) const;
    // Lays out the estimated entries whose blocks meet [top, bottom], stopping after `limit`
    // of them; returns how far the content at `anchorY` moved.
    double realizeRange(double top, double bottom, double anchorY, int limit = -1) const;
    double bandMargin() const;
    // The entry at y, laid out first (and its neighbours, when its real height moves y).
    int realizedEntryIndexAtY(double y) const;
    int entryIndexAtY(double y) const;
    // The entry whose block holds y, else the nearest one.
    int nearestEntryIndex(double y) const;
    VisualComponent *selectableAt(int index) const;

    SingleColumnLayoutPresenter *m_presenter = nullptr;
    int m_listener = 0;
    ComponentBuilders m_builders;
    // Geometry queries lay out estimated entries on demand, so entries and height are mutable.
    mutable std::vector<Entry> m_entries;
    QHash<QString, int> m_index;
    EdgeInsets m_padding;
    QuotePolicy m_quotePolicy;
    double m_width = -1;
    mutable double m_height = 0;
    mutable int m_estimated = 0;
    mutable double m_pendingCorrection = 0;
    bool m_lazyAllowed = true;
    bool m_lazyActive = false;
    std::optional<LazyBlockEstimator> m_estimator;
    QSet<QString> m_pinnedIds;
    QString m_selectionBase, m_selectionExtent;
    // Whether entry `index` stays laid out for real in a lazy layout: the first and the last
    // block, pinned blocks and the selection's blocks with their neighbours.
    bool keptReal(int index) const;
    // The same, given the places of the selection's base and extent (selectionIndexes()).
    bool keptReal(int index, std::pair<int, int> selection) const;
    std::pair<int, int> selectionIndexes() const;
    // Lays out the kept-real entries that carry an estimate.
    void realizeKept();
    QString m_hoveredGroup;
    std::function<void(bool)> m_hoveredCallback;
    // Geometry asked of a component that cannot answer yet (a position of a kind it does not
    // hold, before it is rebuilt): the query answers a fallback and a relayout is tried after
    // the current frame, a few times at most; then the fallback stays and it is logged once.
    template <class Query> std::optional<QRectF> geometryOr(Query &&query, std::optional<QRectF> fallback) const;
    void scheduleGeometryRetry(const char *what) const;
    std::optional<QRectF> rectForSelection(const DocumentPosition &base, const DocumentPosition &extent) const;
    mutable bool m_geometryRetryScheduled = false;
    mutable int m_geometryRetries = 0;
    mutable bool m_geometryGiveUpLogged = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    DeferredRelease m_released;

public:
    static constexpr int kMaxGeometryRetries = 3;
    int geometryRetries() const { return m_geometryRetries; }
    double m_bandTop = 0;
    double m_bandBottom = 0;
    bool m_needsLayout = true;
    bool m_laidOutOnce = false;
    int m_firstDirty = 0;
    // At or past the last entry that may need layout: no entry after it does, so a pass need
    // not look for one in the rest of a long column (an entry without a component only ever
    // takes no room, so one left unvisited stays as it was).
    int m_lastDirty = std::numeric_limits<int>::max();
    void noteDirty(int first, int last) {
        m_firstDirty = std::min(m_firstDirty, first);
        m_lastDirty = std::max(m_lastDirty, last);
    }
    void noteAllDirty() {
        m_firstDirty = 0;
        m_lastDirty = std::numeric_limits<int>::max();
    }
    std::function<void()> m_onBuildScheduled;
    ResolveRowGroups m_resolveRowGroups;
    std::function<std::optional<QString>(QPointF)> m_ownerNodeAt;
    std::function<bool(const QString &)> m_groupsAffectedBy;
    std::optional<DocumentPosition> floatingChromeRedirect(QPointF offset) const;
    std::vector<LayoutRowGroup> m_groups;
    std::vector<QRectF> m_groupRects;
    std::vector<FreeRegionGeometry> m_freeGeometry; // parallel to m_groups
    QHash<QString, QString> m_freeCardOf;           // free region member -> its card
    QString m_hoveredFreeGroup, m_hoveredFreeCard;
    QHash<QString, QLineF> m_freeConnectPreviews; // group id -> connector being drawn
    QHash<QString, double> m_freeMeasured;        // group id + "\n" + card id -> stored height
    QHash<QString, std::pair<double, double>> m_freeLastFrame; // group id -> width and scale of its last layout
    bool m_freeGrowthScheduled = false;
    QSet<QString> m_freeHeightsScheduled; // groups whose measured heights are about to be told
    QHash<QString, QRectF> m_freeOverrides; // group id + "\n" + card id -> x, y, w
    // The topmost card of a free region holding the offset; empty when none.
    QString freeCardAt(size_t group, QPointF offset) const;
    bool m_groupsDirty = true;
    std::function<QPointF(QPointF)> m_toGlobal, m_fromGlobal, m_toAncestor, m_fromAncestor;
};

} // namespace folivane
