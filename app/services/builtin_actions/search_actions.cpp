/*
 * Answers questions about the workspace without changing it: each handler takes the parameters and
 * the context and returns JSON data together with a sentence for display. The handlers that
 * deliver note text check that DerivedService is initialized before they look anything up, and
 * leave the decision on what may be read to the context's reader. Bad input or an index that is
 * not ready comes back as a failure result with a message. searchActions() ties the handlers to
 * their public names and parameters.
 */
#include "services/builtin_actions/search_actions.h"

#include "core/actions/workspace_context.h"
#include "core/ai/ai_note_visibility.h"
#include "core/derived/derived_service.h"
#include "core/tags/tag_service.h"
#include "services/builtin_actions/action_vault.h"
#include "services/builtin_actions/builtin_params.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

using builtin::success;

// Counted in UTF-16 units, as QString counts, so a character outside the basic plane takes two.
constexpr qsizetype kSnippetLength = 200;
// Bounds the hits one call may ask the index for.
constexpr qint64 kMaxSearchLimit = 1000;

ActionParam searchTextParam(const char *name, const char *description) {
    return builtin::param(name, ActionParamType::string, true, QString::fromUtf8(description));
}

// Adds "s" for every count but one: "0 notes", "1 note", "2 notes". It suits only words with a
// regular plural.
QString plural(qsizetype n, const char *word) {
    return QString::number(n) + u' ' + QString::fromUtf8(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

QCoro::Task<ActionResult> searchNotes(SharedJson params, WorkspaceContext context) {
    const QString query = builtin::text(params, "query");
    // Clamped while still 64 bits wide, so the cast to int below cannot overflow: -5 becomes 0,
    // and 5000000000 becomes 1000.
    const qint64 limit = qBound(qint64(0), builtin::integer(params, "limit", 10), kMaxSearchLimit);
    // Tested before the index state, so an empty query gets its own message even while the index
    // is still building.
    if (query.isEmpty())
        co_return ActionResult::failure(QStringLiteral("Search query cannot be empty."));
    if (!DerivedService::instance().isInitialized())
        co_return ActionResult::failure(QStringLiteral("Search index is still building. Please try again in a moment."));

    // The reader and the open note go along because this handler does no visibility filtering of
    // its own. Asking the index directly here would bypass that step.
    const QList<AiSearchHit> hits =
        AiNoteVisibility::instance().searchNotes(query, context.aiReader, context.currentNoteId, int(limit));
    Json notes = Json::array();
    for (const AiSearchHit &hit : hits)
        notes.push_back({{"noteId", toStd(hit.noteId)},
                         {"title", toStd(hit.title)},
                         {"snippet", toStd(hit.snippet.value_or(QString()))},
                         {"score", hit.score}});
    // The number of hits returned, not of all matches: with a limit of 10 a count of 10 may mean
    // that more exist.
    const qsizetype count = hits.size();
    Json data{{"query", toStd(query)}, {"count", count}, {"notes", std::move(notes)}};
    co_return success(ActionResultType::noteList, std::move(data),
                      QStringLiteral("Found ") + plural(count, "note") + QStringLiteral(" matching \"") + query +
                          QStringLiteral("\"."));
}

QCoro::Task<ActionResult> getNoteInfo(SharedJson params, WorkspaceContext context) {
    const QString noteId = builtin::text(params, "noteId");
    if (noteId.isEmpty())
        co_return ActionResult::failure(QStringLiteral("noteId is required."));
    const DerivedService &derived = DerivedService::instance();
    if (!derived.isInitialized())
        co_return ActionResult::failure(QStringLiteral("Service not ready."));
    // The entry is fetched only if the reader may read the note. A refused note and an unknown one
    // both leave it empty and get the same message, so the answer does not reveal that a hidden
    // note exists.
    std::optional<SearchIndexEntry> entry;
    if (context.canReadNoteContent(noteId))
        entry = derived.getSearchEntry(noteId);
    if (!entry)
        co_return ActionResult::failure(QStringLiteral("Note not found: ") + noteId);
    QString snippet = entry->plainText;
    // The dots come on top of the limit: a text of 250 units gives 203, while one of exactly 200
    // is returned whole and without dots.
    if (snippet.size() > kSnippetLength)
        snippet = snippet.left(kSnippetLength) + QStringLiteral("...");
    Json data{{"noteId", toStd(noteId)}, {"title", toStd(entry->title)}, {"snippet", toStd(snippet)}};
    co_return success(ActionResultType::simple, std::move(data), QStringLiteral("Note: ") + entry->title);
}

// Having no open note is a success without data, not a failure, so a caller must not count on the
// data being there.
QCoro::Task<ActionResult> getCurrentNote(SharedJson, WorkspaceContext context) {
    if (!context.currentNoteId)
        co_return success(ActionResultType::simple, std::nullopt, QStringLiteral("No note is currently open."));
    const QString id = *context.currentNoteId;
    // Only an absent title is replaced, by "(untitled)" in the data and by the id in the message;
    // an empty title is used as it is. Of the selection, only its existence is reported.
    const bool hasTitle = context.currentNoteTitle.has_value();
    const bool hasSelection = context.selectedText && !context.selectedText->isEmpty();
    Json data{{"noteId", toStd(id)},
              {"title", toStd(hasTitle ? *context.currentNoteTitle : QStringLiteral("(untitled)"))},
              {"hasSelection", hasSelection}};
    co_return success(ActionResultType::simple, std::move(data),
                      QStringLiteral("Current note: ") + (hasTitle ? *context.currentNoteTitle : id));
}

QCoro::Task<ActionResult> listTags(SharedJson, WorkspaceContext context) {
    Json tags = Json::array();
    // The graph is returned flat. A tag may have several parents, and a client rebuilds the
    // hierarchy from parentIds.
    for (const TagNode *node : builtin::tagsOf(context).graph().nodes())
        tags.push_back({{"tagId", toStd(node->tagId)}, {"name", toStd(node->name)}, {"parentIds", toJsonArray(node->parents)}});
    // Taken before the array is moved into `data`, and needed again for the message after that.
    const qsizetype count = qsizetype(tags.size());
    Json data{{"count", count}, {"tags", std::move(tags)}};
    co_return success(ActionResultType::tagList, std::move(data), plural(count, "tag") + QStringLiteral(" found."));
}

// There is no sync yet: the answer is fixed.
QCoro::Task<ActionResult> getSyncStatus(SharedJson, WorkspaceContext) {
    Json data{{"isSyncing", false}, {"conflictCount", 0}};
    co_return success(ActionResultType::syncStatus, std::move(data), QStringLiteral("Never synced."));
}

// Gives every action built here the `safe` level, so a handler that writes must not be registered
// through it.
ActionDefPtr makeSearchAction(const char *name, ActionCategory category, const char *description, QList<ActionParam> params,
                        ActionHandler handler, bool mcpExposed) {
    auto a = std::make_shared<ActionDef>();
    a->name = QString::fromUtf8(name);
    a->description = QString::fromUtf8(description);
    a->category = category;
    a->params = std::move(params);
    a->handler = std::move(handler);
    a->safety = ActionSafety::safe;
    a->mcpExposed = mcpExposed;
    return a;
}

} // namespace

const ActionList &searchActions() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ makes this initialization thread-safe.
    static const ActionList list = [] {
        // Filled by hand because searchTextParam() makes string parameters only and sets no
        // default value.
        ActionParam limit;
        limit.name = QStringLiteral("limit");
        limit.type = ActionParamType::int_;
        limit.description = QStringLiteral("Maximum number of results (default 10)");
        // The same 10 stands in the description above and as the fallback in searchNotes(); change
        // the three together.
        limit.defaultValue = SharedJson(Json(10));
        return ActionList{
            makeSearchAction("search_notes", ActionCategory::search,
                       "Search notes by keyword. Returns matching notes with title and snippet.",
                       {searchTextParam("query", "Search query string"), limit}, searchNotes, false),
            makeSearchAction("get_note_info", ActionCategory::search,
                       "Get metadata for a specific note (title, tags, dates, word count).",
                       {searchTextParam("noteId", "The note ID to look up")}, getNoteInfo, true),
            makeSearchAction("get_current_note", ActionCategory::search, "Get info about the currently open note.", {},
                       getCurrentNote, true),
            makeSearchAction("list_tags", ActionCategory::tag, "List all tags in the current vault with usage counts.", {},
                       listTags, false),
            makeSearchAction("get_sync_status", ActionCategory::sync, "Get current sync status (last sync time, conflicts).", {},
                       getSyncStatus, true),
        };
    }();
    return list;
}

} // namespace zd
