/*
 * Orders, collapses and prints the pairs of positions that mark places in a document. A position
 * knows only its node id and its place in that node, so which end comes first has to be asked of
 * the document, through InspectDocumentAffinity. A range may exchange its ends on that answer; a
 * selection keeps its base and extent and only picks one of them to collapse to.
 */
#include "folivane/model/document_position.h"

#include "folivane/model/document_inspect.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

QString DocumentPosition::toString() const {
    return QStringLiteral("[DocumentPosition] - node: \"%1\" (%2)").arg(m_nodeId, m_nodePosition.toString());
}

bool DocumentRange::isNormalized(const MutableDocument &document) const {
    return InspectDocumentAffinity::getAffinityBetween(document, m_start, m_end) == TextAffinity::downstream;
}

DocumentRange DocumentRange::normalize(const MutableDocument &document) const {
    return isNormalized(document) ? *this : DocumentRange(m_end, m_start);
}

// Short form for two text positions in one node: offsets 3 and 7 in node "a" print as "[Range] -
// a: [3, 7]", equal offsets as "[Range] - a: 3". Affinity is left out.
static QString compactForm(const char *label, const DocumentPosition &a, const DocumentPosition &b) {
    if (a.nodeId() == b.nodeId() && a.nodePosition().isText() && b.nodePosition().isText()) {
        const int o1 = a.nodePosition().asText().offset(), o2 = b.nodePosition().asText().offset();
        if (o1 == o2)
            return QStringLiteral("[%1] - %2: %3").arg(QLatin1String(label), a.nodeId()).arg(o1);
        return QStringLiteral("[%1] - %2: [%3, %4]").arg(QLatin1String(label), a.nodeId()).arg(o1).arg(o2);
    }
    // Empty tells the callers to print both positions in full; no short form is ever empty.
    return {};
}

QString DocumentRange::toString() const {
    QString s = compactForm("Range", m_start, m_end);
    if (s.isEmpty())
        s = QStringLiteral("[Range] - \n  start: (%1),\n  end: (%2)").arg(m_start.toString(), m_end.toString());
    return s;
}

TextAffinity DocumentSelection::calculateAffinity(const MutableDocument &document) const {
    return InspectDocumentAffinity::getAffinityBetween(document, m_base, m_extent);
}

bool DocumentSelection::hasDownstreamAffinity(const MutableDocument &document) const {
    return calculateAffinity(document) == TextAffinity::downstream;
}

DocumentSelection DocumentSelection::collapseUpstream(const MutableDocument &document) const {
    // Equivalent ends need not be identical, and they are returned as they are.
    if (isCollapsed())
        return *this;
    return collapsed(hasDownstreamAffinity(document) ? m_base : m_extent);
}

DocumentSelection DocumentSelection::collapseDownstream(const MutableDocument &document) const {
    if (isCollapsed())
        return *this;
    return collapsed(hasDownstreamAffinity(document) ? m_extent : m_base);
}

QString DocumentSelection::toString() const {
    QString s = compactForm("Selection", m_base, m_extent);
    if (s.isEmpty())
        s = QStringLiteral("[DocumentSelection] - \n  base: (%1),\n  extent: (%2)").arg(m_base.toString(), m_extent.toString());
    return s;
}

} // namespace folivane
