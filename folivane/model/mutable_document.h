#pragma once

#include "folivane/model/document_change.h"
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <QHash>

#include <functional>
#include <optional>
#include <vector>

namespace folivane {

// Which slots of a node list were written since an earlier state of it, for readers that keep
// something per node and would otherwise compare every node after each edit. Each state of the
// list has a serial within its line of states; a copied list starts a line of its own, so a
// mark taken of one list never answers for another.
class NodeSlotLog {
public:
    struct Mark {
        quint64 line = 0;
        quint64 serial = 0;
    };
    NodeSlotLog() { startLine(); }
    NodeSlotLog(const NodeSlotLog &) { startLine(); }
    NodeSlotLog &operator=(const NodeSlotLog &) {
        startLine();
        return *this;
    }
    Mark mark() const { return {m_line, m_serial}; }
    // A node replaced in place.
    void written(int index);
    // Nodes inserted, removed or moved: every index after the change may hold another node.
    void reshaped();
    // The slots written since the state `from`, ascending and each once; nothing where that is
    // not known (a mark of another list, a reshaping since, or more changes since than are kept).
    std::optional<std::vector<int>> writtenSince(Mark from) const;

    static constexpr quint64 kKept = 128;

private:
    void startLine();
    void note(int slot);

    quint64 m_line = 0, m_serial = 0, m_lineStart = 0;
    // The slot of the change that led to serial s, at s % kKept; -1 for a reshaping.
    std::vector<int> m_slots;
};

using DocumentChangeListener = std::function<void(const DocumentChangeLog &)>;

// The editable document of an editor: an ordered list of nodes with lookup by id and index.
// Only commands change it; its listeners hear, once per transaction, the changes the
// commands logged.
class MutableDocument : public Editable {
public:
    explicit MutableDocument(std::vector<DocumentNodePtr> nodes = {});

    DocumentNodePtr getNodeById(const QString &id) const;
    int getNodeIndexById(const QString &id) const;
    DocumentNodePtr getNodeAt(int index) const;
    DocumentNodePtr getNode(const DocumentPosition &position) const { return getNodeById(position.nodeId()); }
    DocumentNodePtr getNodeBefore(const DocumentNode &node) const { return getNodeBeforeById(node.id()); }
    DocumentNodePtr getNodeBeforeById(const QString &id) const;
    DocumentNodePtr getNodeAfter(const DocumentNode &node) const { return getNodeAfterById(node.id()); }
    DocumentNodePtr getNodeAfterById(const QString &id) const;
    // The nodes from the earlier position's node to the later one's, both included.
    // Throws std::invalid_argument "No such position in document: ..." for an unknown node.
    std::vector<DocumentNodePtr> getNodesInside(const DocumentPosition &position1, const DocumentPosition &position2) const;

    const std::vector<DocumentNodePtr> &nodes() const { return m_nodes; }
    auto begin() const { return m_nodes.begin(); }
    auto end() const { return m_nodes.end(); }
    int nodeCount() const { return int(m_nodes.size()); }
    bool isEmpty() const { return m_nodes.empty(); }
    DocumentNodePtr first() const { return m_nodes.front(); }
    DocumentNodePtr last() const { return m_nodes.back(); }
    DocumentNodePtr lastOrNull() const { return m_nodes.empty() ? nullptr : m_nodes.back(); }

    // Node lists equal element by element under node equality.
    bool operator==(const MutableDocument &other) const;

    // An index above the node count is ignored.
    void insertNodeAt(int index, DocumentNodePtr node);
    // Throws std::out_of_range for an unknown id.
    void insertNodeBefore(const QString &existingId, DocumentNodePtr node);
    // An unknown id is ignored.
    void insertNodeAfter(const QString &existingId, DocumentNodePtr node);
    // Target index counted in the list without the node. Throws for an unknown id.
    void moveNode(const QString &id, int targetIndex);
    // Out of range: warning on "editor.document", nothing changes.
    void deleteNodeAt(int index);
    void deleteNode(const QString &id);

    // Bulk forms for edits that touch many nodes: the list changes once and the id cache is
    // rebuilt once, so their cost grows with the document, not with the document times the
    // number of nodes. The resulting list is the one the single-node calls would give.
    //
    // Inserts the nodes in order so that the first gets this index; an index outside
    // 0..node count is ignored, like insertNodeAt.
    void insertNodesAt(int index, std::vector<DocumentNodePtr> nodes);
    // Removes the node of each id; ids not in the document are ignored, like deleteNode.
    void deleteNodes(const std::vector<QString> &ids);
    // Removes the nodes at these indices, all counted before the removal; indices out of
    // range are ignored.
    void deleteNodesAt(const std::vector<int> &indices);
    // Throws std::invalid_argument when not found.
    void replaceNode(const DocumentNode &oldNode, DocumentNodePtr newNode);
    void replaceNodeById(const QString &id, DocumentNodePtr newNode);

    // Returns a handle for removeListener; one callback added twice is called twice.
    // The slots written since an earlier state of the list.
    const NodeSlotLog &slotLog() const { return m_slotLog; }

    int addListener(DocumentChangeListener listener);
    void removeListener(int handle);
    void dispose();

    void onTransactionEnd(const EditEvents &events) override;

private:
    void refreshNodeIdCaches();
    void eraseMarked(const std::vector<bool> &doomed);
    void putAt(int index, DocumentNodePtr newNode);

    std::vector<DocumentNodePtr> m_nodes;
    QHash<QString, int> m_indexById;
    std::vector<std::pair<int, DocumentChangeListener>> m_listeners;
    int m_nextListener = 1;
    NodeSlotLog m_slotLog;
};

} // namespace folivane
