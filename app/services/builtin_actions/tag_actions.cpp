/*
 * Defines the agent actions that add a tag to a note, remove one, add AI-suggested tags, and audit
 * the whole tag collection. The three that change a note go through modifyNoteTags, which reads
 * the stored document, rewrites its tags, writes it back together with the index record, and then
 * tells the tag service. Their handlers record tag ids for an undo, and the undo runs the same
 * function in the opposite direction. The suggestion preview and its handler share a per-note
 * cache, so a run after a preview adds the list that was shown. The audit writes no note: it turns
 * the tag graph into a prompt and returns the AI's answer.
 */
#include "services/builtin_actions/tag_actions.h"

#include "core/actions/workspace_context.h"
#include "l10n/app_localizations.h"
#include "core/ai/ai_service.h"
#include "core/settings/ai_language.h"
#include "models/note/tag_assignment.h"
#include "core/tags/tag_service.h"
#include "services/builtin_actions/action_vault.h"
#include "services/builtin_actions/builtin_params.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

namespace tag_actions {

namespace {

// Counted in UTF-16 units of the raw name, before markup is taken out.
constexpr qsizetype kMaxTagNameLength = 100;
// Caps the pair section of the audit prompt, so its length does not grow with the number of tag
// pairs.
constexpr int kTopCoOccurrences = 20;

// What a suggest_tags preview computed, by note, until the next run for that note uses it.
QHash<QString, QList<TagRecommendation>> &suggestTagsCache() {
    // A function-local static is built on first use, so no other static initializer can reach it
    // too early.
    static QHash<QString, QList<TagRecommendation>> cache;
    return cache;
}

// Cuts first, then removes markup, then trims, so spaces left behind by a removed tag go too: "<b>
// work </b>" becomes "work". A lone "<" with no closing ">" is kept, as in "a < b". The result can
// be empty, which callers have to check.
QString sanitizeTagName(const QString &name) {
    static const QRegularExpression html(QStringLiteral("<[^>]+>"));
    return name.left(kMaxTagNameLength).remove(html).trimmed();
}

// The note's tag ids as its stored `tags` object holds them: the assignments' ids when there
// are assignments, else the plain id list.
QStringList tagIdsOfTagsObject(const Json &tags) {
    QStringList ids;
    if (!tags.is_object())
        return ids;
    // A non-empty assignments array decides the result alone, even when none of its entries has a
    // usable tag_id. An empty array does not: {"assignments": [], "tag_ids": ["a"]} yields ["a"].
    const auto assignments = tags.find("assignments");
    if (assignments != tags.end() && assignments->is_array() && !assignments->empty()) {
        for (const Json &a : *assignments)
            if (a.is_object())
                if (const auto id = a.find("tag_id"); id != a.end() && id->is_string() && !id->get<std::string>().empty())
                    ids.append(fromStd(id->get<std::string>()));
        return ids;
    }
    if (const auto list = tags.find("tag_ids"); list != tags.end() && list->is_array())
        for (const Json &id : *list)
            if (id.is_string())
                ids.append(fromStd(id.get<std::string>()));
    return ids;
}

} // namespace

// Strips leading hashes and the spaces after them, then sanitizes: "## work" becomes "work", and
// "#" alone becomes empty. A hash inside the name stays, as in "c#". The preview and the handler
// both call this, so the name shown is the name applied.
QString normalizeTagName(const QString &text) {
    static const QRegularExpression hashes(QStringLiteral("^#+\\s*"));
    QString name = text;
    name.remove(hashes);
    return sanitizeTagName(name);
}

// Turns what an agent passed as a note id into a real one. Blank text and the aliases, in any
// letter case, mean the open note; other text is returned trimmed with its case kept. With no note
// open an alias gives an empty string, which changeOneTag rejects.
QString resolveNoteId(const QString &value, const WorkspaceContext &context) {
    static const QStringList aliases{QStringLiteral("current"),     QStringLiteral("current_note"), QStringLiteral("currentnote"),
                                     QStringLiteral("current note"), QStringLiteral("this"),        QStringLiteral("this_note"),
                                     QStringLiteral("active"),       QStringLiteral("active_note")};
    const QString trimmed = value.trimmed();
    const QString lower = trimmed.toLower();
    if (lower.isEmpty() || aliases.contains(lower))
        return context.currentNoteId.value_or(QString());
    return trimmed;
}

// The list is taken by value so that sorting it leaves the caller's order alone. Because of the
// sort, ["b", "a"] and ["a", "b"] hash alike: the event's hashes differ for a change of members,
// not of order.
QString tagListHash(QStringList tagIds) {
    tagIds.sort();
    const QByteArray bytes = tagIds.join(u',').toUtf8();
    // FNV-1a, 64 bits: stable across runs, which is all the event's hashes need.
    quint64 h = 1469598103934665603ULL;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended
        // and flip the upper bits of the hash as well, giving other results on other platforms.
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return QString::number(h);
}

// Ids are added first and removed last, so an id in both lists ends up off the note. With current
// [a, b], add [b, c] and remove [a], the note gets [b, c]. The id lists are held by value across
// the suspensions, but the store and the tag service are references and must outlive the task. A
// missing note throws StateError.
QCoro::Task<TagChange> modifyNoteTags(EncryptedRepo &store, TagService &tagService, QString noteId, QStringList add,
                                      QStringList remove) {
    EncryptedRepo &repo = store;
    std::optional<Json> stored = co_await repo.notes().readPrimaryJsonOfKnownNote(noteId);
    if (!stored)
        throw StateError(QStringLiteral("Note not found: ") + noteId);
    Json doc = std::move(*stored);
    // Starting from the stored object keeps its other keys; only assignments and tag_ids are
    // replaced below. A tags value that is not an object gives way to an empty one.
    Json tags = doc.contains("tags") && doc["tags"].is_object() ? doc["tags"] : Json::object();
    const QStringList current = tagIdsOfTagsObject(tags);
    const QString oldHash = tagListHash(current);

    QStringList next = current;
    // Ids already present are skipped, so adding a tag twice neither duplicates it nor moves it.
    // New ids go to the end.
    for (const QString &id : add)
        if (!next.contains(id))
            next.append(id);
    for (const QString &id : remove)
        next.removeOne(id);

    // The old assignments are handed over so that tags that stay can keep their creation time; a
    // note without any passes null.
    const Json previousAssignments = tags.contains("assignments") ? tags["assignments"] : Json();
    tags["assignments"] = rebuildStaticAssignmentsPreservingCreatedAt(previousAssignments, next);
    // Both forms are written from the same list, because readers take the assignments when there
    // are some and the plain ids otherwise.
    tags["tag_ids"] = toJsonArray(next);
    doc["tags"] = std::move(tags);

    PrimaryJsonWriteOptions options;
    // Captures the list by value, since the callback is moved into the write options and runs from
    // there. It gives the index record the same tags as the document in the same write call.
    options.mutateMeta = [next](IndexRecord &record) { record.tags = next; };
    co_await repo.notes().writePrimaryJson(noteId, SharedJson(std::move(doc)), std::move(options));

    // Sent after the write has returned, so a write that throws announces nothing. It is also sent
    // when the tags came out equal; the two hashes then match.
    TagsChangedEvent event{noteId, oldHash, tagListHash(next), QDateTime::currentMSecsSinceEpoch()};
    tagService.notifyTagsChanged(event);
    // Comparing the lists in order is enough to detect a change: skipped additions and absent
    // removals leave the list exactly as it was.
    co_return TagChange{current, next, next != current};
}

// A lenient read for suggestions: a null repo, an unreadable note and a missing note all give an
// empty list instead of an error. modifyNoteTags, in contrast, lets such errors through, because
// it must not write over a document it could not read.
QCoro::Task<QStringList> readNoteTagIds(EncryptedRepo *repo, QString noteId) {
    if (!repo)
        co_return QStringList();
    std::optional<Json> stored;
    try {
        stored = co_await repo->notes().readPrimaryJson(noteId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[TagActions] tags of" << noteId << "unreadable:" << errorMessage(e);
        co_return QStringList();
    }
    if (!stored || !stored->is_object())
        co_return QStringList();
    if (const auto tags = stored->find("tags"); tags != stored->end() && tags->is_object()) {
        const QStringList ids = tagIdsOfTagsObject(*tags);
        // An empty result still counts when either key exists: the note then simply has no tags,
        // and falling back to meta could bring back old ones. Only a tags object with neither key,
        // or no tags object, leads on to meta.
        if (!ids.isEmpty() || tags->contains("tag_ids") || tags->contains("assignments"))
            co_return ids;
    }
    if (const auto meta = stored->find("meta"); meta != stored->end() && meta->is_object())
        co_return jsonStringList(*meta, "tags");
    co_return QStringList();
}

// Accepts whatever JSON an agent sends and returns 1 to 10. Integers are clamped, so 50 gives 10
// and -3 gives 1; floats are truncated, so 2.9 gives 2; the string "7" gives 7. Text that is no
// whole number gives the default 5, and so do null and booleans, which are parsed from their
// dumped form.
int clampMaxTags(const Json &value) {
    qint64 n = 5;
    if (value.is_number_integer()) {
        n = value.get<qint64>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // The value is bounded before the cast because converting a double outside the integer's
        // range is undefined behaviour. Infinity and NaN take the default.
        n = std::isfinite(d) ? qint64(std::trunc(qBound(-1.0e9, d, 1.0e9))) : 5;
    } else {
        const QString text = value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        n = ok ? parsed : 5;
    }
    return int(qBound(qint64(1), n, qint64(10)));
}

// Works on the open note only and returns an empty list when there is none. The context is held by
// value, so it stays valid across the two awaits. Both callers pass a maxTags that has been
// through clampMaxTags.
QCoro::Task<QList<TagRecommendation>> computeTagSuggestions(WorkspaceContext context, int maxTags) {
    const QString noteId = context.currentNoteId.value_or(QString());
    if (noteId.isEmpty())
        co_return QList<TagRecommendation>{};
    QString content;
    // The callback is preferred over the content stored in the context, which was fixed when the
    // context was filled.
    if (const auto &read = context.callbacks().readCurrentNoteContent)
        content = read();
    else
        content = context.currentNoteContent.value_or(QString());
    const QString title = context.currentNoteTitle.value_or(QString());
    const QStringList existing = co_await readNoteTagIds(context.vaultStore.data(), noteId);
    QList<TagRecommendation> all =
        co_await builtin::tagsOf(context).getRecommendations(content, existing, noteId, title, false);
    // The limit is applied here, to the finished list, so the recommendations at its front are the
    // ones kept.
    co_return all.mid(0, maxTags);
}

// Falls back in three steps: the name the recommendation carries, the name of the known tag with
// its id, and last the id itself, so a tag that is no longer known still gets a label.
QString recName(const TagRecommendation &recommendation, const TagService &tags) {
    if (recommendation.suggestedName)
        return *recommendation.suggestedName;
    if (const std::optional<TagNode> tag = tags.getTag(recommendation.tagId))
        return tag->name;
    return recommendation.tagId;
}

// Drops blank names by the same test as suggestTags, so the preview does not count recommendations
// the run would skip.
QStringList recNames(const QList<TagRecommendation> &recommendations, const TagService &tags) {
    QStringList names;
    for (const TagRecommendation &r : recommendations) {
        const QString name = recName(r, tags);
        if (!name.trimmed().isEmpty())
            names.append(name);
    }
    return names;
}

// Builds the user part of the audit request from the live graph nodes and the counts in the
// exported inference cache. Count sections that are missing or not objects are treated as empty,
// so a tag without a count is listed with 0.
QString buildTagAuditPrompt(const TagService &tags) {
    const TagGraph &graph = tags.graph();
    const QList<TagNode *> live = graph.nodes();
    const Json cache = graph.exportInferenceCache();
    const Json tagCounts = cache.contains("tag_counts") && cache["tag_counts"].is_object() ? cache["tag_counts"] : Json::object();
    const Json coCounts = cache.contains("co_counts") && cache["co_counts"].is_object() ? cache["co_counts"] : Json::object();

    QStringList tagList;
    for (const TagNode *node : live) {
        const QString name = sanitizeTagName(node->name);
        // The counts are looked up by the sanitized name, not by the node's id or raw name.
        const std::string key = toStd(name);
        qint64 count = 0;
        if (const auto it = tagCounts.find(key); it != tagCounts.end() && it->is_number())
            count = it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>());
        tagList << name + QStringLiteral(" (") + QString::number(count) + u')';
    }

    std::vector<std::pair<std::string, qint64>> pairs;
    for (auto it = coCounts.begin(); it != coCounts.end(); ++it)
        if (it->is_number())
            pairs.emplace_back(it.key(), it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>()));
    // Highest count first; the stable sort keeps pairs with equal counts in their original order,
    // so the same counts give the same prompt text.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList coLines;
    for (size_t i = 0; i < pairs.size() && int(i) < kTopCoOccurrences; ++i) {
        const QString key = fromStd(pairs[i].first);
        // A key holds both names joined by "::" and is split at the first one: "js::web" with a
        // count of 7 becomes "js ↔ web (7)". A key without the separator is shown whole, with
        // nothing on the right.
        const qsizetype at = key.indexOf(QStringLiteral("::"));
        const QString a = at < 0 ? key : key.left(at);
        const QString b = at < 0 ? QString() : key.mid(at + 2);
        coLines << a + QStringLiteral(" ↔ ") + b + QStringLiteral(" (") + QString::number(pairs[i].second) + u')';
    }

    QStringList hierarchy;
    for (const TagNode *node : live)
        if (!node->parents.isEmpty())
            hierarchy << node->name + QStringLiteral(" → parent: ") + node->parents.join(QStringLiteral(", "));

    return QStringLiteral("Tags (name and usage count):\n") + tagList.join(QStringLiteral(", ")) +
           QStringLiteral("\n\nTag hierarchy:\n") + (hierarchy.isEmpty() ? QStringLiteral("(none)") : hierarchy.join(u'\n')) +
           QStringLiteral("\n\nTop co-occurrence pairs:\n") + (coLines.isEmpty() ? QStringLiteral("(none)") : coLines.join(u'\n')) +
           QStringLiteral("\n\nTotal tags: ") + QString::number(live.size()) +
           QStringLiteral("\nPlease analyze and suggest improvements.");
}

// Forgets previews that no run has used yet; the next suggest_tags run for such a note computes
// its list again.
void clearSuggestTagsCache() { suggestTagsCache().clear(); }

} // namespace tag_actions

namespace {

using namespace tag_actions;

enum class OutputLanguage { english, chinese, german };

// A context without a language counts as English. The code "fr" also gets English texts, and a
// code that is none of "zh", "en" and "fr" ends up as German.
OutputLanguage outputLanguageOf(const WorkspaceContext &context) {
    const QString code = aiOutputLanguageCode(context.languageCode.value_or(QStringLiteral("en")));
    if (code == QLatin1String("zh"))
        return OutputLanguage::chinese;
    if (code == QLatin1String("en") || code == QLatin1String("fr"))
        return OutputLanguage::english;
    return OutputLanguage::german;
}

// The translations of the language the AI answers in.
std::unique_ptr<AppLocalizations> textsFor(OutputLanguage language) {
    switch (language) {
    case OutputLanguage::chinese:
        return lookupAppLocalizations(QLocale(QLocale::Chinese));
    case OutputLanguage::german:
        return lookupAppLocalizations(QLocale(QLocale::German));
    case OutputLanguage::english:
        break;
    }
    return lookupAppLocalizations(QLocale(QLocale::English));
}

// Puts "#" before the names and joins them: "a" and "b" with ", " give "#a, #b". The Chinese texts
// pass their own list separator.
QString hashed(const QStringList &names, const QString &separator) {
    QStringList out;
    for (const QString &n : names)
        out << u'#' + n;
    return out.join(separator);
}

// The note a tag call may change; a refusal text when this reader may not touch it. A note
// the reader may not see is answered for like a missing one.
std::optional<QString> refuseNote(const QString &noteId, const WorkspaceContext &context) {
    if (context.isNpBlocked(noteId))
        return QStringLiteral("This note is protected by a note password; AI cannot read it.");
    // The wording is the same as in the StateError modifyNoteTags throws for a missing note. Keep
    // the two alike when changing either, or the replies will tell hidden and missing notes apart.
    if (!context.canReadNote(noteId))
        return QStringLiteral("Note not found: ") + noteId;
    return std::nullopt;
}

// ---- add_tag_to_note, remove_tag_from_note ----

QCoro::Task<ActionResult> changeOneTag(SharedJson params, WorkspaceContext context, bool adding) {
    const QString noteId = resolveNoteId(builtin::text(params, "noteId"), context);
    const QString name = normalizeTagName(builtin::text(params, "tag"));
    if (noteId.isEmpty() || name.isEmpty())
        co_return ActionResult::failure(QStringLiteral("noteId and tag are required."));
    const QString failurePrefix = adding ? QStringLiteral("Failed to add tag: ") : QStringLiteral("Failed to remove tag: ");
    if (auto refusal = refuseNote(noteId, context))
        co_return ActionResult::failure(failurePrefix + *refusal);

    QString tagId;
    TagChange change;
    std::exception_ptr error;
    try {
        // Notes store tag ids, so the name has to be resolved to one before the change.
        tagId = builtin::tagsOf(context).ensureTagSync(name);
        const QStringList one{tagId};
        const QStringList none;
        change = co_await modifyNoteTags(builtin::vaultStoreOf(context), builtin::tagsOf(context), noteId,
                                         adding ? one : none, adding ? none : one);
        // The callback receives tag ids without a note id, so it is called only when the changed
        // note is the open one; otherwise the editor would be given another note's tags.
        if (noteId == context.currentNoteId.value_or(QString()))
            if (const auto &tagsChanged = context.callbacks().tagsChanged)
                tagsChanged(change.tagIds);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString text = errorMessage(error);
        qWarning().noquote() << "[TagActions]" << failurePrefix + text;
        co_return ActionResult::failure(failurePrefix + text);
    }
    ActionResult r = builtin::success(
        ActionResultType::simple, Json{{"noteId", toStd(noteId)}, {"tag", toStd(name)}, {"tagId", toStd(tagId)}},
        adding ? QStringLiteral("Added tag #") + name + QStringLiteral(" to note.")
               : QStringLiteral("Removed tag #") + name + QStringLiteral(" from note."));
    // Undoing a call that changed nothing must change nothing: such a call leaves no undo.
    if (change.changed)
        r.undoPayload = builtin::undoIn(context, adding ? QStringLiteral("add_tag_to_note") : QStringLiteral("remove_tag_from_note"),
                                        params, SharedJson(Json{{"tagId", toStd(tagId)}, {"noteId", toStd(noteId)}}));
    co_return r;
}

// Not a coroutine itself: it moves its arguments into the task of changeOneTag, which then owns
// them.
QCoro::Task<ActionResult> addTagToNote(SharedJson params, WorkspaceContext context) {
    return changeOneTag(std::move(params), std::move(context), true);
}

QCoro::Task<ActionResult> removeTagFromNote(SharedJson params, WorkspaceContext context) {
    return changeOneTag(std::move(params), std::move(context), false);
}

// Undoes one handler run by its recorded ids; wasAdd tells which handler it was. Without a note id
// or a tag id it does nothing. The payload is held by value, which keeps the data reference valid
// across the await.
QCoro::Task<void> undoOneTag(UndoPayload payload, bool wasAdd) {
    const Json &data = payload.undoData.get();
    // The recorded id is the resolved one, so the undo reaches the same note even if "current"
    // would mean another by now. The call's own parameter is used only when no id was recorded.
    QString noteId = fromStd(data.value("noteId", std::string()));
    if (noteId.isEmpty() && payload.params->is_object() && payload.params->contains("noteId") &&
        (*payload.params)["noteId"].is_string())
        noteId = fromStd((*payload.params)["noteId"].get<std::string>());
    const QString tagId = fromStd(data.value("tagId", std::string()));
    if (noteId.isEmpty() || tagId.isEmpty())
        co_return;
    // The opposite change: an add is undone by a removal and a removal by an add.
    const QStringList one{tagId};
    const QStringList none;
    co_await modifyNoteTags(builtin::vaultStoreOf(payload), builtin::tagsOf(payload), noteId, wasAdd ? none : one,
                            wasAdd ? one : none);
}

// Builds its text from the parameters alone, without reading the note or checking access; those
// checks belong to the handler.
QCoro::Task<ActionPreview> previewOneTag(SharedJson params, bool adding) {
    const QString name = normalizeTagName(builtin::previewText(params, "tag"));
    ActionPreview p;
    if (adding) {
        p.description = QStringLiteral("Add tag \"#") + name + QStringLiteral("\" to the note.");
        p.descriptionZh = QStringLiteral("给笔记添加标签「#") + name + QStringLiteral("」。");
    } else {
        p.description = QStringLiteral("Remove tag \"#") + name + QStringLiteral("\" from the note.");
        p.descriptionZh = QStringLiteral("从笔记中移除标签「#") + name + QStringLiteral("」。");
    }
    co_return p;
}

// ---- suggest_tags ----

Json maxTagsValue(const SharedJson &params) {
    const Json &p = params.get();
    return p.is_object() && p.contains("maxTags") ? p["maxTags"] : Json();
}

// Does the real computation, not an estimate, and leaves the list for suggestTags. A failure while
// computing is not caught here and reaches the caller.
QCoro::Task<ActionPreview> previewSuggestTags(SharedJson params, WorkspaceContext context) {
    ActionPreview p;
    if (!context.currentNoteId || context.currentNoteId->isEmpty()) {
        p.description = QStringLiteral("No note is open — open a note first to generate tags.");
        p.descriptionZh = QStringLiteral("当前没有打开的笔记 —— 请先打开一篇笔记再生成标签。");
        co_return p;
    }
    const QString noteId = *context.currentNoteId;
    const QList<TagRecommendation> recommendations = co_await computeTagSuggestions(context, clampMaxTags(maxTagsValue(params)));
    // Replaces an earlier preview of the same note. An empty list is stored as well, so the run
    // that follows reports that there is nothing to add without asking again.
    suggestTagsCache().insert(noteId, recommendations);
    const QStringList names = recNames(recommendations, builtin::tagsOf(context));
    if (names.isEmpty()) {
        p.description = QStringLiteral("AI found no new tags to suggest for this note.");
        p.descriptionZh = QStringLiteral("AI 没有为这篇笔记找到可推荐的新标签。");
        co_return p;
    }
    const QString n = QString::number(names.size());
    p.description = QStringLiteral("Add ") + n + QStringLiteral(" AI-suggested tag(s) to this note: ") +
                    hashed(names, QStringLiteral(", ")) + u'.';
    p.descriptionZh = QStringLiteral("为这篇笔记添加 ") + n + QStringLiteral(" 个 AI 推荐标签：") +
                      hashed(names, QStringLiteral("、")) + QStringLiteral("。");
    co_return p;
}

// Adds the previewed list, or computes one if there was no preview. The provider and the open note
// are checked before the cache is touched, so a call that fails there leaves the preview in place.
QCoro::Task<ActionResult> suggestTags(SharedJson params, WorkspaceContext context) {
    const OutputLanguage language = outputLanguageOf(context);
    if (!AiService::instance().provider())
        co_return ActionResult::failure(textsFor(language)->services_tags_ai_service_is_not_configured());
    if (!context.currentNoteId || context.currentNoteId->isEmpty())
        co_return ActionResult::failure(textsFor(language)->services_tags_no_note_is_open());
    const QString noteId = *context.currentNoteId;
    QList<TagRecommendation> recommendations;
    // The entry is copied out and then erased, so a preview serves one run. On a hit this call's
    // maxTags is not consulted, because the list was already cut when the preview was made.
    if (auto cached = suggestTagsCache().find(noteId); cached != suggestTagsCache().end()) {
        recommendations = *cached;
        suggestTagsCache().erase(cached);
    } else {
        recommendations = co_await computeTagSuggestions(context, clampMaxTags(maxTagsValue(params)));
    }

    const QString failurePrefix = textsFor(language)->services_tags_failed_to_add_tags();
    QStringList ids;
    QStringList names;
    TagChange change;
    std::exception_ptr error;
    try {
        for (const TagRecommendation &r : recommendations) {
            const QString name = recName(r, builtin::tagsOf(context));
            if (name.trimmed().isEmpty())
                continue;
            const QString id = builtin::tagsOf(context).ensureTagSync(name);
            // Two recommendations can resolve to the same tag. It is taken once, under the first
            // name, which keeps ids and names the same length and in the same order.
            if (!ids.contains(id)) {
                ids << id;
                names << name;
            }
        }
        // With no usable tag the note is neither read nor written, and no change is announced.
        if (!ids.isEmpty()) {
            const QStringList none;
            change = co_await modifyNoteTags(builtin::vaultStoreOf(context), builtin::tagsOf(context), noteId, ids, none);
            if (const auto &tagsChanged = context.callbacks().tagsChanged)
                tagsChanged(change.tagIds);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString text = errorMessage(error);
        qWarning().noquote() << "[TagActions] suggest_tags failed:" << text;
        co_return ActionResult::failure(failurePrefix + text);
    }
    if (ids.isEmpty())
        co_return builtin::success(ActionResultType::simple, std::nullopt,
                                   textsFor(language)->services_tags_no_tags_to_add());

    const qsizetype n = names.size();
    QString message;
    switch (language) {
    case OutputLanguage::chinese:
        message = QStringLiteral("已添加 ") + QString::number(n) + QStringLiteral(" 个 AI 推荐标签：") + hashed(names, QStringLiteral("、"));
        break;
    case OutputLanguage::german:
        message = (n == 1 ? QStringLiteral("1 von der KI vorgeschlagener Tag")
                          : QString::number(n) + QStringLiteral(" von der KI vorgeschlagene Tags")) +
                  QStringLiteral(" hinzugefügt: ") + hashed(names, QStringLiteral(", "));
        break;
    case OutputLanguage::english:
        message = QStringLiteral("Added ") + QString::number(n) + QStringLiteral(" AI-suggested tag(s): ") +
                  hashed(names, QStringLiteral(", "));
        break;
    }
    ActionResult r = builtin::success(
        ActionResultType::simple, Json{{"noteId", toStd(noteId)}, {"tags", toJsonArray(names)}, {"tagIds", toJsonArray(ids)}},
        message);
    // The undo takes off only what this call put on: tags the note had before stay.
    QStringList added;
    // With previous tags [a] and suggestions [a, b], only b is recorded. If all suggestions were
    // already on the note, nothing is recorded and the result has no undo.
    for (const QString &id : ids)
        if (!change.previous.contains(id) && change.tagIds.contains(id))
            added << id;
    if (!added.isEmpty())
        r.undoPayload = builtin::undoIn(context, QStringLiteral("suggest_tags"), params,
                                        SharedJson(Json{{"noteId", toStd(noteId)}, {"tagIds", toJsonArray(added)}}));
    co_return r;
}

// Removes the recorded ids in a single write. Ids the user has taken off in the meantime are
// simply not found, and tags added since then stay.
QCoro::Task<void> undoSuggestTags(UndoPayload payload) {
    const Json &data = payload.undoData.get();
    const QString noteId = fromStd(data.value("noteId", std::string()));
    const QStringList ids = jsonStringList(data, "tagIds");
    if (noteId.isEmpty() || ids.isEmpty())
        co_return;
    const QStringList none;
    co_await modifyNoteTags(builtin::vaultStoreOf(payload), builtin::tagsOf(payload), noteId, none, ids);
}

// ---- audit_tag_system ----

const QString &auditSystemPrompt() {
    static const QString prompt = QStringLiteral(
        "You are a knowledge management expert auditing a note-taking app's tag system. Analyze the tags, their usage "
        "counts, hierarchy and co-occurrence, and give actionable suggestions in these categories:\n\n"
        "1. **Merge candidates**: synonyms or near-duplicates (e.g. \"JS\" and \"JavaScript\").\n"
        "2. **Hierarchy suggestions**: tags that should have parent-child relationships.\n"
        "3. **Orphan tags**: tags used by at most one note that could be removed or merged.\n"
        "4. **Missing domains**: topic areas implied by existing tags but without explicit tags.\n"
        "5. **Naming inconsistencies**: mixed languages, casing or naming patterns.\n\n"
        "For each suggestion, state what to do (merge A into B, add parent, delete, rename) and why (evidence from "
        "usage counts or co-occurrence). Be concise and list high-impact suggestions first. Answer in the user's "
        "language as detected from the tag names. Do NOT suggest creating new tags the user hasn't used.");
    return prompt;
}

// Takes no parameters. The provider and the minimum of three tags are checked first, so no request
// is sent when either fails.
QCoro::Task<ActionResult> auditTagSystem(SharedJson, WorkspaceContext context) {
    if (!AiService::instance().provider())
        co_return ActionResult::failure(QStringLiteral("AI service not available."));
    const qsizetype tagCount = builtin::tagsOf(context).graph().nodes().size();
    if (tagCount < 3)
        co_return ActionResult::failure(QStringLiteral("Not enough tags to audit (need ≥3)."));
    QString audit;
    std::exception_ptr error;
    try {
        AiRequest request;
        request.systemPrompt = auditSystemPrompt();
        request.prompt = buildTagAuditPrompt(builtin::tagsOf(context));
        request.temperature = 0.3;
        request.maxTokens = 1500;
        request.jsonMode = false;
        request.disableThinking = true;
        const AiResult result = co_await AiService::instance().complete(std::move(request));
        audit = result.content;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString text = AiService::userFacingError(error);
        qWarning().noquote() << "[TagActions] audit_tag_system failed:" << text;
        co_return ActionResult::failure(QStringLiteral("Audit failed: ") + text);
    }
    // The answer is returned twice: as the message to show and, with the tag count, as structured
    // data.
    co_return builtin::success(ActionResultType::simple, Json{{"audit", toStd(audit)}, {"tagCount", tagCount}}, audit);
}

ActionParam tagTextParam(const char *name, const char *description) {
    return builtin::param(name, ActionParamType::string, true, QString::fromUtf8(description));
}

// Fills the fields that the tag actions have in common. The definition is returned still mutable,
// so tagActions can attach the handler, preview and undo.
std::shared_ptr<ActionDef> makeTagAction(const char *name, const char *description, QList<ActionParam> params, ActionSafety safety) {
    auto a = std::make_shared<ActionDef>();
    a->name = QString::fromUtf8(name);
    a->description = QString::fromUtf8(description);
    a->category = ActionCategory::tag;
    a->params = std::move(params);
    a->safety = safety;
    return a;
}

} // namespace

const ActionList &tagActions() {
    // Built once, on the first call; C++ makes that initialization thread-safe, and the returned
    // reference stays valid until the program ends.
    static const ActionList list = [] {
        const char *noteIdText = "The note ID. Use \"current\" (or omit) to target the currently open note.";
        auto add = makeTagAction("add_tag_to_note", "Add a tag to a note. Creates the tag if it does not exist.",
                                 {tagTextParam("noteId", noteIdText), tagTextParam("tag", "Tag name to add")},
                                 ActionSafety::confirmation);
        add->handler = addTagToNote;
        // The flag passed to the preview and the undo must match the direction of the handler:
        // true for adding, false for removing. A mismatch would show the wrong text or repeat the
        // change instead of reverting it.
        add->preview = [](SharedJson params, WorkspaceContext) { return previewOneTag(std::move(params), true); };
        add->undo = [](UndoPayload payload) { return undoOneTag(std::move(payload), true); };

        auto remove = makeTagAction("remove_tag_from_note", "Remove a tag from a note.",
                                    {tagTextParam("noteId", noteIdText), tagTextParam("tag", "Tag name to remove")},
                                    ActionSafety::confirmation);
        remove->handler = removeTagFromNote;
        remove->preview = [](SharedJson params, WorkspaceContext) { return previewOneTag(std::move(params), false); };
        remove->undo = [](UndoPayload payload) { return undoOneTag(std::move(payload), false); };

        ActionParam maxTags;
        maxTags.name = QStringLiteral("maxTags");
        maxTags.type = ActionParamType::int_;
        maxTags.description = QStringLiteral("Maximum number of tags to add (1-10, default 5).");
        auto suggest = makeTagAction(
            "suggest_tags",
            "Analyze the current note and add AI-recommended tags to it. Use this when the user asks to generate, "
            "suggest, auto-tag, or recommend tags for a note. The suggested tags are shown for confirmation before they "
            "are added.",
            {maxTags}, ActionSafety::confirmation);
        suggest->handler = suggestTags;
        suggest->preview = previewSuggestTags;
        suggest->undo = undoSuggestTags;

        auto audit = makeTagAction("audit_tag_system",
                                   "Analyze the tag system and suggest improvements: merge similar tags, fix hierarchy "
                                   "gaps, identify orphan tags, and optimize domain classification.",
                                   {}, ActionSafety::safe);
        // Only a handler is attached: the audit changes no note, so there is nothing to preview or
        // undo.
        audit->handler = auditTagSystem;
        return ActionList{add, remove, suggest, audit};
    }();
    return list;
}

} // namespace zd
