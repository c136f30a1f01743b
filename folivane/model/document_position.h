#pragma once

#include "folivane/model/node_position.h"

#include <QString>

#include <optional>

namespace folivane {

// A place in a document: a node id and a position inside that node.
class DocumentPosition {
public:
    DocumentPosition() = default;
    DocumentPosition(QString nodeId, NodePosition nodePosition)
        : m_nodeId(std::move(nodeId)), m_nodePosition(std::move(nodePosition)) {}
    const QString &nodeId() const { return m_nodeId; }
    const NodePosition &nodePosition() const { return m_nodePosition; }
    DocumentPosition copyWith(const NodePosition &nodePosition) const { return {m_nodeId, nodePosition}; }
    // A text position's affinity counts.
    bool operator==(const DocumentPosition &) const = default;
    // Same node and equivalent node positions.
    bool isEquivalentTo(const DocumentPosition &other) const {
        return m_nodeId == other.m_nodeId && m_nodePosition.isEquivalentTo(other.m_nodePosition);
    }
    QString toString() const;

private:
    QString m_nodeId;
    NodePosition m_nodePosition;
};

class MutableDocument;

// A range between two places; no order implied.
class DocumentRange {
public:
    DocumentRange() = default;
    DocumentRange(DocumentPosition start, DocumentPosition end) : m_start(std::move(start)), m_end(std::move(end)) {}
    const DocumentPosition &start() const { return m_start; }
    const DocumentPosition &end() const { return m_end; }
    bool isNormalized(const MutableDocument &document) const;
    // This range when normalized, else start and end exchanged.
    DocumentRange normalize(const MutableDocument &document) const;
    bool operator==(const DocumentRange &) const = default;
    QString toString() const;

private:
    DocumentPosition m_start;
    DocumentPosition m_end;
};

// A selection: base is where it began, extent the moving end (the caret). Never reordered.
class DocumentSelection {
public:
    DocumentSelection() = default;
    DocumentSelection(DocumentPosition base, DocumentPosition extent)
        : m_base(std::move(base)), m_extent(std::move(extent)) {}
    static DocumentSelection collapsed(const DocumentPosition &position) { return {position, position}; }

    const DocumentPosition &base() const { return m_base; }
    const DocumentPosition &extent() const { return m_extent; }
    bool isCollapsed() const { return m_base.isEquivalentTo(m_extent); }
    DocumentSelection copyWith(std::optional<DocumentPosition> base, std::optional<DocumentPosition> extent) const {
        return {base ? *base : m_base, extent ? *extent : m_extent};
    }
    DocumentRange toRange() const { return {m_base, m_extent}; }

    TextAffinity calculateAffinity(const MutableDocument &document) const;
    bool hasDownstreamAffinity(const MutableDocument &document) const;
    DocumentSelection collapseUpstream(const MutableDocument &document) const;
    DocumentSelection collapseDownstream(const MutableDocument &document) const;

    bool operator==(const DocumentSelection &) const = default;
    QString toString() const;

private:
    DocumentPosition m_base;
    DocumentPosition m_extent;
};

} // namespace folivane
