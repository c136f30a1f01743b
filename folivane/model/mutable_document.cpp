/*
 * Keeps the ordered node list together with two things derived from it: a map from id to index,
 * and a log of which slots changed. Every change of the list is noted in the log and then brought
 * into the map, so lookups by id are right again when the call returns. Changing the list does not
 * call the listeners; they are called from onTransactionEnd, with the changes gathered from that
 * transaction's events.
 */
#include "folivane/model/mutable_document.h"

#include "folivane/model/document_inspect.h"
#include "folivane/model/editor_log.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <typeinfo>

namespace folivane {

// Line numbers come from one process-wide counter and begin at 1, so a default Mark, whose line is
// 0, matches no log. The counter is atomic so that logs created on different threads still get
// different lines.
void NodeSlotLog::startLine() {
    static std::atomic<quint64> lines{0};
    m_line = ++lines;
    m_serial = m_lineStart = 0;
    m_slots.clear();
}

void NodeSlotLog::note(int slot) {
    // The ring is allocated on the first change, so a list that is never edited carries no buffer.
    if (m_slots.empty())
        m_slots.assign(kKept, -1);
    ++m_serial;
    // The ring holds the last 128 changes: serial 129 lands at 129 % 128 = 1 and overwrites serial
    // 1.
    m_slots[m_serial % kKept] = slot;
}

// A negative index is raised to 0, since a stored -1 would read as a reshaping.
void NodeSlotLog::written(int index) { note(std::max(index, 0)); }

void NodeSlotLog::reshaped() { note(-1); }

std::optional<std::vector<int>> NodeSlotLog::writtenSince(Mark from) const {
    // The serial comparison comes before the subtraction, which is unsigned and would wrap for a
    // mark ahead of this log. At serial 130 a mark at 2 is still answered from entries 3 to 130; a
    // mark at 1 is not, because entry 2 has been overwritten by 130.
    if (from.line != m_line || from.serial > m_serial || from.serial < m_lineStart || m_serial - from.serial > kKept)
        return std::nullopt;
    std::vector<int> found;
    found.reserve(size_t(m_serial - from.serial));
    // A mark of the current state skips the loop and yields an empty list, meaning nothing was
    // written, which differs from nullopt, meaning unknown.
    for (quint64 s = from.serial + 1; s <= m_serial; ++s) {
        const int at = m_slots[s % kKept];
        if (at < 0)
            return std::nullopt;
        found.push_back(at);
    }
    // Slots written in the order 5, 2, 5 come out as 2, 5.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

MutableDocument::MutableDocument(std::vector<DocumentNodePtr> nodes) : m_nodes(std::move(nodes)) {
    refreshNodeIdCaches();
}

// Calls id() on each entry, so the list must hold no null node. If two nodes share an id, the
// later index replaces the earlier one and lookups find the last of them.
void MutableDocument::refreshNodeIdCaches() {
    m_indexById.clear();
    m_indexById.reserve(qsizetype(m_nodes.size()));
    for (int i = 0; i < int(m_nodes.size()); ++i) {
        m_indexById.insert(m_nodes[i]->id(), i);
    }
}

// The node by id goes through the index cache: one map to rebuild after a structural change,
// and the node it gives is always the one in the list.
DocumentNodePtr MutableDocument::getNodeById(const QString &id) const {
    const int i = getNodeIndexById(id);
    return i < 0 ? nullptr : m_nodes[size_t(i)];
}

int MutableDocument::getNodeIndexById(const QString &id) const { return m_indexById.value(id, -1); }

DocumentNodePtr MutableDocument::getNodeAt(int index) const {
    if (index < 0 || index >= nodeCount())
        return nullptr;
    return m_nodes[index];
}

DocumentNodePtr MutableDocument::getNodeBeforeById(const QString &id) const {
    const int i = getNodeIndexById(id);
    // The test covers both the first node (0) and an unknown id (-1).
    return i > 0 ? m_nodes[i - 1] : nullptr;
}

DocumentNodePtr MutableDocument::getNodeAfterById(const QString &id) const {
    const int i = getNodeIndexById(id);
    // Without the lower bound an unknown id, -1, would give the node at index 0.
    return i >= 0 && i + 1 < nodeCount() ? m_nodes[i + 1] : nullptr;
}

std::vector<DocumentNodePtr> MutableDocument::getNodesInside(const DocumentPosition &position1,
                                                             const DocumentPosition &position2) const {
    const int i1 = getNodeIndexById(position1.nodeId());
    if (i1 < 0)
        throw std::invalid_argument(("No such position in document: " + position1.toString()).toStdString());
    const int i2 = getNodeIndexById(position2.nodeId());
    if (i2 < 0)
        throw std::invalid_argument(("No such position in document: " + position2.toString()).toStdString());
    // The positions may come in either order: nodes 4 and 2 give nodes 2, 3 and 4. The + 1 below
    // is there because the end iterator is exclusive.
    const int from = std::min(i1, i2), to = std::max(i1, i2);
    return {m_nodes.begin() + from, m_nodes.begin() + to + 1};
}

bool MutableDocument::operator==(const MutableDocument &other) const {
    if (m_nodes.size() != other.m_nodes.size())
        return false;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (!nodeEquals(m_nodes[i], other.m_nodes[i]))
            return false;
    return true;
}

void MutableDocument::insertNodeAt(int index, DocumentNodePtr node) {
    // An index equal to the node count is allowed and appends.
    if (index < 0 || index > nodeCount())
        return;
    m_nodes.insert(m_nodes.begin() + index, std::move(node));
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::insertNodeBefore(const QString &existingId, DocumentNodePtr node) {
    const int i = getNodeIndexById(existingId);
    if (i < 0)
        throw std::out_of_range(("Could not find node with ID: " + existingId).toStdString());
    m_nodes.insert(m_nodes.begin() + i, std::move(node));
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::insertNodeAfter(const QString &existingId, DocumentNodePtr node) {
    const int i = getNodeIndexById(existingId);
    if (i < 0)
        return;
    m_nodes.insert(m_nodes.begin() + i + 1, std::move(node));
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::moveNode(const QString &id, int targetIndex) {
    const int i = getNodeIndexById(id);
    if (i < 0)
        throw std::invalid_argument(("Could not find node with nodeId: " + id).toStdString());
    // This copy keeps the node alive while its entry is erased.
    DocumentNodePtr node = m_nodes[i];
    m_nodes.erase(m_nodes.begin() + i);
    // The count is already one lower here. Moving A to 2 in A B C D first leaves B C D, then gives
    // B C A D; a target of 9 is clamped to 3 and puts A last.
    targetIndex = std::clamp(targetIndex, 0, nodeCount());
    m_nodes.insert(m_nodes.begin() + targetIndex, node);
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::deleteNodeAt(int index) {
    if (index < 0 || index >= nodeCount()) {
        qCWarning(lcEditorDocument).noquote() << "Could not delete node. Index out of range:" << index;
        return;
    }
    m_nodes.erase(m_nodes.begin() + index);
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::deleteNode(const QString &id) {
    const int i = getNodeIndexById(id);
    if (i < 0)
        return;
    m_nodes.erase(m_nodes.begin() + i);
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::insertNodesAt(int index, std::vector<DocumentNodePtr> nodes) {
    // Leaving early on an empty batch also avoids logging a reshaping, which would void every
    // reader's mark for nothing.
    if (index < 0 || index > nodeCount() || nodes.empty())
        return;
    m_nodes.insert(m_nodes.begin() + index, std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::deleteNodes(const std::vector<QString> &ids) {
    // Resolved through the index cache before anything moves, as deleteNode resolves each id.
    std::vector<int> indices;
    indices.reserve(ids.size());
    for (const QString &id : ids)
        indices.push_back(getNodeIndexById(id));
    // Unknown ids arrive as -1 and are dropped by the range check there.
    deleteNodesAt(indices);
}

void MutableDocument::deleteNodesAt(const std::vector<int> &indices) {
    // Marking first lets the indices come in any order and repeat: 3, 1, 3 removes two nodes.
    std::vector<bool> doomed(m_nodes.size(), false);
    bool any = false;
    for (int i : indices) {
        if (i >= 0 && i < nodeCount()) {
            doomed[size_t(i)] = true;
            any = true;
        }
    }
    if (any)
        eraseMarked(doomed);
}

// Closes the gaps in one pass, keeping the order: with B marked in A B C D, C moves to slot 1, D
// to slot 2, and the list shrinks to 3. Needs one flag per node.
void MutableDocument::eraseMarked(const std::vector<bool> &doomed) {
    size_t kept = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (!doomed[i]) {
            if (kept != i)
                m_nodes[kept] = std::move(m_nodes[i]);
            ++kept;
        }
    m_nodes.resize(kept);
    m_slotLog.reshaped();
    refreshNodeIdCaches();
}

void MutableDocument::replaceNode(const DocumentNode &oldNode, DocumentNodePtr newNode) {
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        // Matches by node equality rather than by id, and only the first equal node is replaced.
        if (m_nodes[i]->equals(oldNode)) {
            putAt(int(i), std::move(newNode));
            return;
        }
    }
    throw std::invalid_argument(("Could not find oldNode: " + oldNode.id()).toStdString());
}

void MutableDocument::replaceNodeById(const QString &id, DocumentNodePtr newNode) {
    const int i = getNodeIndexById(id);
    if (i < 0)
        throw std::invalid_argument(("Could not find node with ID: " + id).toStdString());
    putAt(i, std::move(newNode));
}

void MutableDocument::putAt(int index, DocumentNodePtr newNode) {
    // Copied before the assignment, which may destroy the old node.
    const QString oldId = m_nodes[index]->id();
    m_nodes[index] = std::move(newNode);
    // Logged as a write, not a reshaping, because the nodes at all other indices stay where they
    // are.
    m_slotLog.written(index);
    // A copy under the same id (the common case of an edit) keeps every index. Anything else
    // rebuilds the cache.
    if (m_nodes[index]->id() == oldId && m_indexById.value(oldId, -1) == index)
        return;
    refreshNodeIdCaches();
}

int MutableDocument::addListener(DocumentChangeListener listener) {
    // Handles count up from 1 and are not reused, even after dispose, so an old handle cannot
    // remove a newer listener.
    m_listeners.emplace_back(m_nextListener, std::move(listener));
    return m_nextListener++;
}

void MutableDocument::removeListener(int handle) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->first == handle) {
            m_listeners.erase(it);
            return;
        }
    }
}

void MutableDocument::dispose() { m_listeners.clear(); }

void MutableDocument::onTransactionEnd(const EditEvents &events) {
    std::vector<DocumentChangePtr> changes;
    changes.reserve(events.size());
    // typeid compares the exact type, so an event of a class derived from DocumentEdit is passed
    // over. It also makes the static_cast below valid.
    for (const auto &e : events)
        if (e->documentChange() && typeid(*e) == typeid(DocumentEdit))
            changes.push_back(static_cast<const DocumentEdit &>(*e).change());
    if (changes.empty())
        return;
    const DocumentChangeLog log(std::move(changes));
    // Iterating over a copy lets a listener add or remove listeners during the call. One removed
    // meanwhile is still called this round, and one added is first called in the next.
    const auto snapshot = m_listeners;
    for (const auto &[handle, listener] : snapshot)
        listener(log);
}

} // namespace folivane
