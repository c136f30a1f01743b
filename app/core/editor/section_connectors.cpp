#include "core/editor/section_connectors.h"

#include "utils/errors.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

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

const Json *edgesList(const Json &attrs) {
    if (!attrs.is_object())
        return nullptr;
    const auto it = attrs.find("edges");
    return (it != attrs.end() && it->is_array()) ? &*it : nullptr;
}

} // namespace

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
        seen.insert(edge->id);
        if (edge->fromNode == edge->toNode || !validEnds.contains(edge->fromNode) ||
            !validEnds.contains(edge->toNode))
            continue;
        out << std::move(*edge);
    }
    return out;
}

Json normalizeSectionEdgesToCards(const Json &edges, const QHash<QString, QString> &cardOfMember) {
    if (!edges.is_array())
        return edges;
    Json out = Json::array();
    QHash<QString, std::size_t> pairAt;
    for (const Json &element : edges) {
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
        const QString key = cardFrom < cardTo ? cardFrom + QChar(0) + cardTo : cardTo + QChar(0) + cardFrom;
        const auto kept = pairAt.constFind(key);
        if (kept != pairAt.cend()) {
            Json &first = out[*kept];
            if (sectionEdgeIsLink(element) && !sectionEdgeIsLink(first))
                first["link"] = true;
            continue;
        }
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
    if (edgesList(attrs))
        out["edges"] = normalizeSectionEdgesToCards(attrs["edges"], cardOfMember);
    return out;
}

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

Json remapSectionRefs(const Json &attrs, const QHash<QString, QString> &newIds, bool dropUnmapped) {
    if (!attrs.is_object())
        return attrs;
    Json out = attrs;
    const auto children = attrs.find("children");
    if (children != attrs.end() && children->is_array()) {
        Json list = Json::array();
        for (const Json &child : *children) {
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
        if (edge->arrowMode && *edge->arrowMode == QLatin1String("backward"))
            out.push_back({edge->toNode, edge->fromNode});
        else
            out.push_back({edge->fromNode, edge->toNode});
    }
    return out;
}

} // namespace zd
