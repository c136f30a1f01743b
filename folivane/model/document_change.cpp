/*
 * Compares, hashes and prints document changes by value. An equality check settles first that the
 * other object is of the right class, then looks at the fields; the text and attribution events
 * leave that first step, and the node id, to their shared base. The hashes use only fields that
 * equality compares. DocumentEdit passes its comparison on to the change it carries, and the
 * change log answers by scanning its entries.
 */
#include "folivane/model/document_change.h"

#include <QHash>

namespace folivane {

bool operator==(const DocumentChange &a, const DocumentChange &b) { return a.equals(b); }

bool NodeInsertedEvent::equals(const DocumentChange &other) const {
    auto *o = dynamic_cast<const NodeInsertedEvent *>(&other);
    return o && o->m_nodeId == m_nodeId && o->m_index == m_index;
}
size_t NodeInsertedEvent::hash() const { return qHash(m_nodeId) ^ size_t(m_index); }
QString NodeInsertedEvent::toString() const { return QStringLiteral("NodeInsertedEvent (%1)").arg(m_nodeId); }

bool NodeMovedEvent::equals(const DocumentChange &other) const {
    auto *o = dynamic_cast<const NodeMovedEvent *>(&other);
    return o && o->m_nodeId == m_nodeId && o->m_from == m_from && o->m_to == m_to;
}
// Shifting m_to keeps the direction of the move: 1 to 2 mixes in 1 ^ 512 = 513, 2 to 1 mixes in 2
// ^ 256 = 258. Without the shift both would mix in 3.
size_t NodeMovedEvent::hash() const { return qHash(m_nodeId) ^ size_t(m_from) ^ (size_t(m_to) << 8); }
QString NodeMovedEvent::toString() const {
    return QStringLiteral("NodeMovedEvent (%1: %2 -> %3)").arg(m_nodeId).arg(m_from).arg(m_to);
}

bool NodeRemovedEvent::equals(const DocumentChange &other) const {
    auto *o = dynamic_cast<const NodeRemovedEvent *>(&other);
    return o && o->m_nodeId == m_nodeId;
}
// The removed node stays out because equals() ignores it: equal events must not hash differently.
size_t NodeRemovedEvent::hash() const { return qHash(m_nodeId); }
QString NodeRemovedEvent::toString() const { return QStringLiteral("NodeRemovedEvent (%1)").arg(m_nodeId); }

bool NodeChangeEvent::equals(const DocumentChange &other) const {
    // The exact class is required: with a dynamic cast a plain NodeChangeEvent would equal a
    // TextInsertionEvent on the same node, but not the other way round. The overrides also rely on
    // it for their static casts.
    return typeid(*this) == typeid(other) && static_cast<const NodeChangeEvent &>(other).m_nodeId == m_nodeId;
}
size_t NodeChangeEvent::hash() const { return qHash(m_nodeId); }
QString NodeChangeEvent::toString() const { return QStringLiteral("NodeChangeEvent (%1)").arg(m_nodeId); }

bool TextInsertionEvent::equals(const DocumentChange &other) const {
    if (!NodeChangeEvent::equals(other))
        return false;
    auto &o = static_cast<const TextInsertionEvent &>(other);
    return o.m_offset == m_offset && o.m_text == m_text;
}
size_t TextInsertionEvent::hash() const { return NodeChangeEvent::hash() ^ size_t(m_offset) ^ m_text.hash(); }
QString TextInsertionEvent::toString() const {
    return QStringLiteral("TextInsertionEvent ('%1' - %2 -> '%3')").arg(m_nodeId).arg(m_offset).arg(m_text.text());
}

bool TextDeletedEvent::equals(const DocumentChange &other) const {
    if (!NodeChangeEvent::equals(other))
        return false;
    auto &o = static_cast<const TextDeletedEvent &>(other);
    return o.m_offset == m_offset && o.m_text == m_text;
}
// The class is not mixed in, so deleting and inserting the same text at one offset hash alike;
// equals() tells them apart.
size_t TextDeletedEvent::hash() const { return NodeChangeEvent::hash() ^ size_t(m_offset) ^ m_text.hash(); }
QString TextDeletedEvent::toString() const {
    return QStringLiteral("TextDeletedEvent ('%1' - %2 -> '%3')").arg(m_nodeId).arg(m_offset).arg(m_text.text());
}

bool AttributionChangeEvent::equals(const DocumentChange &other) const {
    if (!NodeChangeEvent::equals(other))
        return false;
    auto &o = static_cast<const AttributionChangeEvent &>(other);
    return o.m_change == m_change && o.m_start == m_start && o.m_end == m_end && o.m_attributions == m_attributions;
}
size_t AttributionChangeEvent::hash() const {
    size_t h = NodeChangeEvent::hash() ^ size_t(m_change) ^ (size_t(m_start) << 4) ^ (size_t(m_end) << 12);
    // XOR gives the same result in whatever order the attributions come, as the set's equality
    // ignores order too. Each pointer is dereferenced, so none may be null.
    for (const auto &a : m_attributions)
        h ^= a->hash();
    return h;
}
QString AttributionChangeEvent::toString() const {
    return QStringLiteral("AttributionChangeEvent ('%1' - %2 -> %3 (%4): '%5')")
        .arg(m_nodeId)
        .arg(m_start)
        .arg(m_end)
        .arg(m_change == AttributionChange::added ? QStringLiteral("added") : QStringLiteral("removed"))
        .arg(m_attributions.toString());
}

bool DocumentEdit::equals(const EditEvent &other) const {
    auto *o = dynamic_cast<const DocumentEdit *>(&other);
    // Two edits holding separate but equal change objects are equal. Both must carry a change,
    // since neither pointer is tested.
    return o && o->m_change->equals(*m_change);
}

bool DocumentChangeLog::wasNodeChanged(const QString &nodeId) const {
    // Insertions, moves and removals of the node count as well as changes to its content. A null
    // entry is passed over, since a dynamic cast of null gives null; an empty log answers false.
    for (const auto &c : m_changes)
        if (auto *n = dynamic_cast<const NodeDocumentChange *>(c.get()); n && n->nodeId() == nodeId)
            return true;
    return false;
}

} // namespace folivane
