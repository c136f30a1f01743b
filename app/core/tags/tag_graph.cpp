/*
 * Keeps tags as nodes that list their parents, and answers questions about the hierarchy this
 * makes. A graph is read with fromJson, altered through the change methods and written with
 * toJson, which first stamps the nodes whose content differs from the signature held for them.
 * Links a tag states itself take precedence over inferred ones, and the single parent that results
 * is its effective parent. Children and roots by effective parent come from an index that changes
 * to the links mark stale and the next query rebuilds. Inferred edges and their states live in
 * memory only, as the document has no member for them.
 */
#include "core/tags/tag_graph.h"
#include "core/tags/json_members.h"

#include "utils/errors.h"

#include <QDateTime>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

[[noreturn]] void typeError(const QString &what) {
    throw FormatError(QStringLiteral("Tag graph: ") + what);
}

// Treats a JSON null like a missing member, so the readers below give none for both.
bool present(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && !it->is_null();
}

std::optional<QString> optText(const Json &obj, const char *key) {
    if (!present(obj, key))
        return std::nullopt;
    const Json &v = obj.at(key);
    if (!v.is_string())
        typeError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return fromStd(v.get<std::string>());
}

// Stricter than truncated(): a value written as 3.0 is a floating-point number in JSON and throws
// here.
std::optional<qint64> optInteger(const Json &obj, const char *key) {
    if (!present(obj, key))
        return std::nullopt;
    const Json &v = obj.at(key);
    if (!v.is_number_integer())
        typeError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
    return v.get<qint64>();
}

// Any JSON number, truncated toward zero.
qint64 truncated(const Json &v) {
    // Integers skip the conversion to double, which would round values beyond 2^53. Other numbers
    // lose their fraction: 2.9 gives 2 and -2.9 gives -2.
    if (v.is_number_integer())
        return v.get<qint64>();
    return qint64(v.get<double>());
}

// Never throws: a member that is missing or not an array gives an empty list, and entries that are
// not strings are skipped. Callers that must refuse a wrong kind check it themselves first.
QStringList stringEntries(const Json &obj, const char *key) {
    QStringList out;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array())
        return out;
    for (const Json &e : *it)
        if (e.is_string())
            out.append(fromStd(e.get<std::string>()));
    return out;
}

// Writes none as null instead of leaving it out, so the values in a signature keep their
// positions.
Json optJson(const std::optional<QString> &v) {
    return v ? Json(toStd(*v)) : Json(nullptr);
}

Json optJson(const std::optional<qint64> &v) {
    return v ? Json(*v) : Json(nullptr);
}

// Breadth-first walk: starts with `first`, adds each id new to the result and queues what
// `next` gives for it. The walks down children and up parents all take this shape.
template <typename Next>
OrderedSet breadthFirst(const QStringList &first, Next next) {
    OrderedSet out;
    std::deque<QString> queue(first.cbegin(), first.cend());
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        // An id can be queued twice before its first visit, as when two queued tags share a child.
        // Stopping at the second visit also ends the walk when the links form a loop. The tag a
        // walk is made for is in the result only if a loop leads back to it.
        if (!out.insert(id))
            continue;
        for (const QString &n : next(id))
            if (!out.contains(n))
                queue.push_back(n);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TagNode

TagNode TagNode::copyWith(const Changes &c) const {
    TagNode n = *this;
    n.parents = QStringList(parents);
    // An unset optional means "leave as it is", so a value cannot be erased this way; the clear
    // flags below exist for that.
    if (c.aliases)
        n.aliases = *c.aliases;
    if (c.lastUsedAt)
        n.lastUsedAt = c.lastUsedAt;
    if (c.description)
        n.description = c.description;
    if (c.deletedAt)
        n.deletedAt = c.deletedAt;
    if (c.sortOrder)
        n.sortOrder = c.sortOrder;
    // The clear flags come after the setters, so a clear wins when both are given for one member.
    if (c.clearDeletedAt)
        n.deletedAt.reset();
    if (c.clearDescription)
        n.description.reset();
    if (c.clearSortOrder)
        n.sortOrder.reset();
    return n;
}

// Leaves out empty lists and unset values, which fromJson reads back as the same empty or unset
// state. The id and the name are written even when empty.
Json TagNode::toJson() const {
    Json j = Json::object();
    j["tag_id"] = toStd(tagId);
    j["name"] = toStd(name);
    if (!parents.isEmpty())
        j["parents"] = toJsonArray(parents);
    if (styleId)
        j["style_id"] = toStd(*styleId);
    if (createdAt)
        j["created_at"] = *createdAt;
    if (lastUsedAt)
        j["last_used_at"] = *lastUsedAt;
    if (!aliases.isEmpty())
        j["aliases"] = toJsonArray(aliases);
    if (description)
        j["description"] = toStd(*description);
    if (deletedAt)
        j["deleted_at"] = *deletedAt;
    if (sortOrder)
        j["sort_order"] = *sortOrder;
    if (updatedAt)
        j["updated_at"] = *updatedAt;
    return j;
}

// Texts and most integers throw on a wrong kind, while the two lists just drop what does not fit.
TagNode TagNode::fromJson(const Json &obj) {
    TagNode n;
    n.tagId = optText(obj, "tag_id").value_or(QString());
    n.name = optText(obj, "name").value_or(QString());
    n.parents = stringEntries(obj, "parents");
    n.styleId = optText(obj, "style_id");
    n.createdAt = optInteger(obj, "created_at");
    n.lastUsedAt = optInteger(obj, "last_used_at");
    n.aliases = stringEntries(obj, "aliases");
    n.description = optText(obj, "description");
    n.deletedAt = optInteger(obj, "deleted_at");
    n.sortOrder = optInteger(obj, "sort_order");
    // Accepts any number, so 1200.7 is kept as 1200, and ignores other kinds instead of throwing
    // as optInteger would.
    if (present(obj, "updated_at") && obj.at("updated_at").is_number())
        n.updatedAt = truncated(obj.at("updated_at"));
    return n;
}

// ---------------------------------------------------------------------------------------------
// Small records

QString CycleCheckResult::toString() const {
    if (!hasCycle)
        return QStringLiteral("No cycle");
    // A path of a, b, a reads "Cycle detected: a → b → a".
    return QStringLiteral("Cycle detected: ") + path.value_or(QStringList()).join(QStringLiteral(" → "));
}

// ---------------------------------------------------------------------------------------------
// TagGraph: construction, document

std::function<qint64()> TagGraph::clock = &TagGraph::defaultClock;

// Milliseconds since the epoch, the unit of the deletion, purge and update times set here. All
// graphs share the one static clock, so replacing it affects each of them.
qint64 TagGraph::defaultClock() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000;
}

TagGraph::TagGraph() = default;
TagGraph::~TagGraph() = default;
TagGraph::TagGraph(TagGraph &&) noexcept = default;
TagGraph &TagGraph::operator=(TagGraph &&) noexcept = default;

// Covers what counts as an edit: the name, parents, style, aliases, description, deletion and sort
// order. The last use is left out, so using a tag does not make it look edited, and so is
// updatedAt, because stamping a node would otherwise change its own signature. The order of the
// parents matters, as the first one is the effective parent. Encoding the values as a JSON array
// keeps neighbouring texts from running together.
QString TagGraph::signatureOf(const TagNode &n) {
    Json sig = Json::array();
    sig.push_back(toStd(n.name));
    sig.push_back(toJsonArray(n.parents));
    sig.push_back(optJson(n.styleId));
    sig.push_back(toJsonArray(n.aliases));
    sig.push_back(optJson(n.description));
    sig.push_back(optJson(n.deletedAt));
    sig.push_back(optJson(n.sortOrder));
    return dumpJsonString(sig);
}

void TagGraph::stampStructuralChanges() {
    std::optional<qint64> now;
    for (auto &[key, node] : m_tags) {
        QString sig = signatureOf(*node);
        // A node from addTag has no signature yet, so it is stamped at the first write. Nodes that
        // were read got theirs in fromJson, so reading and writing a document without edits stamps
        // nothing.
        const auto held = m_signatures.constFind(key);
        if (held != m_signatures.cend() && *held == sig)
            continue;
        // The clock is read once, at the first changed node, so the nodes changed in one pass
        // share the same reading.
        if (!now)
            now = clock();
        // The stamp must grow with each change even if the clock stands still or runs back: with
        // 5000 held and a reading of 4000 or 5000, the node gets 5001.
        if (!node->updatedAt || *node->updatedAt < *now)
            node->updatedAt = *now;
        else
            node->updatedAt = *node->updatedAt + 1;
        // Without this the next write would see the same change again and raise the stamp once
        // more.
        m_signatures.insert(key, std::move(sig));
    }
}

// Not const, since writing may move updatedAt on the nodes; toJsonUnstamped gives the document
// without that effect.
Json TagGraph::toJson() {
    stampStructuralChanges();
    return toJsonUnstamped();
}

Json TagGraph::toJsonUnstamped() const {
    Json doc = Json::object();
    doc["version"] = kDocumentVersion;
    // Members are appended directly: the ordered object's own insert searches its keys
    // one by one. Two nodes with one tag id (possible in a read document) keep the first
    // place and the last node, as a keyed insert would.
    Json tags = Json::object();
    auto &members = tags.get_ref<Json::object_t &>();
    QHash<QString, size_t> placeOf;
    for (const auto &[key, node] : m_tags) {
        Q_UNUSED(key);
        const auto held = placeOf.constFind(node->tagId);
        if (held != placeOf.cend()) {
            (members.begin() + qsizetype(*held))->second = node->toJson();
            continue;
        }
        // The size before the append is the place the new member is about to take.
        placeOf.insert(node->tagId, members.size());
        members.emplace_back(toStd(node->tagId), node->toJson());
    }
    doc["tags"] = std::move(tags);
    // The optional sections are written only when they hold something; fromJson treats a missing
    // one as empty.
    if (!blockedEdges.isEmpty())
        doc["blocked_edges"] = toJsonArray(blockedEdges.values());
    if (!suppressedEdges.isEmpty()) {
        Json s = Json::object();
        for (const auto &[k, v] : suppressedEdges)
            tagjson::appendNew(s, k, v);
        doc["suppressed_edges"] = std::move(s);
    }
    if (!allowedSuperParents.isEmpty())
        doc["allowed_super_parents"] = toJsonArray(allowedSuperParents.values());
    if (!purgedTagIds.isEmpty()) {
        Json p = Json::object();
        for (const auto &[k, v] : purgedTagIds)
            tagjson::appendNew(p, k, v);
        doc["purged_tag_ids"] = std::move(p);
    }
    doc["inference_version"] = 1;
    return doc;
}

TagGraph TagGraph::fromJson(const Json &doc) {
    if (!doc.is_object())
        typeError(QStringLiteral("document is not an object"));
    TagGraph g;
    // A document without a numeric version counts as version 1, so its edge sections are not read.
    qint64 version = 1;
    if (doc.contains("version") && doc.at("version").is_number())
        version = truncated(doc.at("version"));
    if (present(doc, "tags")) {
        const Json &tags = doc.at("tags");
        if (!tags.is_object())
            typeError(QStringLiteral("\"tags\" is not an object"));
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            // An entry that is not an object is dropped alone, but a member of the wrong kind
            // inside an entry throws and ends the whole read.
            if (!it.value().is_object())
                continue;
            // The graph is keyed by the member name, while toJsonUnstamped writes under the node's
            // own tag id; the two can differ in a document that was read.
            const QString key = fromStd(it.key());
            auto node = std::make_unique<TagNode>(TagNode::fromJson(it.value()));
            // Records the state as read, so that only later edits are stamped.
            g.m_signatures.insert(key, signatureOf(*node));
            g.m_tags.insert(key, std::move(node));
        }
    }
    if (version >= 3) {
        if (present(doc, "blocked_edges")) {
            if (!doc.at("blocked_edges").is_array())
                typeError(QStringLiteral("\"blocked_edges\" is not an array"));
            for (const QString &e : stringEntries(doc, "blocked_edges"))
                g.blockedEdges.insert(e);
        }
        if (present(doc, "suppressed_edges")) {
            const Json &s = doc.at("suppressed_edges");
            if (!s.is_object())
                typeError(QStringLiteral("\"suppressed_edges\" is not an object"));
            for (auto it = s.begin(); it != s.end(); ++it) {
                // Unlike a purge time of the wrong kind, which is skipped below, a wrong count
                // here ends the read.
                if (!it.value().is_number())
                    typeError(QStringLiteral("a suppressed edge count is not a number"));
                g.suppressedEdges.insert(fromStd(it.key()), truncated(it.value()));
            }
        }
        if (present(doc, "allowed_super_parents")) {
            if (!doc.at("allowed_super_parents").is_array())
                typeError(QStringLiteral("\"allowed_super_parents\" is not an array"));
            for (const QString &e : stringEntries(doc, "allowed_super_parents"))
                g.allowedSuperParents.insert(e);
        }
    }
    if (present(doc, "purged_tag_ids") && doc.at("purged_tag_ids").is_object()) {
        const Json &p = doc.at("purged_tag_ids");
        for (auto it = p.begin(); it != p.end(); ++it) {
            const QString id = fromStd(it.key());
            // A tag wins over a purge marker for the same id. This needs the tags to be read
            // already, so this block must stay after theirs.
            if (it.value().is_number() && !g.m_tags.contains(id))
                g.purgedTagIds.insert(id, truncated(it.value()));
        }
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// Views

QList<TagNode *> TagGraph::nodes() const {
    // The graph keeps ownership of these nodes. They are held through unique_ptr, so the pointers
    // survive the adding of other tags and end when the tag is removed.
    QList<TagNode *> out;
    for (const auto &[key, node] : m_tags)
        if (node->isLive())
            out.append(node.get());
    return out;
}

QList<TagNode *> TagGraph::deletedNodes() const {
    QList<TagNode *> out;
    for (const auto &[key, node] : m_tags)
        if (!node->isLive())
            out.append(node.get());
    return out;
}

QSet<QString> TagGraph::tagIds() const {
    QSet<QString> out;
    for (const auto &[key, node] : m_tags)
        if (node->isLive())
            out.insert(key);
    return out;
}

// Also finds deleted tags; getActiveNode is the lookup that passes them over.
TagNode *TagGraph::getNode(const QString &id) const {
    const auto *p = m_tags.find(id);
    return p ? p->get() : nullptr;
}

TagNode *TagGraph::getActiveNode(const QString &id) const {
    TagNode *n = getNode(id);
    return n && n->isLive() ? n : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Changes

bool TagGraph::addTag(TagNode node) {
    // Copied first, because the node is moved from before the id is used for the last time.
    const QString id = node.tagId;
    // A tag in the recycle bin still holds its id, so adding another with that id is refused too.
    if (m_tags.contains(id))
        return false;
    m_tags.insert(id, std::make_unique<TagNode>(std::move(node)));
    // Keeps the rule fromJson also applies, that an id is not a tag and purged at once.
    purgedTagIds.remove(id);
    markIndexStale();
    return true;
}

// Gives the reason for a refusal, or none when the link is there afterwards, whether it is new or
// was there before.
std::optional<QString> TagGraph::addParent(const QString &childId, const QString &parentId) {
    TagNode *child = getNode(childId);
    if (!child)
        return QStringLiteral("Child tag not found: ") + childId;
    if (!getNode(parentId))
        return QStringLiteral("Parent tag not found: ") + parentId;
    if (child->parents.contains(parentId))
        return std::nullopt;
    // Must run before the link is added: it looks for the parent among the tags already below the
    // child.
    const CycleCheckResult cycle = wouldCreateCycle(childId, parentId);
    if (cycle.hasCycle)
        return cycle.toString();
    // The newest parent goes first and so becomes the effective one: adding b to [a] gives [b, a].
    child->parents.prepend(parentId);
    markIndexStale();
    return std::nullopt;
}

void TagGraph::updateNode(const QString &id, TagNode node) {
    TagNode *held = getNode(id);
    if (!held)
        return;
    // Keeps the earlier stamp when the replacement brings none, so the next stamp can still be
    // made larger than it.
    if (!node.updatedAt)
        node.updatedAt = held->updatedAt;
    *held = std::move(node);
}

// The node stays in the graph with its links, which is what lets restoreTag bring it back
// unchanged. A second call does nothing, so the first deletion time is kept.
void TagGraph::softDeleteTag(const QString &id) {
    TagNode *n = getActiveNode(id);
    if (!n)
        return;
    TagNode::Changes c;
    c.deletedAt = clock();
    *n = n->copyWith(c);
    markIndexStale();
}

void TagGraph::restoreTag(const QString &id) {
    TagNode *n = getNode(id);
    if (!n || n->isLive())
        return;
    TagNode::Changes c;
    c.clearDeletedAt = true;
    *n = n->copyWith(c);
    markIndexStale();
}

// Edge keys have the form child::parent. For the id a, the keys a::b and c::a go, while ab::c
// stays because the separator is part of the match.
void TagGraph::dropEdgeEntriesOf(const QString &id) {
    const QString head = id + QStringLiteral("::");
    const QString tail = QStringLiteral("::") + id;
    const auto touches = [&](const QString &key) { return key.startsWith(head) || key.endsWith(tail); };
    blockedEdges.removeIf(touches);
    suppressedEdges.removeIf([&](const QString &k, qint64) { return touches(k); });
    edgeStates.removeIf([&](const QString &k, const EdgeStateRecord &) { return touches(k); });
}

void TagGraph::removeTag(const QString &id) {
    m_tags.remove(id);
    // With the signature gone, a tag added later under the same id counts as new and is stamped.
    m_signatures.remove(id);
    // The children lose the link for good, and their changed parents give them a new stamp at the
    // next write.
    for (auto &[key, node] : m_tags)
        node->parents.removeOne(id);
    // Drops what was inferred for this tag. Edges of other tags may still name it as parent, but
    // getEffectiveParent passes over inferred parents that are not live.
    inferredParents.remove(id);
    primaryStates.remove(id);
    dropEdgeEntriesOf(id);
    markIndexStale();
}

void TagGraph::purgeTag(const QString &id) {
    if (!m_tags.contains(id))
        return;
    removeTag(id);
    // removeTag leaves no trace in the document, so this marker with its time is what records that
    // the tag was purged.
    purgedTagIds.insert(id, clock());
}

// Works only on tags already in the recycle bin; a live tag is left untouched.
void TagGraph::permanentlyDeleteTag(const QString &id) {
    const TagNode *n = getNode(id);
    if (n && !n->isLive())
        purgeTag(id);
}

void TagGraph::emptyRecycleBin() {
    // Takes a copy of the ids, because purging removes entries from the map they come from.
    const QStringList ids = deletedTagIds().values();
    for (const QString &id : ids)
        purgeTag(id);
}

OrderedSet TagGraph::deletedTagIds() const {
    OrderedSet out;
    for (const auto &[key, node] : m_tags)
        if (!node->isLive())
            out.insert(key);
    return out;
}

void TagGraph::removeParent(const QString &childId, const QString &parentId) {
    TagNode *child = getNode(childId);
    if (!child)
        return;
    // The effective parent then falls to the next stated parent or, when none is left, to an
    // inferred one.
    child->parents.removeOne(parentId);
    markIndexStale();
}

// Removes what was inferred for this edge but leaves a stated link in the child's parents alone.
void TagGraph::blockEdge(const QString &childId, const QString &parentId) {
    const QString key = edgeKey(childId, parentId);
    blockedEdges.insert(key);
    if (auto *edges = inferredParents.find(childId)) {
        edges->removeIf([&](const InferredEdge &e) { return e.parentId == parentId; });
        if (edges->isEmpty())
            inferredParents.remove(childId);
    }
    edgeStates.remove(key);
    // getEffectiveParent does not look at blockedEdges, so a current parent left here would go on
    // being used. The pending choice and its count are cleared with it, so counting starts from
    // zero.
    if (auto *state = primaryStates.find(childId); state && state->current == parentId) {
        state->current.reset();
        state->pending.reset();
        state->pendingCount = 0;
    }
    markIndexStale();
}

// Turns an inferred link into a stated one. None is returned on success and also when the child
// does not exist.
std::optional<QString> TagGraph::confirmInferredEdge(const QString &childId, const QString &parentId) {
    TagNode *child = getNode(childId);
    if (!child)
        return std::nullopt;
    if (!child->parents.contains(parentId)) {
        const CycleCheckResult cycle = wouldCreateCycle(childId, parentId);
        // Returns before anything has changed, so after a refusal the inferred edge is still in
        // place.
        if (cycle.hasCycle)
            return cycle.toString();
        child->parents.prepend(parentId);
    }
    if (auto *edges = inferredParents.find(childId)) {
        edges->removeIf([&](const InferredEdge &e) { return e.parentId == parentId; });
        if (edges->isEmpty())
            inferredParents.remove(childId);
    }
    const QString key = edgeKey(childId, parentId);
    // Confirming overrides an earlier block or suppression of the same edge.
    suppressedEdges.remove(key);
    blockedEdges.remove(key);
    edgeStates.remove(key);
    // The state goes only if it had chosen this parent; one that points to another parent is kept.
    if (const auto *state = primaryStates.find(childId); state && state->current == parentId)
        primaryStates.remove(childId);
    markIndexStale();
    return std::nullopt;
}

void TagGraph::reorderSiblings(const QStringList &ids) {
    for (qsizetype i = 0; i < ids.size(); ++i) {
        TagNode *n = getNode(ids[i]);
        if (!n)
            continue;
        TagNode::Changes c;
        // Numbers follow the place in the list, in steps of 100. An unknown id leaves its number
        // unused: three ids with the second unknown give 100 and 300.
        c.sortOrder = (i + 1) * 100;
        *n = n->copyWith(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

QStringList TagGraph::getChildren(const QString &id) const {
    // Looks at all stated parents, not just the first, so a tag with two parents is a child of
    // both. Inferred links do not count.
    QStringList out;
    for (const auto &[key, node] : m_tags)
        if (node->isLive() && node->parents.contains(id))
            out.append(key);
    return out;
}

// Children of every id in one pass over the graph, each list in graph order: the walks
// below use it in place of one scan per visited tag.
QHash<QString, QStringList> TagGraph::childrenMap() const {
    QHash<QString, QStringList> out;
    for (const auto &[key, node] : m_tags) {
        if (!node->isLive())
            continue;
        // Keeps a child from being listed twice under one parent when its own list names that
        // parent twice.
        QSet<QString> seen;
        for (const QString &p : node->parents)
            if (!seen.contains(p)) {
                seen.insert(p);
                out[p].append(key);
            }
    }
    return out;
}

OrderedSet TagGraph::getDescendants(const QString &id) const {
    const QHash<QString, QStringList> children = childrenMap();
    return breadthFirst(children.value(id), [&](const QString &at) { return children.value(at); });
}

// Goes up through all stated parents, deleted tags included. A parent id without a node is listed
// but leads no further.
OrderedSet TagGraph::getAncestors(const QString &id) const {
    const TagNode *start = getNode(id);
    if (!start)
        return {};
    return breadthFirst(start->parents, [this](const QString &at) {
        const TagNode *n = getNode(at);
        return n ? n->parents : QStringList();
    });
}

std::optional<QStringList> TagGraph::findPath(const QString &startId, const QString &targetId) const {
    if (startId == targetId)
        return QStringList{startId};
    // Breadth first with the first way each id was reached: the same path a queue of whole
    // paths finds (fewest links, first in child order), without copying paths.
    const QHash<QString, QStringList> children = childrenMap();
    // Serves as the visited set too, which is why the start is entered with an empty predecessor.
    QHash<QString, QString> reachedFrom;
    reachedFrom.insert(startId, QString());
    std::deque<QString> queue{startId};
    while (!queue.empty()) {
        const QString cur = queue.front();
        queue.pop_front();
        for (const QString &c : children.value(cur)) {
            if (c == targetId) {
                QStringList path{c};
                // Goes back from the target to the start: for a → b → c with target c, cur is b,
                // and the path grows from [c] to [b, c] to [a, b, c]. The test on the start comes
                // before its empty predecessor would be followed.
                for (QString at = cur;; at = reachedFrom.value(at)) {
                    path.prepend(at);
                    if (at == startId)
                        break;
                }
                return path;
            }
            if (reachedFrom.contains(c))
                continue;
            reachedFrom.insert(c, cur);
            queue.push_back(c);
        }
    }
    return std::nullopt;
}

// The new link closes a loop exactly when the parent is already below the child. If b has the
// parent a, making b the parent of a finds the path a, b and reports a, b, a.
CycleCheckResult TagGraph::wouldCreateCycle(const QString &childId, const QString &parentId) const {
    if (childId == parentId)
        return {true, QStringList{childId, childId}};
    if (!getDescendants(childId).contains(parentId))
        return {};
    QStringList path = findPath(childId, parentId).value_or(QStringList{childId, QStringLiteral("..."), parentId});
    path.append(childId);
    return {true, path};
}

// Picks one parent in a fixed order: the first stated one, then the current primary choice, then
// the first inferred edge that is active or pending. A deleted tag has none.
std::optional<QString> TagGraph::getEffectiveParent(const QString &id) const {
    const TagNode *n = getNode(id);
    if (!n || !n->isLive())
        return std::nullopt;
    if (!n->parents.isEmpty())
        return n->parents.first();
    // Inferred links are ignored until inference is ready, so tags without a stated parent are
    // roots until then.
    if (!inferenceReady)
        return std::nullopt;
    if (const auto *state = primaryStates.find(id); state && state->current && getActiveNode(*state->current))
        return state->current;
    if (const auto *edges = inferredParents.find(id))
        for (const InferredEdge &e : *edges)
            if ((e.state == InferredEdgeState::Active || e.state == InferredEdgeState::Pending) &&
                getActiveNode(e.parentId))
                return e.parentId;
    return std::nullopt;
}

OrderedSet TagGraph::getEffectiveAncestors(const QString &id) const {
    OrderedSet out;
    QSet<QString> expanded;
    QString cur = id;
    // Two checks end the walk in a loop. This one stops it when the chain returns to the starting
    // tag, which is then in the result; the one on out stops it when the chain enters a loop
    // further up.
    while (!expanded.contains(cur)) {
        expanded.insert(cur);
        const std::optional<QString> parent = getEffectiveParent(cur);
        if (!parent)
            break;
        if (out.contains(*parent))
            break;
        out.insert(*parent);
        cur = *parent;
    }
    return out;
}

void TagGraph::ensureIndex() const {
    if (m_indexStale)
        rebuildIndexNow();
}

// Rebuilds whatever the stale flag says, which serves changes that did not set it, such as edits
// made through a node pointer.
void TagGraph::rebuildEffectiveChildrenIndex() {
    rebuildIndexNow();
}

void TagGraph::rebuildIndexNow() const {
    m_indexStale = false;
    m_effectiveChildren.clear();
    m_effectiveRoots.clear();
    for (const auto &[key, node] : m_tags) {
        if (!node->isLive())
            continue;
        // A live tag lands in one child list or among the roots, not both. getEffectiveParent does
        // not use the index, so it can be called while the index is being filled.
        if (const std::optional<QString> parent = getEffectiveParent(key))
            m_effectiveChildren[*parent].append(key);
        else
            m_effectiveRoots.append(key);
    }
}

// A tag appears here only under its effective parent: with parents [b, a] it is a child of b and
// not of a, unlike in getChildren.
QStringList TagGraph::getEffectiveChildren(const QString &id) const {
    ensureIndex();
    if (m_effectiveChildren.isEmpty() && m_effectiveRoots.isEmpty()) {
        QStringList out;
        for (const auto &[key, node] : m_tags)
            if (node->isLive() && getEffectiveParent(key) == id)
                out.append(key);
        return out;
    }
    return m_effectiveChildren.value(id);
}

QStringList TagGraph::getRoots() const {
    ensureIndex();
    if (m_effectiveChildren.isEmpty() && m_effectiveRoots.isEmpty()) {
        QStringList out;
        for (const auto &[key, node] : m_tags)
            if (node->isLive() && !getEffectiveParent(key))
                out.append(key);
        return out;
    }
    return m_effectiveRoots;
}

OrderedSet TagGraph::getEffectiveDescendants(const QString &id) const {
    // The index gives a tag one parent but does not rule out loops; breadthFirst ends them by
    // expanding an id once.
    return breadthFirst(getEffectiveChildren(id), [this](const QString &at) { return getEffectiveChildren(at); });
}

CycleCheckResult TagGraph::validateNoCycles() const {
    // Depth-first search down the children links with an explicit stack, so that a long
    // chain cannot exhaust the call stack.
    const QHash<QString, QStringList> children = childrenMap();
    // OnPath marks tags on the current stack, Done those whose whole subtree has been searched.
    // Unseen must stay 0, as that is what marks.value() gives for an id not yet entered.
    enum Mark : char { Unseen = 0, OnPath, Done };
    QHash<QString, Mark> marks;
    for (const auto &[root, node] : m_tags) {
        Q_UNUSED(node);
        if (marks.value(root) != Unseen)
            continue;
        struct Frame {
            QString id;
            qsizetype next = 0;
        };
        std::vector<Frame> stack{{root, 0}};
        marks.insert(root, OnPath);
        while (!stack.empty()) {
            Frame &top = stack.back();
            const QStringList &kids = children.value(top.id);
            if (top.next >= kids.size()) {
                marks.insert(top.id, Done);
                stack.pop_back();
                continue;
            }
            // Steps to the next child before going down, so the frame continues with the following
            // sibling later. It must also happen before the push below, which can move the frames
            // and leave top dangling.
            const QString kid = kids[top.next++];
            const Mark m = marks.value(kid);
            // Only a child on the current stack closes a loop. One marked Done was reached by
            // another way, as with two parents sharing a child, and is skipped.
            if (m == OnPath) {
                // The whole walk from its start: tags leading into the cycle come first.
                QStringList path;
                for (const Frame &f : stack)
                    path.append(f.id);
                // For x → a → b → a, started at x, the path is x, a, b, a.
                path.append(kid);
                return {true, path};
            }
            if (m == Unseen) {
                marks.insert(kid, OnPath);
                stack.push_back({kid, 0});
            }
        }
    }
    return {};
}

// Counts live tags that have no notes and that no live tag names as a parent. If a is the parent
// of b and neither has notes, only b counts; once b is deleted, a counts instead. A tag missing
// from noteCounts has zero notes, and inferred children do not keep a tag from counting.
int countOrphanTags(const TagGraph &graph, const OrderedMap<int> &noteCounts) {
    QSet<QString> withLiveChild;
    const QList<TagNode *> live = graph.nodes();
    for (const TagNode *n : live)
        for (const QString &p : n->parents)
            withLiveChild.insert(p);
    int orphans = 0;
    for (const TagNode *n : live)
        if (noteCounts.value(n->tagId, 0) == 0 && !withLiveChild.contains(n->tagId))
            ++orphans;
    return orphans;
}

} // namespace zd
