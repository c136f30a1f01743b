// The tag taxonomy of the full analysis: shards of 25 notes, a deterministic merge of their
// proposals, an optional AI consolidation, existing-tag marks and flattening.
#include "services/knowledge/knowledge_suggestion_engine.h"

#include "core/ai/ai_extraction_service.h"
#include "core/tags/tag_service.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace zd::knowledge {

namespace {

// Shared by the shard and consolidation requests, so both ask for the bare JSON array that
// parseJsonArray is then given.
QString systemPromptFor(bool cjk) {
    return cjk ? QStringLiteral("你是标签分类助手。只输出JSON数组，不要输出任何其他文字。")
               : QStringLiteral("You are a tag classification assistant. Output ONLY a JSON array, no other text.");
}

// Sorting must come before std::unique, which removes only neighbouring repeats: {3,1} and {3,5}
// give {1,3,5}. With an empty `b` it just sorts and cleans one list, as mergeShardNodes uses it.
QList<int> unionSorted(QList<int> a, const QList<int> &b) {
    a << b;
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

// A text under `key`: absent or null gives none, another kind is an error.
std::optional<QString> textMember(const KnowledgeSuggestionEngine::Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Stricter than the reading of note indexes: a number as a name or parent is not converted but
    // ends the reading of the whole reply.
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

// The limits put into a shard's prompt. `top` and `sub` are ranges inserted as text, `most` is the
// tag limit and `levels` the depth. They are only requested from the AI; the shard's reply is not
// cut down to them.
struct ShardParameters {
    QString top;
    QString sub;
    int most = 0;
    int levels = 2;
};

// Picks limits by the number of notes in the shard. Twelve notes at the default granularity fall
// into bucket 1 and give at most 20 tags, 3 levels deep.
ShardParameters shardParameters(const QString &granularity, int size, bool multiShard) {
    ShardParameters p;
    const int bucket = size <= 5 ? 0 : size <= 15 ? 1 : 2;
    if (granularity == QLatin1String("concise")) {
        // Concise stays at two levels whatever the size, while the other two settings allow a
        // third level above five notes.
        p = {QStringLiteral("3-4"), QStringLiteral("0-2"), std::array{6, 10, 15}[bucket], 2};
    } else if (granularity == QLatin1String("detailed")) {
        p = {QStringLiteral("5-8"), QStringLiteral("2-5"), std::array{18, 30, 45}[bucket], size > 5 ? 3 : 2};
    } else {
        // Any unknown granularity text ends up here, as it does in granularityTarget, so both fall
        // back to the same middle setting.
        p = {QStringLiteral("3-6"), QStringLiteral("1-3"), std::array{12, 20, 30}[bucket], size > 5 ? 3 : 2};
    }
    // Proposals of several shards add up in the merge, so each shard is held to 15. A full
    // detailed shard would otherwise ask for 45; a small concise one keeps its 6.
    if (multiShard)
        p.most = std::min(p.most, 15);
    return p;
}

} // namespace

// The identity of a tag throughout the taxonomy: "Front-End", "front end" and "front_end" all give
// "frontend". A name made only of separators, such as "--", gives an empty key, which
// mergeShardNodes has to skip.
QString KnowledgeSuggestionEngine::normalizedTagKey(const QString &name) {
    static const QRegularExpression separators(QStringLiteral("[\\s_\\-./]+"));
    QString key = name.toLower();
    key.remove(separators);
    return key;
}

// The limits for the merged result, which decide whether consolidation is needed. The tag limits
// 15, 30 and 45 and the top-level ranges repeat those shardParameters uses for its largest bucket,
// so change both together.
GranularityTarget KnowledgeSuggestionEngine::granularityTarget(const QString &granularity) {
    if (granularity == QLatin1String("concise"))
        return {15, 4, QStringLiteral("3-4")};
    if (granularity == QLatin1String("detailed"))
        return {45, 8, QStringLiteral("5-8")};
    return {30, 6, QStringLiteral("3-6")};
}

// Lists one tag per line with its parents, as in "- Frontend (parent: Tech)". Without tags the
// text is empty, which the prompt builders test in order to leave out the whole section.
QString KnowledgeSuggestionEngine::existingTagText() const {
    QStringList lines;
    for (const TagNode *tag : m_tags->graph().nodes()) {
        QString line = QStringLiteral("- ") + tag->name;
        QStringList parents;
        for (const QString &parentId : tag->parents) {
            const std::optional<TagNode> parent = m_tags->getTag(parentId);
            // A parent id that leads to no tag is shown as the id itself.
            const QString name = parent ? parent->name : parentId;
            if (!name.isEmpty())
                parents << name;
        }
        if (!parents.isEmpty())
            line += QStringLiteral(" (parent: ") + parents.join(QStringLiteral(", ")) + QLatin1Char(')');
        lines << line;
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

// Asks the AI for a taxonomy of the notes from `first` up to but not including `end`, and reads
// the reply into flat nodes that name their parent. It takes the whole list because indexes count
// over all notes. Exceptions pass to analyzeTagTaxonomy, which skips the shard.
QCoro::Task<QList<TaxonomyNode>> KnowledgeSuggestionEngine::analyzeTaxonomyShard(QList<NoteContent> notes, int first,
                                                                                 int end, QString granularity,
                                                                                 QString existingTags, bool cjk,
                                                                                 bool multiShard) {
    QString prompt;
    for (int i = first; i < end; ++i) {
        const NoteContent &n = notes[i];
        // The index counts from 1 over all shards, so the second shard starts at 26. That lets the
        // merge unite note lists without shifting them, and it must agree with noteIdByIndex.
        QList<std::pair<QString, QString>> attributes{{QStringLiteral("index"), QString::number(i + 1)},
                                                      {QStringLiteral("title"), n.title}};
        prompt += noteFrame(attributes, n.text.size() > 300 ? n.text.left(300) : n.text);
    }
    const ShardParameters p = shardParameters(granularity, end - first, multiShard);
    if (cjk) {
        prompt += QStringLiteral("\n\n根据以上笔记，设计一个层级标签体系。\n");
        if (!existingTags.isEmpty())
            prompt += QStringLiteral("已有标签（合适时复用）：\n") + existingTags + QLatin1Char('\n');
        // The values are filled into this literal before it is appended, so a "%1" inside a note
        // or an existing tag is left alone. The first arg() fills %1 and %2 together, the next two
        // fill %3 and %4.
        prompt += QStringLiteral("要求：%1 个顶级标签（parent=null），每个下设 %2 个子标签，最多 %3 个标签，%4 层深。一篇笔记可以属于多个标签。\n"
                                 "\"notes\" 数组必须使用笔记的 index 属性值。\n只返回JSON数组，示例：\n"
                                 "[{\"name\":\"技术\",\"parent\":null,\"notes\":[1,3,5]},{\"name\":\"前端\",\"parent\":\"技术\",\"notes\":[1]},"
                                 "{\"name\":\"后端\",\"parent\":\"技术\",\"notes\":[3,5]},{\"name\":\"生活\",\"parent\":null,\"notes\":[2,4]},"
                                 "{\"name\":\"健康\",\"parent\":\"生活\",\"notes\":[2]},{\"name\":\"旅行\",\"parent\":\"生活\",\"notes\":[4]}]")
                      .arg(p.top, p.sub)
                      .arg(p.most)
                      .arg(p.levels);
    } else {
        prompt += QStringLiteral("\n\nBased on the notes above, design a hierarchical tag taxonomy.\n");
        if (!existingTags.isEmpty())
            prompt += QStringLiteral("Existing tags (reuse if appropriate):\n") + existingTags + QLatin1Char('\n');
        prompt += QStringLiteral("Requirements: %1 top-level tags (parent=null), each with %2 sub-tags, max %3 tags, %4 "
                                 "levels deep. A note can belong to multiple tags.\nThe \"notes\" arrays must use the "
                                 "index attribute values of the notes.\nReturn ONLY a JSON array, example:\n"
                                 "[{\"name\":\"Tech\",\"parent\":null,\"notes\":[1,3,5]},{\"name\":\"Frontend\",\"parent\":"
                                 "\"Tech\",\"notes\":[1]},{\"name\":\"Backend\",\"parent\":\"Tech\",\"notes\":[3,5]},"
                                 "{\"name\":\"Life\",\"parent\":null,\"notes\":[2,4]},{\"name\":\"Health\",\"parent\":"
                                 "\"Life\",\"notes\":[2]},{\"name\":\"Travel\",\"parent\":\"Life\",\"notes\":[4]}]")
                      .arg(p.top, p.sub)
                      .arg(p.most)
                      .arg(p.levels);
    }
    AiRequest request;
    request.systemPrompt = systemPromptFor(cjk);
    request.prompt = prompt;
    request.temperature = 0.4;
    request.maxTokens = 2048;
    request.disableThinking = true;
    const AiResult result = co_await complete(std::move(request));
    qInfo().noquote() << "[KnowledgeSuggestionEngine] Taxonomy shard raw response: " + result.content.left(200);
    // The upper bound is the size of the whole list, since the indexes count over all shards.
    const int n = int(notes.size());
    QList<TaxonomyNode> out;
    for (const Json &object : parseJsonArray(result.content)) {
        const std::optional<QString> name = textMember(object, "name");
        std::optional<QString> parent = textMember(object, "parent");
        QList<int> indices;
        const auto list = object.find("notes");
        if (list != object.end() && !list->is_null()) {
            if (!list->is_array())
                throw FormatError(QStringLiteral("\"notes\" is not a list"));
            for (const Json &element : *list) {
                std::optional<int> index;
                // extractInt reads a member of an object, so each bare element is wrapped under a
                // key of its own. Elements that are neither number nor string are dropped quietly,
                // whereas a "notes" value that is not a list fails the shard.
                const Json holder = {{"v", element}};
                if (element.is_number() || element.is_string())
                    index = extractInt(holder, {QStringLiteral("v")});
                if (index && *index >= 1 && *index <= n)
                    indices << *index;
            }
        }
        if (!name || name->trimmed().isEmpty())
            continue;
        if (parent) {
            parent = parent->trimmed();
            // The AI may write the word "null" as a text where JSON null is meant. Both, like an
            // empty text, make the node a root.
            if (parent->isEmpty() || *parent == QLatin1String("null"))
                parent.reset();
        }
        TaxonomyNode node;
        node.name = name->trimmed();
        node.parent = parent;
        node.noteIndices = indices;
        out << node;
    }
    co_return out;
}

// Walks up from each node and makes it a root when a key comes up twice. With A under B and B
// under A, A is visited first and loses its parent, and B then stays under A. A node that merely
// leads into a loop is also cut if it is visited before the loop is broken, so the list order
// affects the result.
void KnowledgeSuggestionEngine::breakParentCycles(QList<TaxonomyNode> &nodes) {
    QHash<QString, qsizetype> byKey;
    // If two nodes share a key, the first stands for it.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (!byKey.contains(normalizedTagKey(nodes[i].name)))
            byKey.insert(normalizedTagKey(nodes[i].name), i);
    for (TaxonomyNode &node : nodes) {
        QSet<QString> seen{normalizedTagKey(node.name)};
        const TaxonomyNode *current = &node;
        while (current->parent) {
            const QString key = normalizedTagKey(*current->parent);
            if (seen.contains(key)) {
                node.parent.reset();
                break;
            }
            seen.insert(key);
            const auto it = byKey.constFind(key);
            // A parent that has no node of its own ends the walk. The node keeps that parent name,
            // since no loop can run through it.
            if (it == byKey.constEnd())
                break;
            current = &nodes[*it];
        }
    }
}

// Joins nodes with the same key: the first spelling is kept, the note lists are united and the
// parent is chosen by vote. Everything follows the input order, so the same shard results give the
// same taxonomy.
QList<TaxonomyNode> KnowledgeSuggestionEngine::mergeShardNodes(const QList<TaxonomyNode> &nodes) {
    QList<TaxonomyNode> merged;
    QHash<QString, qsizetype> byKey;
    // own key → (parent key → votes), the parent keys in the order first voted for.
    QHash<QString, QList<std::pair<QString, int>>> votes;
    QStringList votedKeys;
    for (const TaxonomyNode &node : nodes) {
        const QString key = normalizedTagKey(node.name);
        // Such names would all share the empty key and be joined into one node.
        if (key.isEmpty())
            continue;
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            TaxonomyNode m;
            m.name = node.name.trimmed();
            m.noteIndices = unionSorted(node.noteIndices, {});
            byKey.insert(key, merged.size());
            merged << m;
        } else {
            merged[*it].noteIndices = unionSorted(merged[*it].noteIndices, node.noteIndices);
        }
        const QString parent = node.parent.value_or(QString()).trimmed();
        const QString parentKey = normalizedTagKey(parent);
        // A node proposed as a root casts no vote. One shard that names a parent therefore
        // outweighs several that put the tag at the top.
        if (parent.isEmpty() || parentKey.isEmpty())
            continue;
        // This test has to come before votes[key] below, which creates the entry. The other way
        // round, no key would be recorded and no parent set.
        if (!votes.contains(key))
            votedKeys << key;
        auto &tally = votes[key];
        auto found = std::find_if(tally.begin(), tally.end(), [&](const auto &v) { return v.first == parentKey; });
        if (found == tally.end())
            tally.append({parentKey, 1});
        else
            ++found->second;
    }
    for (const QString &key : votedKeys) {
        const auto &tally = votes[key];
        // Only a strictly higher count replaces the leader, so a tie goes to the parent named
        // first. Votes of 1 for "tech" and 2 for "dev" give "dev"; 1 and 1 give "tech".
        std::pair<QString, int> best = tally.first();
        for (const auto &v : tally)
            if (v.second > best.second)
                best = v;
        // A tag voted its own parent stays a root; the runner-up is not tried.
        if (best.first == key)
            continue;
        const auto target = byKey.constFind(best.first);
        // A parent with its own node is written in that node's spelling, because the later root
        // check compares names exactly. For a parent without a node, the key itself is used as the
        // name.
        merged[byKey.value(key)].parent = target != byKey.constEnd() ? merged[*target].name : best.first;
    }
    // Votes are counted tag by tag, so two tags can each win the other as parent. Such loops have
    // to go before the nodes are used as a tree.
    breakParentCycles(merged);
    return merged;
}

// Sends only tag names and note counts, not the notes, and returns the reply's entries for
// applyConsolidation to carry out. An empty reply gives nullopt, which leaves the merge as it is;
// exceptions pass to the caller.
QCoro::Task<std::optional<QList<KnowledgeSuggestionEngine::Json>>>
KnowledgeSuggestionEngine::consolidateTaxonomyWithAi(QList<TaxonomyNode> nodes, GranularityTarget target, bool cjk,
                                                     QString existingTags) {
    QStringList candidates;
    for (const TaxonomyNode &n : nodes)
        candidates << QStringLiteral("- %1 (%2)").arg(n.name).arg(n.noteIndices.size());
    QString prompt;
    if (cjk) {
        prompt = QStringLiteral("本库的候选标签（括号内为笔记数）：\n") + candidates.join(QLatin1Char('\n')) +
                 QStringLiteral("\n\n");
        if (!existingTags.isEmpty())
            prompt += QStringLiteral("已有标签（可作为父标签复用）：\n") + existingTags + QLatin1Char('\n');
        prompt += QStringLiteral("把它们整理成层级：%1 个顶级分类（parent=null），总共最多 %2 个标签。同义或重复的标签用 "
                                 "merge_into 合并。\n只返回JSON数组，示例：\n[{\"name\":\"技术\",\"parent\":null},"
                                 "{\"name\":\"前端\",\"parent\":\"技术\"},{\"name\":\"编程\",\"merge_into\":\"技术\"}]")
                      .arg(target.topRange)
                      .arg(target.maxTags);
    } else {
        prompt = QStringLiteral("Candidate tags for this vault (note counts in parentheses):\n") +
                 candidates.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
        if (!existingTags.isEmpty())
            prompt += QStringLiteral("Existing tags (reusable as parents):\n") + existingTags + QLatin1Char('\n');
        prompt += QStringLiteral("Organize them into a hierarchy: %1 top-level categories (parent=null), at most %2 tags "
                                 "total. Merge synonyms/duplicates via merge_into.\nReturn ONLY a JSON array, example:\n"
                                 "[{\"name\":\"Tech\",\"parent\":null},{\"name\":\"Frontend\",\"parent\":\"Tech\"},"
                                 "{\"name\":\"coding\",\"merge_into\":\"Tech\"}]")
                      .arg(target.topRange)
                      .arg(target.maxTags);
    }
    AiRequest request;
    request.systemPrompt = systemPromptFor(cjk);
    request.prompt = prompt;
    request.temperature = 0.2;
    request.maxTokens = 1024;
    request.disableThinking = true;
    const AiResult result = co_await complete(std::move(request));
    qInfo().noquote() << "[KnowledgeSuggestionEngine] Taxonomy consolidation raw response: " + result.content.left(200);
    QList<Json> entries = parseJsonArray(result.content);
    if (entries.isEmpty())
        co_return std::nullopt;
    co_return entries;
}

// Carries out the AI's entries in order: one with "merge_into" moves its notes into another node,
// any other sets the parent. Tags the AI does not mention stay. All changes go to a copy, so if a
// malformed entry throws, `nodes` is untouched and the caller can keep its merge.
void KnowledgeSuggestionEngine::applyConsolidation(QList<TaxonomyNode> &nodes, const QList<Json> &entries) {
    QList<TaxonomyNode> work = nodes;
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < work.size(); ++i)
        if (!byKey.contains(normalizedTagKey(work[i].name)))
            byKey.insert(normalizedTagKey(work[i].name), i);
    // Merged nodes are only marked here and left in `work`, because byKey stores positions that
    // erasing would shift.
    QSet<qsizetype> removed;
    QHash<QString, QString> redirect; // merged key → the key of the node it went into
    // The node a key ends at after the merges so far (none when the chain loops).
    const auto resolve = [&](QString key) -> std::optional<QString> {
        QSet<QString> seen;
        // After "coding" went into "programming" and that into "tech", the key "coding" gives
        // "tech". A key that was never merged comes back unchanged, even if no node has it, so
        // callers must still look it up.
        while (redirect.contains(key)) {
            if (seen.contains(key))
                return std::nullopt;
            seen.insert(key);
            key = redirect.value(key);
        }
        return key;
    };
    for (const Json &entry : entries) {
        const std::optional<QString> rawName = textMember(entry, "name");
        const std::optional<QString> rawMerge = textMember(entry, "merge_into");
        const QString name = rawName.value_or(QString()).trimmed();
        if (name.isEmpty())
            continue;
        const QString key = normalizedTagKey(name);
        const auto self = byKey.constFind(key);
        // The AI can only rearrange known tags: an entry with an unknown name creates nothing, and
        // a second entry for a tag already merged away is ignored.
        if (self == byKey.constEnd() || removed.contains(*self))
            continue;
        const QString merge = rawMerge.value_or(QString()).trimmed();
        if (!merge.isEmpty()) {
            // Following earlier merges keeps the notes from being added to a node that will be
            // dropped.
            const std::optional<QString> targetKey = resolve(normalizedTagKey(merge));
            const auto target = targetKey ? byKey.constFind(*targetKey) : byKey.constEnd();
            // Skips the whole entry when the target is unknown or is the tag itself, so a "parent"
            // given beside it is not applied and the old parent stays.
            if (target == byKey.constEnd() || *target == *self)
                continue;
            work[*target].noteIndices = unionSorted(work[*target].noteIndices, work[*self].noteIndices);
            redirect.insert(key, *targetKey);
            removed.insert(*self);
            continue;
        }
        const auto parent = entry.find("parent");
        std::optional<QString> newParent;
        if (parent != entry.end() && parent->is_string()) {
            const QString p = QString::fromStdString(parent->get<std::string>()).trimmed();
            if (!p.isEmpty() && p != QLatin1String("null") && normalizedTagKey(p) != key)
                newParent = p;
        }
        // An entry without a usable parent makes the tag a root, even if the merge had given it
        // one. That covers a missing member, JSON null, the text "null", a value of another kind
        // and the tag's own name.
        work[*self].parent = newParent;
    }
    QList<TaxonomyNode> kept;
    for (qsizetype i = 0; i < work.size(); ++i)
        if (!removed.contains(i))
            kept << work[i];
    // This needs a pass of its own, since an entry may name a parent that only a later entry
    // merges away. If "Frontend" is under "coding" and "coding" goes into "Tech", the parent
    // becomes "Tech".
    for (TaxonomyNode &node : kept) {
        if (!node.parent)
            continue;
        const QString parentKey = normalizedTagKey(*node.parent);
        if (!redirect.contains(parentKey))
            continue;
        const std::optional<QString> targetKey = resolve(parentKey);
        // When the old parent was merged into this very node, the node would end up under itself,
        // so it becomes a root.
        if (!targetKey || *targetKey == normalizedTagKey(node.name))
            node.parent.reset();
        else
            node.parent = work[byKey.value(*targetKey)].name;
    }
    // The parents given by the AI can form new loops, so they are broken before the result
    // replaces the caller's list.
    breakParentCycles(kept);
    nodes = std::move(kept);
}

// Runs the shards one after another, merges their nodes, lets the AI consolidate if the result is
// too large, then marks existing tags and flattens a tree with too few roots. Gives nullopt if no
// shard succeeds or no nodes remain.
QCoro::Task<std::optional<TaxonomyProposal>>
KnowledgeSuggestionEngine::analyzeTagTaxonomy(QList<NoteContent> notes, QString granularity, CancelCheck isCancelled,
                                              std::function<void(int)> onShardDone) {
    TaxonomyProposal proposal;
    for (qsizetype i = 0; i < notes.size(); ++i)
        proposal.noteIdByIndex.insert(int(i + 1), notes[i].id);
    const QString existing = existingTagText();
    const bool cjk = !notes.isEmpty() && AiExtractionService::isCjkDominant(notes.first().text);
    const int n = int(notes.size());
    // Rounds up: 25 notes make one shard, 26 make two and 60 make three. Without notes the count
    // is 0, the loop does not run and the result is nullopt.
    const int count = (n + 24) / 25;
    const bool multiShard = count > 1;
    QList<TaxonomyNode> collected;
    int succeeded = 0;
    for (int j = 0; j < count; ++j) {
        // Cancelling stops further shards, but the nodes already collected still go through the
        // steps below and can yield a proposal.
        if (cancelled(isCancelled))
            break;
        bool failed = false;
        QString failure;
        try {
            const int first = 25 * j;
            // The last shard may be shorter: with 60 notes the third covers positions 50 to 59.
            const int end = std::min(first + 25, n);
            QList<TaxonomyNode> shard =
                co_await analyzeTaxonomyShard(notes, first, end, granularity, existing, cjk, multiShard);
            collected << shard;
            ++succeeded;
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed)
            qWarning().noquote() << QStringLiteral("[KnowledgeSuggestionEngine] Taxonomy shard %1/%2 failed (skipped): ")
                                            .arg(j + 1)
                                            .arg(count) +
                                        failure;
        // Also called after a failed shard, so the count still reaches the total unless the run is
        // cancelled.
        if (onShardDone)
            onShardDone(j + 1);
    }
    if (succeeded == 0 || collected.isEmpty())
        co_return std::nullopt;
    QList<TaxonomyNode> merged = mergeShardNodes(collected);
    if (merged.isEmpty())
        co_return std::nullopt;
    // A single shard comes from one reply that already saw all its notes, so it is not
    // consolidated even if it exceeds the limits.
    if (count > 1) {
        const GranularityTarget target = granularityTarget(granularity);
        const auto roots = std::count_if(merged.begin(), merged.end(), [](const TaxonomyNode &x) { return !x.parent; });
        // Either excess is enough. At the default granularity, 7 roots start a consolidation even
        // with only 20 tags, and so do 31 tags under 3 roots.
        if (roots > target.topMax || merged.size() > target.maxTags) {
            bool failed = false;
            QString failure;
            try {
                const std::optional<QList<Json>> entries =
                    co_await consolidateTaxonomyWithAi(merged, target, cjk, existing);
                if (entries) {
                    applyConsolidation(merged, *entries);
                    const auto after =
                        std::count_if(merged.begin(), merged.end(), [](const TaxonomyNode &x) { return !x.parent; });
                    qInfo().noquote() << QStringLiteral("[KnowledgeSuggestionEngine] Taxonomy consolidated: %1 nodes, %2 roots")
                                             .arg(merged.size())
                                             .arg(after);
                }
            } catch (const std::exception &e) {
                // applyConsolidation replaces `merged` only at its very end, so after a failure it
                // still holds the deterministic merge and the run goes on with it.
                failed = true;
                failure = errorMessage(e);
            }
            if (failed)
                qWarning().noquote() << "[KnowledgeSuggestionEngine] Consolidation failed, keeping deterministic merge: " +
                                            failure;
        }
    }
    QSet<QString> liveNames;
    for (const TagNode *tag : m_tags->graph().nodes())
        liveNames.insert(tag->name.toLower());
    // Compares the lower-cased names and not the normalized keys, so "front end" is not marked as
    // existing when the library has "front-end".
    for (TaxonomyNode &node : merged)
        node.isExisting = liveNames.contains(node.name.trimmed().toLower());
    QSet<QString> rootNames;
    for (const TaxonomyNode &node : merged)
        if (!node.parent)
            rootNames.insert(node.name);
    // With fewer than three roots but at least three tags, the direct children of the roots become
    // roots too. rootNames is not extended in the loop, so deeper levels stay: from "Tech" >
    // "Frontend" > "React", "Frontend" moves up and keeps "React" below it.
    if (rootNames.size() < 3 && merged.size() >= 3) {
        qInfo().noquote() << QStringLiteral("[KnowledgeSuggestionEngine] Only %1 top-level tags — flattening children to fix")
                                 .arg(std::count_if(merged.begin(), merged.end(),
                                                    [](const TaxonomyNode &x) { return !x.parent; }));
        for (TaxonomyNode &node : merged)
            if (node.parent && rootNames.contains(*node.parent))
                node.parent.reset();
    }
    proposal.nodes = merged;
    co_return proposal;
}

} // namespace zd::knowledge
