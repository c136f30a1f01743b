/*
 * Reads and rewrites a section's connector list as raw JSON. Where an entry must be usable as a
 * connector (drawing, card normalising, block references) it first goes through
 * `parseSectionEdge`; pruning, remapping and the single-entry edits look only at the raw keys they
 * need, so an entry that does not parse can survive them. Nothing is kept between calls. The
 * single-entry edits answer with a whole new list or with none, and none tells the caller that
 * there is nothing to store.
 */
#include "core/editor/section_connectors.h"

#include "utils/errors.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A missing key and a value of another type both give a null string, so callers that must tell
// these from a stored empty string test the type themselves.
QString stringAt(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

bool nonEmptyString(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() && !it->get_ref<const std::string &>().empty();
}

// The pointer leads into `attrs` itself: it holds only while `attrs` lives and its "edges" is not
// replaced. Null covers attributes that are no map as well as an absent or non-list "edges".
const Json *edgesList(const Json &attrs) {
    if (!attrs.is_object())
        return nullptr;
    const auto it = attrs.find("edges");
    return (it != attrs.end() && it->is_array()) ? &*it : nullptr;
}

// The keys a connector itself reads and writes, with the older names of its ends.
bool isConnectorKey(const std::string &key) {
    // "link" is not in this set, and that is what makes `replaceSectionEdge` carry a stored mark
    // over instead of taking it from the new edge.
    static const QSet<QString> keys = {"id",    "from",       "to",    "from_node", "to_node",  "from_side",    "to_side",
                                       "label", "color",      "arrow_mode", "style", "waypoints", "stroke_width", "dashed"};
    return keys.contains(QString::fromStdString(key));
}

bool hasId(const Json &entry, const QString &id) {
    const auto it = entry.find("id");
    return it != entry.end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == id;
}

} // namespace

// The three string checks come first and reject quietly; only an entry that passes them and still
// has a value of the wrong type reaches the warning. The exception stops here, so one bad entry
// never ends a caller's loop over the list.
std::optional<CanvasEdge> parseSectionEdge(const Json &value) {
    if (!value.is_object() || !nonEmptyString(value, "id") || !nonEmptyString(value, "from") ||
        !nonEmptyString(value, "to"))
        return std::nullopt;
    try {
        return CanvasEdge::fromJson(value);
    } catch (const FormatError &e) {
        qWarning().noquote() << "[sections] connector skipped:" << e.message();
        return std::nullopt;
    }
}

// Only a real boolean true counts; a stored 1 or "true" is no mark.
bool sectionEdgeIsLink(const Json &value) {
    if (!value.is_object())
        return false;
    const auto it = value.find("link");
    return it != value.end() && it->is_boolean() && it->get<bool>();
}

QList<CanvasEdge> sectionEdgesOf(const Json &attrs, const QSet<QString> &validEnds) {
    QList<CanvasEdge> out;
    const Json *edges = edgesList(attrs);
    if (!edges)
        return out;
    QSet<QString> seen;
    for (const Json &element : *edges) {
        std::optional<CanvasEdge> edge = parseSectionEdge(element);
        if (!edge || seen.contains(edge->id))
            continue;
        // The id is taken before the ends are checked. If the first "e1" points at an id outside
        // `validEnds`, a later "e1" with good ends is still skipped, so which entry an id stands
        // for does not depend on the ends.
        seen.insert(edge->id);
        if (edge->fromNode == edge->toNode || !validEnds.contains(edge->fromNode) ||
            !validEnds.contains(edge->toNode))
            continue;
        out << std::move(*edge);
    }
    return out;
}

// Example: with a2 mapped to a1, the entries a2->b1 and b1->a1 (the second with "link" true)
// become the single entry a1->b1 with "link" true. The first of a pair keeps its id, direction and
// look; the later ones give up everything but their mark. An id without a mapping counts as its
// own card.
Json normalizeSectionEdgesToCards(const Json &edges, const QHash<QString, QString> &cardOfMember) {
    if (!edges.is_array())
        return edges;
    Json out = Json::array();
    QHash<QString, std::size_t> pairAt;
    for (const Json &element : edges) {
        // What cannot be read as a connector is copied as it stands and takes no part in the
        // pairing, so rewriting the list does not lose it.
        if (!element.is_object() || !parseSectionEdge(element)) {
            out.push_back(element);
            continue;
        }
        const QString from = stringAt(element, "from");
        const QString to = stringAt(element, "to");
        const QString cardFrom = cardOfMember.value(from, from);
        const QString cardTo = cardOfMember.value(to, to);
        if (cardFrom == cardTo)
            continue;
        // The smaller id goes first, so a->b and b->a give the same key. The zero character
        // between them keeps "ab"+"c" apart from "a"+"bc".
        const QString key = cardFrom < cardTo ? cardFrom + QChar(0) + cardTo : cardTo + QChar(0) + cardFrom;
        const auto kept = pairAt.constFind(key);
        if (kept != pairAt.cend()) {
            // `pairAt` holds positions, not references, because `out` may move its elements as it
            // grows. Positions stay right since entries are only ever appended.
            Json &first = out[*kept];
            if (sectionEdgeIsLink(element) && !sectionEdgeIsLink(first))
                first["link"] = true;
            continue;
        }
        // The size before the append is the position the entry is about to get, so this must run
        // ahead of both `push_back` calls below.
        pairAt.insert(key, out.size());
        if (cardFrom != from || cardTo != to) {
            Json moved = element;
            moved["from"] = cardFrom.toStdString();
            moved["to"] = cardTo.toStdString();
            out.push_back(std::move(moved));
        } else {
            out.push_back(element);
        }
    }
    return out;
}

Json sectionAttrsWithCardEdges(const Json &attrs, const QHash<QString, QString> &cardOfMember) {
    Json out = attrs;
    // Indexing a const JSON map with an absent key is undefined in nlohmann's library; the
    // `edgesList` test ensures that "edges" is there.
    if (edgesList(attrs))
        out["edges"] = normalizeSectionEdgesToCards(attrs["edges"], cardOfMember);
    return out;
}

// Looser than `parseSectionEdge`: an entry without an id stays as long as both its ends are
// members. The result is gathered in a separate list because the loop is still reading
// `attrs["edges"]`.
Json &pruneSectionEdges(Json &attrs, const QStringList &members) {
    if (!edgesList(attrs))
        return attrs;
    const QSet<QString> keep(members.cbegin(), members.cend());
    Json kept = Json::array();
    for (const Json &element : attrs["edges"]) {
        if (!element.is_object())
            continue;
        const auto from = element.find("from");
        const auto to = element.find("to");
        if (from == element.end() || to == element.end() || !from->is_string() || !to->is_string())
            continue;
        if (keep.contains(stringAt(element, "from")) && keep.contains(stringAt(element, "to")))
            kept.push_back(element);
    }
    attrs["edges"] = std::move(kept);
    return attrs;
}

// The two parts are handled independently, and a part that is absent or not a list is left as
// `out` copied it. Example with only a->x mapped: the connector a->b becomes x->b, or disappears
// with `dropUnmapped`, since there both ends must have a new id.
Json remapSectionRefs(const Json &attrs, const QHash<QString, QString> &newIds, bool dropUnmapped) {
    if (!attrs.is_object())
        return attrs;
    Json out = attrs;
    const auto children = attrs.find("children");
    if (children != attrs.end() && children->is_array()) {
        Json list = Json::array();
        for (const Json &child : *children) {
            // A child that is no string takes the end iterator, so the test below treats it just
            // like an id without a mapping.
            const auto mapped = child.is_string() ? newIds.constFind(QString::fromStdString(child.get<std::string>()))
                                                  : newIds.cend();
            if (mapped != newIds.cend())
                list.push_back(mapped->toStdString());
            else if (!dropUnmapped)
                list.push_back(child);
        }
        out["children"] = std::move(list);
    }
    if (const Json *edges = edgesList(attrs)) {
        Json list = Json::array();
        for (const Json &element : *edges) {
            if (!element.is_object()) {
                if (!dropUnmapped)
                    list.push_back(element);
                continue;
            }
            const auto from = newIds.constFind(stringAt(element, "from"));
            const auto to = newIds.constFind(stringAt(element, "to"));
            // The type is tested again because `stringAt` gives a null string for a missing end,
            // and a lookup with that alone would not show whether the entry really names one.
            const bool fromMapped = element.contains("from") && element["from"].is_string() && from != newIds.cend();
            const bool toMapped = element.contains("to") && element["to"].is_string() && to != newIds.cend();
            if (dropUnmapped && (!fromMapped || !toMapped))
                continue;
            Json copy = element;
            if (fromMapped)
                copy["from"] = from->toStdString();
            if (toMapped)
                copy["to"] = to->toStdString();
            list.push_back(std::move(copy));
        }
        out["edges"] = std::move(list);
    }
    return out;
}

std::optional<Json> setSectionEdgeLink(const Json &edges, const QString &edgeId, bool link) {
    if (!edges.is_array())
        return std::nullopt;
    Json out = Json::array();
    bool matched = false;
    for (const Json &entry : edges) {
        if (!entry.is_object())
            continue;
        Json copy = entry;
        if (hasId(entry, edgeId)) {
            matched = true;
            // Unmarking removes the key instead of storing false; `sectionEdgeIsLink` reads both
            // the same way.
            if (link)
                copy["link"] = true;
            else
                copy.erase("link");
        }
        out.push_back(std::move(copy));
    }
    return matched ? std::optional<Json>(std::move(out)) : std::nullopt;
}

std::optional<Json> replaceSectionEdge(const Json &edges, const QString &edgeId, const std::optional<CanvasEdge> &edge) {
    if (!edges.is_array())
        return std::nullopt;
    Json out = Json::array();
    // Kept apart from the list's size, because deleting the only entry gives an empty list that
    // must still be stored. Every entry with the id is replaced or removed, not just the first.
    bool matched = false;
    for (const Json &entry : edges) {
        if (!entry.is_object())
            continue;
        if (!hasId(entry, edgeId)) {
            out.push_back(entry);
            continue;
        }
        matched = true;
        if (!edge)
            continue;
        Json replaced = Json::object();
        // Connector keys are left behind on purpose: a value cleared in `edge` and therefore
        // absent from its JSON would otherwise live on from the old entry.
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (!isConnectorKey(it.key()))
                replaced[it.key()] = it.value();
        const Json written = edge->toJson();
        // Connector keys come from `edge`; for any other key the stored value wins and the written
        // one only fills a gap.
        for (auto it = written.begin(); it != written.end(); ++it)
            if (isConnectorKey(it.key()) || !replaced.contains(it.key()))
                replaced[it.key()] = it.value();
        out.push_back(std::move(replaced));
    }
    return matched ? std::optional<Json>(std::move(out)) : std::nullopt;
}

std::optional<Json> addSectionEdge(const Json &edges, const QString &fromId, const QString &toId, const QString &newEdgeId) {
    if (fromId == toId)
        return std::nullopt;
    Json out = Json::array();
    if (edges.is_array())
        for (const Json &entry : edges) {
            if (!entry.is_object())
                continue;
            const bool from = entry.contains("from") && entry["from"].is_string();
            const bool to = entry.contains("to") && entry["to"].is_string();
            const QString a = from ? stringAt(entry, "from") : QString(), b = to ? stringAt(entry, "to") : QString();
            // One existing connector in either direction ends the whole call, so a->b is refused
            // while b->a is stored.
            if (from && to && ((a == fromId && b == toId) || (a == toId && b == fromId)))
                return std::nullopt;
            out.push_back(entry);
        }
    out.push_back(Json{{"id", newEdgeId.toStdString()}, {"from", fromId.toStdString()}, {"to", toId.toStdString()}});
    return out;
}

// Applies the same rules for repeated ids and ends as `sectionEdgesOf`, but only among marked
// entries: an unmarked entry does not use up its id here.
std::vector<SectionLinkPair> sectionLinkPairs(const Json &attrs, const QSet<QString> &members) {
    std::vector<SectionLinkPair> out;
    const Json *edges = edgesList(attrs);
    if (!edges)
        return out;
    QSet<QString> seen;
    for (const Json &element : *edges) {
        if (!sectionEdgeIsLink(element))
            continue;
        const std::optional<CanvasEdge> edge = parseSectionEdge(element);
        if (!edge || seen.contains(edge->id))
            continue;
        seen.insert(edge->id);
        if (edge->fromNode == edge->toNode || !members.contains(edge->fromNode) || !members.contains(edge->toNode))
            continue;
        // A stored a->b with "backward" gives source b and target a. Other arrow modes, and none
        // at all, keep the stored direction.
        if (edge->arrowMode && *edge->arrowMode == QLatin1String("backward"))
            out.push_back({edge->toNode, edge->fromNode});
        else
            out.push_back({edge->fromNode, edge->toNode});
    }
    return out;
}

} // namespace zd
