#pragma once

#include <QString>

#include <variant>

namespace folivane {

// Which side of a place something leans to: upstream = towards the document start.
enum class TextAffinity { upstream, downstream };

QString toString(TextAffinity affinity);

// A caret place inside a text node: an offset in UTF-16 code units (0 = before the first).
class TextNodePosition {
public:
    explicit TextNodePosition(int offset = 0, TextAffinity affinity = TextAffinity::downstream)
        : m_offset(offset), m_affinity(affinity) {}
    int offset() const { return m_offset; }
    TextAffinity affinity() const { return m_affinity; }
    bool operator==(const TextNodePosition &) const = default;
    // Same offset; affinity ignored.
    bool isEquivalentTo(const TextNodePosition &other) const { return m_offset == other.m_offset; }
    QString toString() const;

private:
    int m_offset;
    TextAffinity m_affinity;
};

// A place at the edge of a block: upstream = before it, downstream = after it.
class UpstreamDownstreamNodePosition {
public:
    explicit UpstreamDownstreamNodePosition(TextAffinity affinity) : m_affinity(affinity) {}
    static UpstreamDownstreamNodePosition upstream() { return UpstreamDownstreamNodePosition(TextAffinity::upstream); }
    static UpstreamDownstreamNodePosition downstream() {
        return UpstreamDownstreamNodePosition(TextAffinity::downstream);
    }
    TextAffinity affinity() const { return m_affinity; }
    bool isUpstream() const { return m_affinity == TextAffinity::upstream; }
    bool operator==(const UpstreamDownstreamNodePosition &) const = default;
    QString toString() const;

private:
    TextAffinity m_affinity;
};

// A position inside one node: a text position or a block edge. Null only when default-built.
class NodePosition {
public:
    NodePosition() = default;
    NodePosition(TextNodePosition p) : m_value(p) {}
    NodePosition(UpstreamDownstreamNodePosition p) : m_value(p) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isText() const { return std::holds_alternative<TextNodePosition>(m_value); }
    bool isEdge() const { return std::holds_alternative<UpstreamDownstreamNodePosition>(m_value); }
    const TextNodePosition &asText() const { return std::get<TextNodePosition>(m_value); }
    const UpstreamDownstreamNodePosition &asEdge() const { return std::get<UpstreamDownstreamNodePosition>(m_value); }
    // Name of the position class, for error messages.
    QString typeName() const;

    bool operator==(const NodePosition &) const = default;
    bool isEquivalentTo(const NodePosition &other) const;
    QString toString() const;

private:
    std::variant<std::monostate, TextNodePosition, UpstreamDownstreamNodePosition> m_value;
};

// A selection inside one text node; start/end are the ordered offsets.
class TextNodeSelection {
public:
    TextNodeSelection(int baseOffset, int extentOffset, TextAffinity affinity = TextAffinity::downstream)
        : m_base(baseOffset), m_extent(extentOffset), m_affinity(affinity) {}
    static TextNodeSelection collapsed(int offset, TextAffinity affinity = TextAffinity::downstream) {
        return TextNodeSelection(offset, offset, affinity);
    }
    // The invalid selection (all offsets -1).
    static TextNodeSelection invalid() { return TextNodeSelection(-1, -1); }
    int baseOffset() const { return m_base; }
    int extentOffset() const { return m_extent; }
    int start() const { return m_base < m_extent ? m_base : m_extent; }
    int end() const { return m_base < m_extent ? m_extent : m_base; }
    TextAffinity affinity() const { return m_affinity; }
    bool isDirectional() const { return false; }
    bool isCollapsed() const { return m_base == m_extent; }
    bool isValid() const { return m_base >= 0 && m_extent >= 0; }
    bool operator==(const TextNodeSelection &) const = default;
    QString toString() const;

private:
    int m_base;
    int m_extent;
    TextAffinity m_affinity;
};

class UpstreamDownstreamNodeSelection {
public:
    UpstreamDownstreamNodeSelection(UpstreamDownstreamNodePosition base, UpstreamDownstreamNodePosition extent)
        : m_base(base), m_extent(extent) {}
    UpstreamDownstreamNodePosition base() const { return m_base; }
    UpstreamDownstreamNodePosition extent() const { return m_extent; }
    bool isCollapsed() const { return m_base == m_extent; }
    bool operator==(const UpstreamDownstreamNodeSelection &) const = default;
    QString toString() const;

private:
    UpstreamDownstreamNodePosition m_base;
    UpstreamDownstreamNodePosition m_extent;
};

// A selection inside one node.
class NodeSelection {
public:
    NodeSelection() = default;
    NodeSelection(TextNodeSelection s) : m_value(s) {}
    NodeSelection(UpstreamDownstreamNodeSelection s) : m_value(s) {}
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isText() const { return std::holds_alternative<TextNodeSelection>(m_value); }
    bool isEdge() const { return std::holds_alternative<UpstreamDownstreamNodeSelection>(m_value); }
    const TextNodeSelection &asText() const { return std::get<TextNodeSelection>(m_value); }
    const UpstreamDownstreamNodeSelection &asEdge() const { return std::get<UpstreamDownstreamNodeSelection>(m_value); }
    bool operator==(const NodeSelection &) const = default;
    QString toString() const;

private:
    std::variant<std::monostate, TextNodeSelection, UpstreamDownstreamNodeSelection> m_value;
};

// One node's id paired with a selection inside it.
struct DocumentNodeSelection {
    QString nodeId;
    NodeSelection nodeSelection;
    bool operator==(const DocumentNodeSelection &) const = default;
    QString toString() const;
};

} // namespace folivane
