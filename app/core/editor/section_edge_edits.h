#pragma once
// The editor side of a free section's connectors: looking one up in the header's "edges",
// writing a new list as one undo step, adding the connector the user drew between two cards and
// applying what the connector menu chose. Every write goes through `setEdges`, which ignores a
// node that is not a section header.
#include "core/canvas/canvas_data.h"
#include "core/editor/metadata_json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

class SectionEdgeEdits {
public:
    explicit SectionEdgeEdits(RichDocEditorState &state) : m_state(state) {}

    // The stored "edges" value; none when the node is gone or its attributes are not a map.
    std::optional<Json> edgesRaw(const QString &sectionId) const;
    // The first map entry with the id; none when there is none.
    std::optional<Json> edgeRawById(const QString &sectionId, const QString &edgeId) const;
    std::optional<CanvasEdge> edgeById(const QString &sectionId, const QString &edgeId) const;

    // One undo step (none while an undo or redo is put back) with the reason.
    void setEdges(const QString &sectionId, const Json &edges, const QString &reason);
    // The connector replaced by `edge`, or deleted without one; nothing when no entry has the id.
    void replaceEdge(const QString &sectionId, const QString &edgeId, const std::optional<CanvasEdge> &edge,
                     const QString &reason);
    // A connector drawn from one member of the section to another; the stored list is kept on
    // card heads. Nothing when an end is no member or the two cards are joined already.
    void addEdge(const QString &sectionId, const QString &fromId, const QString &toId);

    // What the connector menu chose (its entry values), applied to `edge`, the connector as it
    // was read when the menu opened, with its reference mark as it was then; "label" is
    // answered by `setLabel`.
    void applyMenuChoice(const QString &sectionId, const CanvasEdge &edge, bool linked, const QString &value);
    // The label trimmed; an empty one clears it.
    void setLabel(const QString &sectionId, const CanvasEdge &edge, const QString &text);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
