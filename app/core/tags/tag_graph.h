#pragma once
// The tags of one vault as a graph: every tag node with its manual parents, the recycle
// bin, the ids purged for good, the bookkeeping of parent inference from co-occurrence and
// the index of effective children. Written to and read from the tag graph document
// (version 3) with stamped update times; the inference state travels in its own cache
// document.
#include "utils/ordered_map.h"
#include "utils/json_util.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

struct TagNode {
    QString tagId;
    QString name;
    QStringList parents;
    std::optional<QString> styleId;
    std::optional<qint64> createdAt;
    std::optional<qint64> lastUsedAt;
    QStringList aliases;
    std::optional<QString> description;
    std::optional<qint64> deletedAt;
    std::optional<qint64> sortOrder;
    std::optional<qint64> updatedAt;

    TagNode() = default;
    // A node from its id and name; the parent list and deletion time may be given too.
    TagNode(QString id, QString displayName, QStringList parentIds = {},
            std::optional<qint64> deletedAtMs = std::nullopt)
        : tagId(std::move(id)), name(std::move(displayName)), parents(std::move(parentIds)),
          deletedAt(deletedAtMs) {}

    bool isLive() const { return !deletedAt.has_value(); }

    struct Changes {
        std::optional<QStringList> aliases;
        std::optional<qint64> lastUsedAt;
        std::optional<QString> description;
        std::optional<qint64> deletedAt;
        std::optional<qint64> sortOrder;
        bool clearDeletedAt = false;
        bool clearDescription = false;
        bool clearSortOrder = false;
    };
    TagNode copyWith(const Changes &c) const;

    Json toJson() const;
    // Throws FormatError when a text or integer field holds another JSON type.
    static TagNode fromJson(const Json &obj);
};

enum class InferredEdgeState { Pending, Active, Fading };
QString inferredEdgeStateName(InferredEdgeState s);
InferredEdgeState parseInferredEdgeState(const QString &name);

// One inferred parent candidate of a child tag.
struct InferredEdge {
    QString parentId;
    qint64 support = 0;
    qint64 childTotal = 0;
    qint64 parentTotal = 0;
    double contain = 0;
    double reverse = 0;
    double asym = 0;
    double lift = 0;
    double score = 0;
    InferredEdgeState state = InferredEdgeState::Pending;

    Json toJson() const;
    static InferredEdge fromJson(const Json &obj);
};

// Damping memory of one inferred edge, kept across inference runs.
struct EdgeStateRecord {
    InferredEdgeState state = InferredEdgeState::Pending;
    qint64 consecutiveCount = 0;
    qint64 lastTransitionMs = 0;

    Json toJson() const;
    static EdgeStateRecord fromJson(const Json &obj);
};

// Which inferred parent of a child is shown as primary, with its hysteresis.
struct InferredPrimaryState {
    std::optional<QString> current;
    std::optional<QString> pending;
    qint64 pendingCount = 0;
    qint64 lastSwitchMs = 0;

    Json toJson() const;
    static InferredPrimaryState fromJson(const Json &obj);
};

struct CycleCheckResult {
    bool hasCycle = false;
    std::optional<QStringList> path;
    QString toString() const;
};

class TagGraph {
public:
    TagGraph();
    ~TagGraph();
    TagGraph(TagGraph &&) noexcept;
    TagGraph &operator=(TagGraph &&) noexcept;
    TagGraph(const TagGraph &) = delete;
    TagGraph &operator=(const TagGraph &) = delete;
    static TagGraph empty() { return TagGraph(); }

    // The time source of stamping, soft deletion and purging; tests put a fixed one in place.
    static std::function<qint64()> clock;
    static qint64 defaultClock();

    static constexpr int kDocumentVersion = 3;

    // ---- the graph document ----
    Json toJson();
    Json toJsonUnstamped() const;
    void stampStructuralChanges();
    // Throws FormatError on the malformed values the document forbids.
    static TagGraph fromJson(const Json &doc);

    // ---- views (graph order) ----
    QList<TagNode *> nodes() const;
    QList<TagNode *> deletedNodes() const;
    // Every node, live and deleted, in graph order, with the key it is held under.
    const OrderedMap<std::unique_ptr<TagNode>> &allEntries() const { return m_tags; }
    QSet<QString> tagIds() const;
    TagNode *getNode(const QString &id) const;
    TagNode *getActiveNode(const QString &id) const;
    bool hasTag(const QString &id) const { return m_tags.contains(id); }
    qsizetype nodeCount() const { return m_tags.size(); }

    // ---- changes ----
    bool addTag(TagNode node);
    std::optional<QString> addParent(const QString &childId, const QString &parentId);
    void updateNode(const QString &id, TagNode node);
    void softDeleteTag(const QString &id);
    void restoreTag(const QString &id);
    void removeTag(const QString &id);
    void purgeTag(const QString &id);
    void emptyRecycleBin();
    // Purges the tag only when it is in the recycle bin.
    void permanentlyDeleteTag(const QString &id);
    void removeParent(const QString &childId, const QString &parentId);
    void blockEdge(const QString &childId, const QString &parentId);
    // Makes an inferred parent a manual (primary) one; refuses, with the cycle's text and
    // nothing changed, when the new link would close a cycle.
    std::optional<QString> confirmInferredEdge(const QString &childId, const QString &parentId);
    void reorderSiblings(const QStringList &ids);

    // ---- queries ----
    CycleCheckResult wouldCreateCycle(const QString &childId, const QString &parentId) const;
    std::optional<QStringList> findPath(const QString &startId, const QString &targetId) const;
    QStringList getChildren(const QString &id) const;
    OrderedSet getDescendants(const QString &id) const;
    std::optional<QString> getEffectiveParent(const QString &id) const;
    OrderedSet getEffectiveAncestors(const QString &id) const;
    QStringList getEffectiveChildren(const QString &id) const;
    OrderedSet getEffectiveDescendants(const QString &id) const;
    // Everything above the tag along the stored parent lists, breadth first; parents that
    // are deleted or missing from the graph are included.
    OrderedSet getAncestors(const QString &id) const;
    QStringList getRoots() const;
    OrderedSet deletedTagIds() const;
    CycleCheckResult validateNoCycles() const;
    // Rebuilds the index now. Changes mark it stale instead, and it is rebuilt once when
    // next read, so that adding many tags one by one stays linear.
    void rebuildEffectiveChildrenIndex();
    bool isPurged(const QString &id) const { return purgedTagIds.contains(id); }

    // ---- parent inference ----
    void rebuildCounts(const OrderedMap<QSet<QString>> &noteTags);
    void recomputeInference();
    Json exportInferenceCache() const;
    // Replaces the inference state with the document's; a malformed document throws
    // FormatError and leaves the graph as it was.
    void importInferenceCache(const Json &doc);
    qint64 getCoCount(const QString &a, const QString &b) const;
    QList<InferredEdge> getInferredEdges(const QString &childId) const { return inferredParents.value(childId); }
    // The first active inferred parent; a pending one does not count.
    std::optional<QString> getInferredParent(const QString &childId) const;
    // Inferred edges, over all children, still active or pending.
    int pendingInferredCount() const;
    static QString edgeKey(const QString &child, const QString &parent) { return child + QStringLiteral("::") + parent; }
    static QString pairKey(const QString &a, const QString &b);

    // ---- state (public as the tag service, sync merges and tests read it) ----
    OrderedMap<qint64> purgedTagIds;
    OrderedMap<QList<InferredEdge>> inferredParents;
    OrderedSet blockedEdges;
    OrderedMap<qint64> suppressedEdges;
    OrderedMap<InferredPrimaryState> primaryStates;
    OrderedMap<EdgeStateRecord> edgeStates;
    OrderedSet allowedSuperParents;
    bool inferenceReady = false;
    OrderedMap<qint64> tagCounts;
    OrderedMap<qint64> coCounts;
    qint64 totalNotes = 0;
    OrderedMap<OrderedSet> neighbourIndex;
    // Live tags by effective parent (derived, never stored); the roots are listed apart.
    const QHash<QString, QStringList> &effectiveChildrenIndex() const {
        ensureIndex();
        return m_effectiveChildren;
    }
    const QStringList &effectiveRootsIndex() const {
        ensureIndex();
        return m_effectiveRoots;
    }

private:
    static QString signatureOf(const TagNode &n);
    QHash<QString, QStringList> childrenMap() const;
    // Whether `target` is reached from any of `starts` going up stored parents and active
    // inferred parents.
    bool reachesUpward(std::vector<QString> starts, const QString &target) const;
    bool isAlreadyReachable(const QString &child, const QString &target, const QList<InferredEdge> &kept) const;
    QList<InferredEdge> applyEdgeDamping(const QString &child, const QList<InferredEdge> &edges, qint64 now);
    void cleanupMissingEdges(const QSet<QString> &seen, qint64 now);
    void updatePrimaryStates(const OrderedMap<QList<InferredEdge>> &next, qint64 now);
    void buildNeighborIndex();
    void dropEdgeEntriesOf(const QString &id);

    void markIndexStale() { m_indexStale = true; }
    void ensureIndex() const;
    void rebuildIndexNow() const;

    OrderedMap<std::unique_ptr<TagNode>> m_tags;
    QHash<QString, QString> m_signatures;
    mutable bool m_indexStale = false;
    // The index is derived state, rebuilt on read when stale.
    mutable QHash<QString, QStringList> m_effectiveChildren;
    mutable QStringList m_effectiveRoots;
};

// Live tags without notes (count missing or 0) and without a live child.
int countOrphanTags(const TagGraph &graph, const OrderedMap<int> &noteCounts);

} // namespace zd
