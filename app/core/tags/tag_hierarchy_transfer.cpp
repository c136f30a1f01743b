#include "core/tags/tag_hierarchy_transfer.h"

#include "core/tags/tag_service_v2.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <map>
#include <typeinfo>

namespace zd {
namespace {

TagServiceV2 &serviceOr(TagServiceV2 *service) { return service ? *service : TagServiceV2::instance(); }

// Live nodes by name, first in graph order winning, for resolving many references at once.
class RefResolver {
public:
    explicit RefResolver(const TagGraph &graph) : m_graph(graph) {
        for (TagNode *node : graph.nodes())
            if (!m_byName.contains(node->name))
                m_byName.insert(node->name, node);
    }
    TagNode *resolve(const QString &ref) const {
        const QString text = ref.trimmed();
        if (text.isEmpty())
            return nullptr;
        if (TagNode *byName = m_byName.value(text))
            return byName;
        return m_graph.getActiveNode(text);
    }

private:
    const TagGraph &m_graph;
    QHash<QString, TagNode *> m_byName;
};

std::optional<QString> stringAt(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

TagNode *resolveActiveTagRef(const TagGraph &graph, const QString &ref) {
    const QString text = ref.trimmed();
    if (text.isEmpty())
        return nullptr;
    for (TagNode *node : graph.nodes())
        if (node->name == text)
            return node;
    return graph.getActiveNode(text);
}

std::optional<Json> buildTagHierarchyManifest(const TagGraph &graph, const QStringList &refs,
                                              const OrderedMap<TagStyle> &styles) {
    const RefResolver resolver(graph);
    QSet<QString> collected;
    QStringList pending;
    for (const QString &ref : refs)
        if (const TagNode *node = resolver.resolve(ref))
            if (!collected.contains(node->tagId)) {
                collected.insert(node->tagId);
                pending.append(node->tagId);
            }
    // Close the set upward along every manual parent that is live.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const TagNode *node = graph.getActiveNode(pending.at(i));
        if (!node)
            continue;
        for (const QString &parent : node->parents)
            if (!collected.contains(parent) && graph.getActiveNode(parent)) {
                collected.insert(parent);
                pending.append(parent);
            }
    }
    if (collected.isEmpty())
        return std::nullopt;
    QStringList ids(collected.cbegin(), collected.cend());
    std::sort(ids.begin(), ids.end());
    Json tags = Json::array();
    for (const QString &id : ids) {
        const TagNode *node = graph.getActiveNode(id);
        Json entry = Json::object();
        entry["tag_id"] = id.toStdString();
        entry["name"] = node->name.toStdString();
        Json parents = Json::array();
        for (const QString &parent : node->parents)
            if (collected.contains(parent))
                parents.push_back(parent.toStdString());
        if (!parents.empty())
            entry["parents"] = std::move(parents);
        if (const TagStyle *style = styles.find(id))
            entry["style"] = style->toJson();
        tags.push_back(std::move(entry));
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["tags"] = std::move(tags);
    return doc;
}

std::optional<Json> buildTagHierarchyManifestFromService(const QStringList &refs, TagServiceV2 *service) {
    TagServiceV2 &tags = serviceOr(service);
    if (!tags.isLoaded())
        return std::nullopt;
    try {
        return buildTagHierarchyManifest(tags.graph(), refs, tags.tagStyles());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] build failed (" + QString::fromLatin1(typeid(e).name()) + ")"
                             << e.what();
        return std::nullopt;
    }
}

std::optional<TagHierarchyManifest> parseTagHierarchyManifest(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    const auto tagsIt = json.find("tags");
    if (tagsIt == json.end() || !tagsIt->is_array())
        return std::nullopt;
    TagHierarchyManifest manifest;
    int taken = 0;
    for (const Json &entry : *tagsIt) {
        if (taken >= kTagManifestMaxTags)
            break;
        if (!entry.is_object())
            continue;
        const std::optional<QString> id = stringAt(entry, "tag_id");
        const std::optional<QString> name = stringAt(entry, "name");
        if (!id || !name || id->trimmed().isEmpty() || name->trimmed().isEmpty() || manifest.graph.hasTag(*id))
            continue;
        QStringList parents;
        if (const auto p = entry.find("parents"); p != entry.end() && p->is_array())
            for (const Json &parent : *p)
                if (parent.is_string()) {
                    const QString pid = QString::fromStdString(parent.get<std::string>());
                    if (pid != *id && !parents.contains(pid))
                        parents.append(pid);
                }
        manifest.graph.addTag(TagNode(*id, *name, parents));
        ++taken;
        if (const auto s = entry.find("style"); s != entry.end() && s->is_object()) {
            try {
                manifest.styles[*id] = TagStyle::fromJson(*s);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[TagHierarchyTransfer] style of" << *id << "ignored:" << e.what();
            }
        }
    }
    if (manifest.graph.nodes().isEmpty())
        return std::nullopt;
    return manifest;
}

QString tagPathForExport(const TagGraph &graph, const QString &ref) {
    const TagNode *node = resolveActiveTagRef(graph, ref);
    if (!node)
        return ref;
    QStringList names{node->name};
    QSet<QString> visited{node->tagId};
    while (!node->parents.isEmpty()) {
        const TagNode *parent = graph.getActiveNode(node->parents.first());
        if (!parent || visited.contains(parent->tagId))
            break;
        names.prepend(parent->name);
        visited.insert(parent->tagId);
        node = parent;
    }
    return names.join(QLatin1Char('/'));
}

QString tagPathForExportFromService(const QString &ref, TagServiceV2 *service) {
    TagServiceV2 &tags = serviceOr(service);
    if (!tags.isLoaded())
        return ref;
    try {
        return tagPathForExport(tags.graph(), ref);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] tag path failed for" << ref << ":" << e.what();
        return ref;
    }
}

// ---- planning ----

TagHierarchyMergePlan planTagHierarchyMerge(const TagGraph &source, const OrderedMap<TagStyle> &sourceStyles,
                                            TagGraph &target, const OrderedMap<TagStyle> &targetStyles,
                                            TagMergeOptions options) {
    TagHierarchyMergePlan plan;
    QHash<QString, QString> liveByName, liveByFolded;
    QSet<QString> deletedFolded;
    for (const auto &[key, node] : target.allEntries()) {
        if (node->isLive()) {
            if (!liveByName.contains(node->name))
                liveByName.insert(node->name, node->tagId);
            if (!liveByFolded.contains(node->name.toLower()))
                liveByFolded.insert(node->name.toLower(), node->tagId);
        } else {
            deletedFolded.insert(node->name.toLower());
        }
    }

    QList<TagNode *> sourceNodes = source.nodes();
    std::sort(sourceNodes.begin(), sourceNodes.end(), [](const TagNode *a, const TagNode *b) { return a->tagId < b->tagId; });

    QHash<QString, QString> mapped; // source id -> target id
    QSet<QString> skipped;
    QList<const TagNode *> unmatched;
    for (const TagNode *node : sourceNodes) {
        if (const TagNode *held = target.getNode(node->tagId)) {
            if (held->isLive()) {
                mapped.insert(node->tagId, held->tagId);
                ++plan.tagsMatched;
            } else {
                skipped.insert(node->tagId);
            }
            continue;
        }
        QString hit = liveByName.value(node->name);
        if (hit.isEmpty())
            hit = liveByFolded.value(node->name.toLower());
        if (!hit.isEmpty()) {
            mapped.insert(node->tagId, hit);
            ++plan.tagsMatched;
        } else if (deletedFolded.contains(node->name.toLower())) {
            skipped.insert(node->tagId);
        } else {
            unmatched.append(node);
        }
    }
    plan.sourceTagsSkipped = int(skipped.size());

    QSet<QString> wanted;
    if (!options.createAllSourceTags) {
        // Only the live ancestors of matched tags are needed.
        QStringList queue = mapped.keys();
        QSet<QString> seen(queue.cbegin(), queue.cend());
        for (qsizetype i = 0; i < queue.size(); ++i)
            if (const TagNode *node = source.getActiveNode(queue.at(i)))
                for (const QString &parent : node->parents)
                    if (!seen.contains(parent) && source.getActiveNode(parent)) {
                        seen.insert(parent);
                        queue.append(parent);
                        wanted.insert(parent);
                    }
    }
    QSet<QString> createdNames;
    for (const TagNode *node : unmatched) {
        if (!options.createAllSourceTags && !wanted.contains(node->tagId))
            continue;
        const QString folded = node->name.toLower();
        if (createdNames.contains(folded))
            continue;
        createdNames.insert(folded);
        plan.tagsToCreate.append({node->tagId, node->name});
        mapped.insert(node->tagId, node->tagId);
    }

    // Cycle tests run on a copy of the target that also holds the tags to be created.
    TagGraph copy = TagGraph::fromJson(target.toJson());
    for (const TagToCreate &created : plan.tagsToCreate)
        copy.addTag(TagNode(created.tagId, created.name));
    for (const TagNode *node : sourceNodes) {
        const QString child = mapped.value(node->tagId);
        if (child.isEmpty())
            continue;
        for (const QString &sourceParent : node->parents) {
            const QString parent = mapped.value(sourceParent);
            if (parent.isEmpty() || parent == child || !source.getActiveNode(sourceParent))
                continue;
            const TagNode *held = copy.getNode(child);
            if (!held || held->parents.contains(parent))
                continue;
            if (copy.addParent(child, parent)) {
                ++plan.edgesSkipped;
                continue;
            }
            plan.parentEdges.append({child, parent});
        }
    }

    for (const TagNode *node : sourceNodes) {
        const TagStyle *style = sourceStyles.find(node->tagId);
        const QString to = mapped.value(node->tagId);
        if (!style || to.isEmpty() || plan.styles.contains(to))
            continue;
        if (options.overwriteStyles || !targetStyles.contains(to))
            plan.styles[to] = *style;
    }
    return plan;
}

// ---- applying ----

QCoro::Task<TagHierarchyMergeResult> applyPlan(const TagHierarchyMergePlan &plan, MergeSink &sink) {
    TagHierarchyMergeResult result;
    for (const TagToCreate &entry : plan.tagsToCreate) {
        if (sink.hasTag(entry.tagId))
            continue;
        const bool created = co_await sink.createTag(entry.tagId, entry.name);
        if (created && sink.activeNode(entry.tagId))
            ++result.tagsCreated;
    }

    std::map<QString, QStringList> byChild; // code-unit order of child ids
    for (const TagParentEdge &edge : plan.parentEdges)
        byChild[edge.child].append(edge.parent);

    for (const auto &[childId, planned] : byChild) {
        const TagNode *child = sink.activeNode(childId);
        if (!child)
            continue;
        const std::optional<QString> formerFirst =
            child->parents.isEmpty() ? std::nullopt : std::optional<QString>(child->parents.first());
        for (qsizetype i = planned.size() - 1; i >= 0; --i) {
            const QString &parent = planned.at(i);
            const TagNode *now = sink.activeNode(childId);
            if (!now || !sink.activeNode(parent) || now->parents.contains(parent))
                continue;
            const std::optional<QString> refusal = co_await sink.addParent(childId, parent);
            if (!refusal)
                ++result.parentsAdded;
        }
        if (formerFirst) {
            const TagNode *now = sink.activeNode(childId);
            if (now && !now->parents.isEmpty() && now->parents.first() != *formerFirst &&
                now->parents.contains(*formerFirst)) {
                co_await sink.removeParent(childId, *formerFirst);
                const std::optional<QString> refusal = co_await sink.addParent(childId, *formerFirst);
                if (refusal)
                    qWarning().noquote() << "[TagHierarchyTransfer] could not restore the primary parent of"
                                         << childId << ":" << *refusal;
            }
        }
    }

    QStringList styleIds = plan.styles.keys();
    std::sort(styleIds.begin(), styleIds.end());
    for (const QString &id : styleIds) {
        co_await sink.setStyle(id, *plan.styles.find(id));
        ++result.stylesApplied;
    }
    result.tagsMatched = plan.tagsMatched;
    co_return result;
}

QCoro::Task<TagHierarchyMergeResult> applyTagHierarchyMergePlan(const TagHierarchyMergePlan &plan,
                                                                TagServiceV2 &service) {
    const bool entered = !service.isBatchMode();
    if (entered)
        service.beginBatch();
    std::exception_ptr failure;
    TagHierarchyMergeResult result;
    try {
        ServiceSink sink(service);
        result = co_await applyPlan(plan, sink);
    } catch (...) {
        failure = std::current_exception();
    }
    if (entered)
        co_await service.endBatch();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<TagHierarchyMergeResult> mergeTagHierarchy(TagServiceV2 &service, const TagGraph &source,
                                                       TagMergeOptions options, OrderedMap<TagStyle> sourceStyles) {
    const TagHierarchyMergePlan plan =
        planTagHierarchyMerge(source, sourceStyles, service.graph(), service.tagStyles(), options);
    co_return co_await applyTagHierarchyMergePlan(plan, service);
}

QCoro::Task<std::optional<TagHierarchyMergeResult>> mergeTagHierarchyManifestIntoService(
    const TagHierarchyManifest &manifest, TagServiceV2 *service) {
    TagServiceV2 &tags = serviceOr(service);
    if (!tags.isLoaded())
        co_return std::nullopt;
    TagMergeOptions options;
    options.createAllSourceTags = true;
    options.overwriteStyles = false;
    const TagHierarchyMergeResult result = co_await mergeTagHierarchy(tags, manifest.graph, options, manifest.styles);
    co_return result;
}

// ---- sinks ----

bool ServiceSink::hasTag(const QString &tagId) const { return m_service.graph().hasTag(tagId); }

QCoro::Task<bool> ServiceSink::createTag(QString tagId, QString name) {
    try {
        co_await m_service.createTag(name, tagId);
    } catch (const StateError &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] tag" << tagId << "not created:" << e.what();
        co_return false;
    }
    co_return true;
}

const TagNode *ServiceSink::activeNode(const QString &tagId) const { return m_service.graph().getActiveNode(tagId); }

QCoro::Task<std::optional<QString>> ServiceSink::addParent(QString childId, QString parentId) {
    try {
        co_await m_service.addParent(childId, parentId);
    } catch (const StateError &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] parent" << parentId << "of" << childId << "refused:" << e.what();
        co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> ServiceSink::removeParent(QString childId, QString parentId) {
    co_await m_service.removeParent(childId, parentId);
}

QCoro::Task<void> ServiceSink::setStyle(QString tagId, TagStyle style) { co_await m_service.setStyle(tagId, style); }

bool GraphSink::hasTag(const QString &tagId) const { return m_graph.hasTag(tagId); }

QCoro::Task<bool> GraphSink::createTag(QString tagId, QString name) {
    TagNode node(tagId, name);
    node.createdAt = QDateTime::currentMSecsSinceEpoch();
    if (!m_graph.addTag(std::move(node)))
        co_return false;
    if (m_graph.validateNoCycles().hasCycle) {
        m_graph.removeTag(tagId);
        co_return false;
    }
    co_return true;
}

const TagNode *GraphSink::activeNode(const QString &tagId) const { return m_graph.getActiveNode(tagId); }

QCoro::Task<std::optional<QString>> GraphSink::addParent(QString childId, QString parentId) {
    co_return m_graph.addParent(childId, parentId);
}

QCoro::Task<void> GraphSink::removeParent(QString childId, QString parentId) {
    m_graph.removeParent(childId, parentId);
    co_return;
}

QCoro::Task<void> GraphSink::setStyle(QString tagId, TagStyle style) {
    m_styles[tagId] = std::move(style);
    co_return;
}

} // namespace zd
