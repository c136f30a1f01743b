/*
 * Connects the pure list functions of the section connectors to the editor's document and undo
 * history. An edit reads the stored list, lets one of those functions build the changed list, and
 * hands it to `setEdges`, the one place that touches the document. When the function answers with
 * none, `setEdges` is not called and so no undo step appears. The object holds only a reference to
 * the editor state and looks the header up afresh for each call, so that state must outlive it.
 */
#include "core/editor/section_edge_edits.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_connectors.h"
#include "core/editor/section_membership.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kEdgeEditsAttrsKey = QStringLiteral("sectionAttrs");

} // namespace

std::optional<Json> SectionEdgeEdits::edgesRaw(const QString &sectionId) const {
    const DocumentNodePtr node = m_state.tryGetNodeById(sectionId);
    const Json *attrs = node ? variantJson(node->getMetadataValue(kEdgeEditsAttrsKey)) : nullptr;
    if (!attrs || !attrs->is_object())
        return std::nullopt;
    // Attributes without "edges" give a JSON null, not none. `addEdge` relies on null to start a
    // first list, while the replacing and marking functions refuse it as no list.
    return attrs->value("edges", Json());
}

// Returns a copy of the entry with all its stored keys, including "link", which can be tested on
// the raw entry. It does not check that the rest is usable; `edgeById` adds that through
// `parseSectionEdge`.
std::optional<Json> SectionEdgeEdits::edgeRawById(const QString &sectionId, const QString &edgeId) const {
    const std::optional<Json> edges = edgesRaw(sectionId);
    if (!edges || !edges->is_array())
        return std::nullopt;
    const std::string id = edgeId.toStdString();
    for (const Json &entry : *edges)
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string() && entry["id"].get<std::string>() == id)
            return entry;
    return std::nullopt;
}

std::optional<CanvasEdge> SectionEdgeEdits::edgeById(const QString &sectionId, const QString &edgeId) const {
    const std::optional<Json> raw = edgeRawById(sectionId, edgeId);
    return raw ? parseSectionEdge(*raw) : std::nullopt;
}

// The order matters: the snapshot must be taken while the document still has the old list, and
// `afterSectionEdit` runs once the new node is in place. The header check stands before the
// snapshot so that a refused call leaves no empty step.
void SectionEdgeEdits::setEdges(const QString &sectionId, const Json &edges, const QString &reason) {
    const DocumentNodePtr header = m_state.tryGetNodeById(sectionId);
    if (!isSectionHeader(header))
        return;
    m_state.sections().pushSectionSnapshot(reason);
    const Json *stored = variantJson(header->getMetadataValue(kEdgeEditsAttrsKey));
    // The other attributes are copied along, since the whole map is written back. A header without
    // an attribute map gets one with the "free" layout.
    Json attrs = stored && stored->is_object() ? *stored : Json{{"layout", "free"}};
    attrs["edges"] = edges;
    m_state.sections().execute({std::make_shared<folivane::ReplaceNodeRequest>(sectionId, withSectionAttrs(header, attrs))});
    m_state.sections().afterSectionEdit(reason);
}

void SectionEdgeEdits::replaceEdge(const QString &sectionId, const QString &edgeId, const std::optional<CanvasEdge> &edge,
                                   const QString &reason) {
    const std::optional<Json> edges = edgesRaw(sectionId);
    if (!edges)
        return;
    // An id that is no longer in the list yields none here, so a connector that was removed in the
    // meantime is neither brought back nor recorded.
    if (const auto replaced = replaceSectionEdge(*edges, edgeId, edge))
        setEdges(sectionId, *replaced, reason);
}

// Both ends must be members of this section at the time of the call.
void SectionEdgeEdits::addEdge(const QString &sectionId, const QString &fromId, const QString &toId) {
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = m_state.tryGetNodeById(sectionId);
    if (!doc || !isSectionHeader(header))
        return;
    const SectionMembership m(*doc);
    const QStringList members = m.sectionMembers(header);
    if (!members.contains(fromId) || !members.contains(toId))
        return;
    const std::optional<Json> raw = edgesRaw(sectionId);
    // Stored ends are moved onto card heads before the search for an existing pair. If a2 belongs
    // to the card headed by a1, a stored a2->b1 is compared as a1->b1 and so blocks a new a1->b1.
    // The tidied list is stored only together with a new connector.
    const Json onCards = normalizeSectionEdgesToCards(raw.value_or(Json()), cardOfMember(m.cardRunsOf(members)));
    if (const auto added = addSectionEdge(onCards, fromId, toId, QStringLiteral("edge_") + m_state.ids().uniqueNid()))
        setEdges(sectionId, *added, QStringLiteral("addSectionEdge"));
}

void SectionEdgeEdits::setLabel(const QString &sectionId, const CanvasEdge &edge, const QString &text) {
    const QString label = text.trimmed();
    // Text of spaces alone is empty after trimming and goes the clearing way. The remaining
    // connector values come from the `edge` passed in, not from the stored entry.
    replaceEdge(sectionId, edge.id,
                label.isEmpty() ? edge.copyWith({.clearLabel = true}) : edge.copyWith({.label = label}),
                QStringLiteral("labelSectionEdge"));
}

// The values exclude each other and one that matches no branch does nothing. Except for "delete"
// and "link", each branch writes a changed copy of `edge`, so the connector values stored are
// those `edge` was read with.
void SectionEdgeEdits::applyMenuChoice(const QString &sectionId, const CanvasEdge &edge, bool linked, const QString &value) {
    // An absent mode or style counts as its default when compared below: choosing "forward" for a
    // connector without an arrow mode changes nothing and makes no undo step.
    const QString arrow = edge.arrowMode.value_or(QStringLiteral("forward"));
    const QString style = edge.style.value_or(QStringLiteral("bezier"));
    if (value == QLatin1String("delete")) {
        replaceEdge(sectionId, edge.id, std::nullopt, QStringLiteral("deleteSectionEdge"));
    } else if (value == QLatin1String("link")) {
        const std::optional<Json> edges = edgesRaw(sectionId);
        if (!edges)
            return;
        // `linked` is the state before the choice, so its opposite is stored.
        if (const auto marked = setSectionEdgeLink(*edges, edge.id, !linked))
            setEdges(sectionId, *marked, QStringLiteral("linkSectionEdge"));
    } else if (value == QLatin1String("dashed")) {
        // Switches between true and absent: a connector that is dashed has the value cleared,
        // while one with false or no value gets true.
        replaceEdge(sectionId, edge.id,
                    edge.dashed.value_or(false) ? edge.copyWith({.clearDashed = true}) : edge.copyWith({.dashed = true}),
                    QStringLiteral("dashedSectionEdge"));
    } else if (value.startsWith(QLatin1String("color:"))) {
        // The prefix is six characters long, so "color:red" gives "red", and a bare "color:" gives
        // an empty string, which clears the colour.
        const QString color = value.mid(6);
        replaceEdge(sectionId, edge.id, color.isEmpty() ? edge.copyWith({.clearColor = true}) : edge.copyWith({.color = color}),
                    QStringLiteral("colorSectionEdge"));
    } else if (value == QLatin1String("width:thin") || value == QLatin1String("width:medium") ||
               value == QLatin1String("width:thick")) {
        // Medium is expressed by having no stored width; thin stores 1.0 and thick 3.0.
        const CanvasEdge changed = value.endsWith(QLatin1String("medium"))
                                       ? edge.copyWith({.clearStrokeWidth = true})
                                       : edge.copyWith({.strokeWidth = value.endsWith(QLatin1String("thin")) ? 1.0 : 3.0});
        replaceEdge(sectionId, edge.id, changed, QStringLiteral("widthSectionEdge"));
    } else if (value.startsWith(QLatin1String("style:"))) {
        if (const QString chosen = value.mid(6); chosen != style)
            replaceEdge(sectionId, edge.id, edge.copyWith({.style = chosen}), QStringLiteral("styleSectionEdge"));
    } else if (value == QLatin1String("forward") || value == QLatin1String("backward") || value == QLatin1String("both") ||
               value == QLatin1String("none")) {
        if (value != arrow)
            replaceEdge(sectionId, edge.id, edge.copyWith({.arrowMode = value}), QStringLiteral("arrowSectionEdge"));
    }
}

} // namespace zd
