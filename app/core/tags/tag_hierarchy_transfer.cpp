/*
 * Turns chosen tags, with their ancestors and styles, into a JSON manifest, and merges such a set
 * into another tag graph. Merging has two stages: planning compares source and target and lists
 * tags to create, links to add and styles to set; applying sends that list through a MergeSink, so
 * the same steps serve the loaded service and a graph read from files. Tags are applied before
 * links, since a link needs both ends live. Nested tag paths of imported Markdown become a source
 * graph and take the same route.
 */
#include "core/tags/tag_hierarchy_transfer.h"

#include "core/tags/tag_service.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QPointer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <map>
#include <typeinfo>

namespace zd {
namespace {


// Live nodes by name, first in graph order winning, for resolving many references at once.
class RefResolver {
public:
    // Keeps a reference to the graph and raw node pointers, so a resolver must not outlive the
    // graph or be used after its nodes change.
    explicit RefResolver(const TagGraph &graph) : m_graph(graph) {
        for (TagNode *node : graph.nodes())
            if (!m_byName.contains(node->name))
                m_byName.insert(node->name, node);
    }
    // Names come before ids: when one tag is named `x` and another has the id `x`, the reference
    // `x` gives the first. resolveActiveTagRef follows the same rule with a scan, and the two must
    // stay in step.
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

// A value of another type counts as absent and is not converted, so callers need a single test.
std::optional<QString> stringAt(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// Scans the nodes on each call, which suits a single lookup. Names are compared with case, and a
// name wins over another tag's id.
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
    // `collected` answers membership tests, while `pending` holds the same ids in the order found.
    // An id enters both together and only once, so a cycle in the parent links cannot keep the
    // loop below running.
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
        // The list is read by index because it grows while it is walked. With C under B under A
        // and only C referenced, it goes from C to C, B to C, B, A, and the loop ends after A.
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
    // A QSet has no stable order, so the ids are sorted to give the same document for the same
    // graph.
    QStringList ids(collected.cbegin(), collected.cend());
    std::sort(ids.begin(), ids.end());
    Json tags = Json::array();
    for (const QString &id : ids) {
        // Not null here, because only ids of live nodes were collected and the graph does not
        // change in between.
        const TagNode *node = graph.getActiveNode(id);
        Json entry = Json::object();
        entry["tag_id"] = id.toStdString();
        entry["name"] = node->name.toStdString();
        Json parents = Json::array();
        // Parents that are not live were never collected, so the manifest links only to its own
        // entries. The remaining order is kept, because the first parent is the one tag paths
        // follow.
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

std::optional<Json> buildTagHierarchyManifestFromService(const QStringList &refs, const TagService *service) {
    if (!service || !service->isLoaded())
        return std::nullopt;
    try {
        return buildTagHierarchyManifest(service->graph(), refs, service->tagStyles());
    } catch (const std::exception &e) {
        // An exception ends as a logged none, the same answer as for a service that is not loaded.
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
    // Counts accepted entries only, so malformed or repeated ones do not use up the limit.
    int taken = 0;
    for (const Json &entry : *tagsIt) {
        if (taken >= kTagManifestMaxTags)
            break;
        if (!entry.is_object())
            continue;
        const std::optional<QString> id = stringAt(entry, "tag_id");
        const std::optional<QString> name = stringAt(entry, "name");
        // Blankness is judged after trimming, but ids and names are stored untrimmed. For a
        // repeated id the first entry stands, with its parents and style.
        if (!id || !name || id->trimmed().isEmpty() || name->trimmed().isEmpty() || manifest.graph.hasTag(*id))
            continue;
        QStringList parents;
        if (const auto p = entry.find("parents"); p != entry.end() && p->is_array())
            for (const Json &parent : *p)
                if (parent.is_string()) {
                    const QString pid = QString::fromStdString(parent.get<std::string>());
                    // For tag `a`, the parents `b`, `a`, `b` and an empty id become just `b`. Ids
                    // without an entry in the manifest are kept; planning passes over them,
                    // because it asks the source for a live parent.
                    if (!pid.isEmpty() && pid != *id && !parents.contains(pid))
                        parents.append(pid);
                }
        manifest.graph.addTag(TagNode(*id, *name, parents));
        ++taken;
        if (const auto s = entry.find("style"); s != entry.end() && s->is_object()) {
            try {
                // The right side of the assignment is evaluated before operator[], so a throwing
                // fromJson leaves no default style under this id. The tag itself has already been
                // added and stays.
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
    // Without this set, a cycle along first parents would never end; the walk stops at the first
    // tag met again.
    QSet<QString> visited{node->tagId};
    while (!node->parents.isEmpty()) {
        // Only the first parent counts: a tag C with parents B and X, where B is under A, gives
        // `A/B/C`. If the first parent is not live, the path starts at the tag reached so far and
        // the other parents are not tried.
        const TagNode *parent = graph.getActiveNode(node->parents.first());
        if (!parent || visited.contains(parent->tagId))
            break;
        names.prepend(parent->name);
        visited.insert(parent->tagId);
        node = parent;
    }
    return names.join(QLatin1Char('/'));
}

QString tagPathForExportFromService(const QString &ref, const TagService *service) {
    if (!service || !service->isLoaded())
        return ref;
    try {
        return tagPathForExport(service->graph(), ref);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] tag path failed for" << ref << ":" << e.what();
        return ref;
    }
}

// ---- planning ----

QString TagParentEdge::toString() const { return childId + QStringLiteral(" \u2192 ") + parentId; }

TagHierarchyMergePlan planTagHierarchyMerge(const TagGraph &source, const OrderedMap<TagStyle> &sourceStyles,
                                            TagGraph &target, const OrderedMap<TagStyle> &targetStyles,
                                            TagMergeOptions options) {
    // Works in four steps: match source tags to target tags, choose the tags to create, test the
    // links, pick the styles. `mapping`, from source id to target id, ties them together: links
    // and styles are planned only for tags with an entry, and their ids are translated through it.
    TagHierarchyMergePlan plan;
    const auto byId = [](const TagNode *a, const TagNode *b) { return a->tagId < b->tagId; };

    // Names of the target's live tags, the smallest id winning; names in its recycle bin.
    QList<TagNode *> targetLive = target.nodes();
    std::sort(targetLive.begin(), targetLive.end(), byId);
    // With live target tags `a` named "work" and `b` named "Work", the source name "Work" finds
    // `b` in the exact index, and "WORK" finds `a` in the folded one.
    QHash<QString, QString> exactIndex, foldedIndex;
    for (const TagNode *node : targetLive) {
        if (!exactIndex.contains(node->name))
            exactIndex.insert(node->name, node->tagId);
        const QString folded = node->name.toLower();
        if (!foldedIndex.contains(folded))
            foldedIndex.insert(folded, node->tagId);
    }
    QSet<QString> deletedNames, deletedFolded;
    for (const TagNode *node : target.deletedNodes()) {
        deletedNames.insert(node->name);
        deletedFolded.insert(node->name.toLower());
    }

    QList<TagNode *> sourceLive = source.nodes();
    std::sort(sourceLive.begin(), sourceLive.end(), byId);

    // Which source tag stands for which target tag; which ones the recycle bin keeps out.
    QHash<QString, QString> mapping;
    // QHash has no stable order, so this list records the order of matching, from which the
    // ancestor walk starts.
    QStringList mappingOrder;
    QSet<QString> inBin;
    const auto map = [&](const QString &from, const QString &to) {
        if (!mapping.contains(from))
            mappingOrder.append(from);
        mapping.insert(from, to);
    };
    for (const TagNode *node : sourceLive) {
        // The id decides before any name. A live tag with the same id matches even if the names
        // differ, and an id in the recycle bin keeps the source tag out even if a live target tag
        // shares its name.
        if (const TagNode *held = target.getNode(node->tagId)) {
            if (held->isLive())
                map(node->tagId, node->tagId);
            else
                inBin.insert(node->tagId);
            continue;
        }
        // Live names are tried before deleted ones, so a name that is both in use and in the bin
        // matches the live tag. A source tag that ends up in neither `mapping` nor `inBin` is new
        // to the target.
        if (const auto it = exactIndex.constFind(node->name); it != exactIndex.cend())
            map(node->tagId, *it);
        else if (const auto f = foldedIndex.constFind(node->name.toLower()); f != foldedIndex.cend())
            map(node->tagId, *f);
        else if (deletedNames.contains(node->name) || deletedFolded.contains(node->name.toLower()))
            inBin.insert(node->tagId);
    }
    // Taken before the tags to create enter `mapping`, or they would be counted as matched.
    plan.matchedCount = int(mapping.size());

    // The tags to create.
    QStringList toCreate;
    if (options.createAllSourceTags) {
        for (const TagNode *node : sourceLive)
            if (!mapping.contains(node->tagId) && !inBin.contains(node->tagId))
                toCreate.append(node->tagId);
    } else {
        // Only the missing ancestors of matched tags.
        QStringList stack = mappingOrder;
        // Starting with the matched tags as visited keeps them from being walked twice or listed
        // for creation.
        QSet<QString> visited(stack.cbegin(), stack.cend());
        while (!stack.isEmpty()) {
            const QString id = stack.takeLast();
            const TagNode *node = source.getActiveNode(id);
            if (!node)
                continue;
            for (const QString &parent : node->parents) {
                // A parent in the recycle bin ends the climb on this branch; ancestors above it
                // are created only if another branch leads to them.
                if (!source.getActiveNode(parent) || inBin.contains(parent) || visited.contains(parent))
                    continue;
                visited.insert(parent);
                if (!mapping.contains(parent))
                    toCreate.append(parent);
                stack.append(parent);
            }
        }
    }
    // The order decides which id survives when new names coincide below.
    std::sort(toCreate.begin(), toCreate.end());
    QHash<QString, QString> createdByFolded; // lower-cased name -> id of the tag to create
    for (const QString &id : toCreate) {
        const QString name = source.getNode(id)->name;
        const QString folded = name.toLower();
        // With new tags `t1` "Work" and `t2` "work", only `t1` is created and `t2` maps to it, so
        // links from and to `t2` are planned for `t1`.
        if (const auto it = createdByFolded.constFind(folded); it != createdByFolded.cend()) {
            // Names that differ only in case become one new tag.
            map(id, *it);
            continue;
        }
        createdByFolded.insert(folded, id);
        plan.tagsToCreate.append({id, name});
        map(id, id);
    }

    // Links, tried on a scratch copy of the target that grows with every accepted one, so a
    // later link closing a cycle with earlier ones is refused.
    TagGraph scratch = TagGraph::fromJson(target.toJson());
    // All new tags go in before any link is tried, because a tag's parent may have an id that
    // sorts after its own.
    for (const TagToCreate &created : plan.tagsToCreate)
        if (!scratch.hasTag(created.tagId))
            scratch.addTag(TagNode(created.tagId, created.name));
    for (const TagNode *node : sourceLive) {
        const auto childIt = mapping.constFind(node->tagId);
        if (childIt == mapping.cend()) {
            // A tag kept out by the bin counts once here, however many links it has. A link is
            // counted below only when its child is mapped and its parent is in the bin.
            if (inBin.contains(node->tagId))
                ++plan.skippedDeleted;
            continue;
        }
        const QString child = *childIt;
        for (const QString &sourceParent : node->parents) {
            if (!source.getActiveNode(sourceParent))
                continue;
            const auto parentIt = mapping.constFind(sourceParent);
            if (parentIt == mapping.cend()) {
                if (inBin.contains(sourceParent))
                    ++plan.skippedDeleted;
                continue;
            }
            const QString parent = *parentIt;
            // Happens when a source tag and its parent stand for the same target tag, such as
            // "work" under "Work".
            if (parent == child) {
                ++plan.skippedLinks;
                continue;
            }
            const TagNode *held = scratch.getNode(child);
            // A link that is already there is neither planned nor counted as skipped.
            if (held && held->parents.contains(parent))
                continue;
            // addParent returns the text of a refusal, so a true value means the link was not
            // added. If the target has A under B and the source has B under A, the second link
            // would close a cycle and is skipped.
            if (scratch.addParent(child, parent)) {
                ++plan.skippedLinks;
                continue;
            }
            plan.parentEdges.append({child, parent});
        }
    }

    // Styles: the first source tag in id order decides a merged tag's style.
    QStringList styleKeys = sourceStyles.keys();
    std::sort(styleKeys.begin(), styleKeys.end());
    for (const QString &key : styleKeys) {
        const auto to = mapping.constFind(key);
        if (to == mapping.cend() || plan.styles.contains(*to))
            continue;
        // Without overwriteStyles, a style the target already has stays. The find cannot miss,
        // since the key comes from the same map.
        if (options.overwriteStyles || !targetStyles.contains(*to))
            plan.styles[*to] = *sourceStyles.find(key);
    }
    return plan;
}

int countParentRelations(const TagGraph &graph) {
    int count = 0;
    for (const TagNode *node : graph.nodes()) {
        // Parents `p`, `p`, `q` with `q` not live add 1 to the count.
        QSet<QString> seen;
        for (const QString &parent : node->parents)
            if (!seen.contains(parent) && graph.getActiveNode(parent)) {
                seen.insert(parent);
                ++count;
            }
    }
    return count;
}

// ---- applying ----

QCoro::Task<TagHierarchyMergeResult> applyPlan(const TagHierarchyMergePlan &plan, MergeSink &sink) {
    // Each tag and link is checked against the target again, because the target can change after
    // planning or while a sink call is awaited. `plan` and `sink` are references, so both must
    // outlive the task.
    TagHierarchyMergeResult result;
    for (const TagToCreate &entry : plan.tagsToCreate) {
        if (sink.hasTag(entry.tagId))
            continue;
        const bool created = co_await sink.createTag(entry.tagId, entry.name);
        // Counts a tag only if it is live afterwards, not merely because the call reported
        // success.
        if (created && sink.activeNode(entry.tagId))
            ++result.tagsCreated;
    }

    std::map<QString, QStringList> byChild; // code-unit order of child ids
    // Collects each child's new parents in plan order, so that the order of its parent list can be
    // settled in one go.
    for (const TagParentEdge &edge : plan.parentEdges)
        byChild[edge.childId].append(edge.parentId);

    for (const auto &[childId, planned] : byChild) {
        const TagNode *child = sink.activeNode(childId);
        if (!child)
            continue;
        // A copy of the id, because the calls below change the parent list and a reference to its
        // first element would not stay valid.
        const std::optional<QString> formerFirst =
            child->parents.isEmpty() ? std::nullopt : std::optional<QString>(child->parents.first());
        // A new parent goes to the front of the list, so adding in reverse leaves the planned
        // order: for `A`, `B`, adding B gives `B`, and then adding A gives `A`, `B`.
        for (qsizetype i = planned.size() - 1; i >= 0; --i) {
            const QString &parent = planned.at(i);
            // Fetched anew in each round, since a node pointer obtained before a co_await may no
            // longer be valid.
            const TagNode *now = sink.activeNode(childId);
            if (!now || !sink.activeNode(parent) || now->parents.contains(parent))
                continue;
            const std::optional<QString> refusal = co_await sink.addParent(childId, parent);
            if (!refusal)
                ++result.linksAdded;
        }
        // A child that had a primary parent keeps it, as tag paths follow the first one. With `F`
        // present and `A`, `B` added, the list is `A`, `B`, `F`; taking F out and adding it again
        // gives `F`, `A`, `B`. A child without parents simply gets the planned order.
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
    result.matchedCount = plan.matchedCount;
    co_return result;
}

QCoro::Task<TagHierarchyMergeResult> applyTagHierarchyMergePlan(const TagHierarchyMergePlan &plan,
                                                                TagService &service) {
    // A batch is opened only if none is running, and only that one is closed here, so a batch
    // begun by a caller stays open.
    const bool entered = !service.isBatchMode();
    if (entered)
        service.beginBatch();
    std::exception_ptr failure;
    TagHierarchyMergeResult result;
    try {
        ServiceSink sink(service);
        result = co_await applyPlan(plan, sink);
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is stored, the
        // batch ended and the exception thrown again. Otherwise a failed merge would leave the
        // service in batch mode.
        failure = std::current_exception();
    }
    if (entered)
        co_await service.endBatch();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<TagHierarchyMergeResult> mergeTagHierarchy(TagService &service, const TagGraph &source,
                                                       TagMergeOptions options, OrderedMap<TagStyle> sourceStyles) {
    // The plan lives in this coroutine's frame until the awaited call ends, which is what makes
    // passing it by reference valid. `source` is read only here, before the first co_await.
    const TagHierarchyMergePlan plan =
        planTagHierarchyMerge(source, sourceStyles, service.graph(), service.tagStyles(), options);
    co_return co_await applyTagHierarchyMergePlan(plan, service);
}

QCoro::Task<std::optional<TagHierarchyMergeResult>> mergeTagHierarchyManifestIntoService(
    const TagHierarchyManifest &manifest, TagService *service) {
    if (!service || !service->isLoaded())
        co_return std::nullopt;
    TagService &tags = *service;
    TagMergeOptions options;
    // Brings in unmatched tags too, not just missing ancestors of matched ones, while styles
    // already set in the service stay.
    options.createAllSourceTags = true;
    options.overwriteStyles = false;
    const TagHierarchyMergeResult result = co_await mergeTagHierarchy(tags, manifest.graph, options, manifest.styles);
    co_return result;
}

QCoro::Task<TagHierarchyMergeResult> applyTagHierarchyMergePlanToGraph(const TagHierarchyMergePlan &plan,
                                                                       TagGraph &graph, OrderedMap<TagStyle> &styles) {
    // The sink refers to the caller's objects, so changes land in them directly; saving them is
    // left to the caller.
    GraphSink sink(graph, styles);
    co_return co_await applyPlan(plan, sink);
}

// ---- a vault that is not open ----

namespace {

// Each encrypted name has a plain counterpart below. A plain file without its encrypted one stops
// the merge into a closed vault.
const char *const kGraphFile = "tag_graph_v2.json.enc";
const char *const kStylesFile = "tag_styles_v2.json.enc";
const char *const kPlainGraphFile = "tag_graph_v2.json";
const char *const kPlainStylesFile = "tag_styles_v2.json";

// An empty file gives an empty string; none means that it could not be opened. The log names the
// file but not its folder.
std::optional<QString> readTextFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[TagHierarchyTransfer] cannot read" << QFileInfo(path).fileName() << ":"
                             << file.errorString();
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

QString typeNameOf(const std::exception &e) { return QString::fromLatin1(typeid(e).name()); }

// The decrypted graph document into `graph`; false, logged, when it cannot be read.
bool readGraphDocument(const QString &plain, TagGraph &graph) {
    // `graph` is assigned only after fromJson has returned, so a document that cannot be converted
    // leaves it as it was.
    try {
        const std::optional<Json> doc = parseJson(plain);
        if (!doc || !doc->is_object())
            throw FormatError(QStringLiteral("not a JSON object"));
        graph = TagGraph::fromJson(*doc);
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] target tag graph unparsable (" + typeNameOf(e) + "); skip";
        return false;
    }
}

// Works like readGraphDocument: on failure it logs, returns false and leaves `styles` unchanged.
bool readStylesDocument(const QString &plain, OrderedMap<TagStyle> &styles) {
    try {
        const std::optional<Json> doc = parseJson(plain);
        if (!doc || !doc->is_object())
            throw FormatError(QStringLiteral("not a JSON object"));
        styles = TagStyleRegistry::fromJson(*doc).all();
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] target tag styles unparsable (" + typeNameOf(e) + "); skip";
        return false;
    }
}

} // namespace

QCoro::Task<std::optional<TagHierarchyMergeResult>> mergeTagHierarchyIntoClosedVault(
    QByteArray dataKey, const TagHierarchyManifest &manifest, QString vaultFolder, TagFileWriter writer) {
    // Both files are read and checked and the merge is done in memory before anything is written.
    // The key, folder and writer are taken by value so that they last through each co_await;
    // `manifest` is a reference and must be kept alive by the caller.
    const QDir dir(vaultFolder);
    const QString graphPath = dir.filePath(QString::fromLatin1(kGraphFile));
    const QString stylesPath = dir.filePath(QString::fromLatin1(kStylesFile));
    const bool hasGraph = QFileInfo::exists(graphPath);
    const bool hasStyles = QFileInfo::exists(stylesPath);
    // A plain file beside its encrypted one does not stop the merge; the encrypted one is then
    // used.
    if ((QFileInfo::exists(dir.filePath(QString::fromLatin1(kPlainGraphFile))) && !hasGraph) ||
        (QFileInfo::exists(dir.filePath(QString::fromLatin1(kPlainStylesFile))) && !hasStyles)) {
        qInfo().noquote() << "[TagHierarchyTransfer] target tag files still plaintext; skip";
        co_return std::nullopt;
    }
    const TagFileCipher cipher([dataKey]() -> std::optional<QByteArray> { return dataKey; });

    TagGraph graph;
    // A missing file is no error: the graph starts empty, and every manifest tag is then new to
    // it.
    if (hasGraph) {
        const std::optional<QString> sealed = readTextFile(graphPath);
        std::optional<QString> plain;
        // An unreadable file and a failed decryption both leave `plain` empty and share the exit
        // below.
        if (sealed)
            plain = co_await cipher.decrypt(*sealed);
        if (!plain) {
            qWarning().noquote() << "[TagHierarchyTransfer] target tag graph undecryptable; skip";
            co_return std::nullopt;
        }
        if (!readGraphDocument(*plain, graph))
            co_return std::nullopt;
    }
    OrderedMap<TagStyle> styles;
    if (hasStyles) {
        const std::optional<QString> sealed = readTextFile(stylesPath);
        std::optional<QString> plain;
        if (sealed)
            plain = co_await cipher.decrypt(*sealed);
        if (!plain) {
            qWarning().noquote() << "[TagHierarchyTransfer] target tag styles undecryptable; skip";
            co_return std::nullopt;
        }
        if (!readStylesDocument(*plain, styles))
            co_return std::nullopt;
    }

    TagMergeOptions options;
    options.createAllSourceTags = true;
    options.overwriteStyles = false;
    const TagHierarchyMergePlan plan = planTagHierarchyMerge(manifest.graph, manifest.styles, graph, styles, options);
    const TagHierarchyMergeResult result = co_await applyTagHierarchyMergePlanToGraph(plan, graph, styles);

    // When all tags and links are already in place, the graph file is left alone.
    if (result.tagsCreated > 0 || result.linksAdded > 0) {
        const std::optional<QString> sealed = co_await cipher.encrypt(dumpJsonString(graph.toJson()));
        if (!sealed)
            co_return std::nullopt;
        // The graph goes first. If encrypting it fails or this write throws, the styles are not
        // written either, so no new style is saved for a tag missing from the saved graph.
        co_await writer(graphPath, *sealed);
    }
    if (result.stylesApplied > 0) {
        TagStyleRegistry registry;
        // `styles` holds the vault's earlier styles along with the merged ones, so the file is
        // replaced as a whole without losing any.
        for (const auto &[id, style] : styles)
            registry.registerStyle(id, style);
        if (const std::optional<QString> sealed = co_await cipher.encrypt(dumpJsonString(registry.toJson())))
            co_await writer(stylesPath, *sealed);
    }
    co_return result;
}

// ---- tag paths of imported Markdown ----

QStringList tagPathSegments(const QString &text) {
    // The text ` a / /b/` gives `a` and `b`; one made only of slashes and blanks gives an empty
    // list.
    QStringList out;
    for (const QString &piece : text.split(QLatin1Char('/'))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

TagGraph buildTagGraphFromPaths(const QList<QStringList> &paths) {
    TagGraph graph;
    // The first spelling of a segment becomes both id and name. `Work/a` and `work/b` give the
    // tags `Work`, `a` and `b`, the last two under `Work`. A segment is the same tag wherever it
    // occurs, at any depth.
    QHash<QString, QString> idByFolded;
    for (const QStringList &path : paths) {
        std::optional<QString> previous;
        for (const QString &segment : path) {
            const QString folded = segment.toLower();
            QString id = idByFolded.value(folded);
            if (id.isEmpty()) {
                id = segment;
                graph.addTag(TagNode(segment, segment));
                idByFolded.insert(folded, id);
            }
            // A path such as `a/A` gives the same id twice in a row, and a tag must not become its
            // own parent.
            if (previous && *previous != id) {
                const TagNode *node = graph.getNode(id);
                // After `a/b`, the path `b/a` would close a cycle; addParent then returns a
                // refusal and the earlier link stands.
                if (node && !node->parents.contains(*previous) && !graph.addParent(id, *previous)) {
                    // A new parent goes in front; the first one ever seen stays primary.
                    TagNode *held = graph.getNode(id);
                    // After `x/t` and `y/t`, the parents of `t` are `y`, `x`; moving the front one
                    // to the end gives `x`, `y`.
                    if (held->parents.size() > 1 && held->parents.first() == *previous)
                        held->parents.move(0, held->parents.size() - 1);
                }
            }
            previous = id;
        }
    }
    return graph;
}

std::optional<QString> activeNameFor(const TagGraph &graph, const QString &name) {
    // buildTagGraphFromPaths uses the segment text as the id, so a tag created by an import is
    // found by this test, whatever its present name.
    if (const TagNode *byId = graph.getActiveNode(name))
        return byId->name;
    const QList<TagNode *> live = graph.nodes();
    for (const TagNode *node : live)
        if (node->name == name)
            return node->name;
    // When several live names differ only in case, the first in graph order is taken.
    const QString folded = name.toLower();
    for (const TagNode *node : live)
        if (node->name.toLower() == folded)
            return node->name;
    return std::nullopt;
}

QCoro::Task<QStringList> importTagsFromMarkdownFrontMatter(QStringList tags, TagService *service) {
    QList<QStringList> paths;
    for (const QString &text : tags) {
        QStringList segments = tagPathSegments(text);
        if (!segments.isEmpty())
            paths.append(std::move(segments));
    }
    QStringList names;
    if (paths.isEmpty())
        co_return names;
    // Held so that it cannot dangle while the merge runs.
    const QPointer<TagService> tagService(service);
    const bool loaded = tagService && tagService->isLoaded();
    const bool anyNested = std::any_of(paths.cbegin(), paths.cend(), [](const QStringList &p) { return p.size() > 1; });
    // Only paths with two or more segments carry links, so a note with flat tags alone leaves the
    // service unchanged.
    if (loaded && anyNested) {
        QList<QStringList> nested;
        for (const QStringList &p : paths)
            if (p.size() > 1)
                nested.append(p);
        // A failed merge is only logged; the note's names are still worked out and returned below.
        try {
            const TagGraph source = buildTagGraphFromPaths(nested);
            TagMergeOptions options;
            options.createAllSourceTags = true;
            options.overwriteStyles = false;
            co_await mergeTagHierarchy(*tagService, source, options);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[TagHierarchyTransfer] md import merge failed (" + typeNameOf(e) + ")" << e.what();
        }
    }
    for (const QStringList &path : paths) {
        QString name = path.last();
        // Tested again because the merge can suspend, and QPointer turns null if the service is
        // destroyed meanwhile. A tag of one segment keeps its own spelling, even if a live tag
        // differs from it in case.
        if (path.size() > 1 && tagService && tagService->isLoaded())
            if (const std::optional<QString> active = activeNameFor(tagService->graph(), name))
                name = *active;
        // `a/x` and `b/x` both end in `x`, which is listed once; the comparison respects case.
        if (!names.contains(name))
            names.append(name);
    }
    co_return names;
}

// ---- sinks ----

bool ServiceSink::hasTag(const QString &tagId) const { return m_service.graph().hasTag(tagId); }

// The service takes the name before the id, the reverse of this signature. A StateError becomes
// false so that applyPlan goes on with the next tag; other exceptions pass through and end the
// merge.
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

// A StateError becomes the refusal text, so one refused link does not stop the remaining ones.
QCoro::Task<std::optional<QString>> ServiceSink::addParent(QString childId, QString parentId) {
    try {
        co_await m_service.addParent(childId, parentId);
    } catch (const StateError &e) {
        qWarning().noquote() << "[TagHierarchyTransfer] parent" << parentId << "of" << childId << "refused:" << e.what();
        co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Nothing is caught here or in setStyle: an exception ends applyPlan and reaches
// applyTagHierarchyMergePlan, which closes its own batch before throwing it on.
QCoro::Task<void> ServiceSink::removeParent(QString childId, QString parentId) {
    co_await m_service.removeParent(childId, parentId);
}

QCoro::Task<void> ServiceSink::setStyle(QString tagId, TagStyle style) { co_await m_service.setStyle(tagId, style); }

bool GraphSink::hasTag(const QString &tagId) const { return m_graph.hasTag(tagId); }

QCoro::Task<bool> GraphSink::createTag(QString tagId, QString name) {
    TagNode node(tagId, name);
    // Set by hand, because the node goes straight into the graph without passing through the
    // service.
    node.createdAt = QDateTime::currentMSecsSinceEpoch();
    if (!m_graph.addTag(std::move(node)))
        co_return false;
    // If the graph reports a cycle after the addition, the tag is removed again and the caller is
    // told it was not created.
    if (m_graph.validateNoCycles().hasCycle) {
        m_graph.removeTag(tagId);
        co_return false;
    }
    co_return true;
}

const TagNode *GraphSink::activeNode(const QString &tagId) const { return m_graph.getActiveNode(tagId); }

// The graph's answer already has the form MergeSink asks for, none meaning success. No method of
// this sink awaits anything; the Task type is there to fit the interface.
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
