/*
 * Gives node positions and node selections their printed forms and decides when two positions are
 * equivalent. NodePosition and NodeSelection each hold a text form, an edge form or neither; their
 * methods ask isText, then isEdge, before using the matching accessor, and treat what remains as
 * null.
 */
#include "folivane/model/node_position.h"

namespace folivane {

QString toString(TextAffinity affinity) {
    return affinity == TextAffinity::upstream ? QStringLiteral("upstream") : QStringLiteral("downstream");
}

QString TextNodePosition::toString() const {
    // The qualified name is needed because the member toString hides the free function.
    return QStringLiteral("TextNodePosition(offset: %1, affinity: %2)").arg(m_offset).arg(folivane::toString(m_affinity));
}

QString UpstreamDownstreamNodePosition::toString() const {
    return QStringLiteral("[UpstreamDownstreamNodePosition] - ") + folivane::toString(m_affinity);
}

QString NodePosition::typeName() const {
    if (isText())
        return QStringLiteral("TextNodePosition");
    if (isEdge())
        return QStringLiteral("UpstreamDownstreamNodePosition");
    return QStringLiteral("Null");
}

bool NodePosition::isEquivalentTo(const NodePosition &other) const {
    if (isText() && other.isText())
        return asText().isEquivalentTo(other.asText());
    // Edge positions, empty ones and pairs of different kinds are settled by plain equality; only
    // two text positions have a looser rule.
    return *this == other;
}

QString NodePosition::toString() const {
    if (isText())
        return asText().toString();
    if (isEdge())
        return asEdge().toString();
    return QStringLiteral("null");
}

QString TextNodeSelection::toString() const {
    return QStringLiteral("TextSelection(baseOffset: %1, extentOffset: %2)").arg(m_base).arg(m_extent);
}

QString UpstreamDownstreamNodeSelection::toString() const {
    return QStringLiteral("[UpstreamDownstreamNodeSelection] - base: ") + m_base.toString() +
           QStringLiteral(", extent: ") + m_extent.toString();
}

QString NodeSelection::toString() const {
    if (isText())
        return asText().toString();
    if (isEdge())
        return asEdge().toString();
    // Reached when neither kind is held, so an empty selection can be printed too.
    return QStringLiteral("null");
}

QString DocumentNodeSelection::toString() const {
    return QStringLiteral("[DocumentNodeSelection] - node: \"") + nodeId + QStringLiteral("\", selection: ") +
           nodeSelection.toString();
}

} // namespace folivane
