#pragma once
// Connectors between the cards of a free section, stored in the section attributes' "edges".
// Each is read as a canvas edge plus "link" (true: it also counts as a block reference).
// Readers skip what they cannot use; writers return new values.
#include "core/canvas/canvas_data.h"
#include "core/editor/metadata_json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zd {

// None unless a map with non-empty string "id", "from" and "to" whose values have the types a
// canvas edge needs.
std::optional<CanvasEdge> parseSectionEdge(const Json &value);
bool sectionEdgeIsLink(const Json &value);

// The connectors to draw: first of each id, both ends in `validEnds` and different.
QList<CanvasEdge> sectionEdgesOf(const Json &attrs, const QSet<QString> &validEnds);

// Ends moved onto card heads; connectors inside one card dropped; one connector per pair of
// cards (either direction), which keeps "link" when any of the pair had it.
Json normalizeSectionEdgesToCards(const Json &edges, const QHash<QString, QString> &cardOfMember);
Json sectionAttrsWithCardEdges(const Json &attrs, const QHash<QString, QString> &cardOfMember);

// Keeps only connector maps whose ends are both members. Changes `attrs` and returns it.
Json &pruneSectionEdges(Json &attrs, const QStringList &members);

// "children" and connector ends renamed through `newIds`; with `dropUnmapped` anything naming
// an id without a new one disappears (a partial paste), else it stays as it is (a copy).
Json remapSectionRefs(const Json &attrs, const QHash<QString, QString> &newIds, bool dropUnmapped);

struct SectionLinkPair {
    QString source;
    QString target;
    bool operator==(const SectionLinkPair &) const = default;
};
// One change to a stored connector list, as a new list; the input is never changed. Entries
// that are not maps are left out of the result. None when the change finds nothing to do, so
// that the caller records no step.
// The entries with the id marked as references (`link` true) or unmarked; none when `edges`
// is not a list or no entry has the id.
std::optional<Json> setSectionEdgeLink(const Json &edges, const QString &edgeId, bool link);
// The entries with the id replaced by `edge` (their own keys that are no connector keys, such
// as "link", kept in front) or, without `edge`, removed; none when `edges` is not a list or no
// entry has the id.
std::optional<Json> replaceSectionEdge(const Json &edges, const QString &edgeId, const std::optional<CanvasEdge> &edge);
// The entries with {"id", "from", "to"} appended (a value that is not a list counts as empty);
// none when both ends are the same or the two are connected already, either way.
std::optional<Json> addSectionEdge(const Json &edges, const QString &fromId, const QString &toId, const QString &newEdgeId);

// Block references of the "link" connectors, turned round for "backward" ones.
std::vector<SectionLinkPair> sectionLinkPairs(const Json &attrs, const QSet<QString> &members);

} // namespace zd
