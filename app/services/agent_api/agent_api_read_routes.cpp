// The note read routes: the note list, one note, its backlinks, keyword and semantic search.
#include "services/agent_api/agent_api_controller.h"
#include "utils/errors.h"

#include "core/ai/ai_note_visibility.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

namespace {

// Notes at least this long keep their Markdown's JSON text between reads, up to this many.
constexpr qsizetype kEncodedMarkdownMin = 16 * 1024;
constexpr qsizetype kEncodedMarkdownNotes = 32;

// Exception text passes through the sanitizer here, both for answers and for the warnings logged
// by the note read.
QString errorText(const std::exception &e) { return AgentApiServer::sanitizeErrorMessage(errorMessage(e)); }

// Failures travel as ordinary Json with an "error" text and a numeric "status", so a handler can
// return them the same way as a result.
Json errorAnswer(const std::exception &e) { return Json{{"error", toStd(errorText(e))}, {"status", 500}}; }

// A linear scan by id. An id that is not in the list gives an empty string, so a link to a note
// that no longer exists is still listed, with an empty title.
QString titleIn(const QList<AgentNoteInfo> &notes, const QString &id) {
    for (const AgentNoteInfo &n : notes)
        if (n.id == id)
            return n.title;
    return {};
}

} // namespace

// A tag the host has no name for is shown under its own id, so "name" is filled in either case and
// no tag of the note is dropped.
Json AgentApiController::tagRefs(const QStringList &tags) const {
    Json out = Json::array();
    for (const QString &t : tags) {
        std::optional<QString> name = m_host->tagName(t);
        out.push_back(Json{{"id", toStd(t)}, {"name", toStd(name.value_or(t))}});
    }
    return out;
}

// The short form used by the list route: it carries no body text, so a client has to read a note
// singly to get its content.
Json AgentApiController::noteSummary(const AgentNoteInfo &note) const {
    Json out;
    out["id"] = toStd(note.id);
    out["title"] = toStd(note.title);
    out["tags"] = tagRefs(note.tags);
    out["kind"] = toStd(note.kind);
    out["pinned"] = note.pinned;
    out["createdMs"] = note.createdMs;
    out["updatedMs"] = note.updatedMs;
    return out;
}

QCoro::Task<Json> AgentApiController::handleListNotes(AgentApiRequestPtr, AgentApiParams) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    try {
        // The list is const so that walking it does not detach Qt's shared data and copy the
        // elements.
        const QList<AgentNoteInfo> notes = agentVisibleNotes();
        Json list = Json::array();
        for (const AgentNoteInfo &n : notes)
            list.push_back(noteSummary(n));
        logAudit(QStringLiteral("GET"), QStringLiteral("/notes"), 200);
        Json out;
        out["notes"] = std::move(list);
        out["count"] = notes.size();
        co_return out;
    } catch (const std::exception &e) {
        co_return errorAnswer(e);
    }
}

// Keeps the JSON string form of long Markdown per note id, so that repeated reads of an unchanged
// note skip the escaping. An entry counts only while its source text equals the text passed in; a
// changed text is encoded again and replaces the entry under the same id.
QByteArray AgentApiController::encodedMarkdown(const QString &noteId, const QString &markdown) {
    // The pointer and size test comes first because it costs nothing. Only when the buffers differ
    // are the characters compared, which still saves the encoding when equal text arrives in a new
    // buffer.
    auto it = m_encodedMarkdown.find(noteId);
    // The kept copy holds its buffer: the same buffer is the same text.
    if (it != m_encodedMarkdown.end() &&
        ((it->source.constData() == markdown.constData() && it->source.size() == markdown.size()) ||
         it->source == markdown))
        return it->json;
    QByteArray json;
    appendJsonString(json, toStd(markdown));
    // The bound is kept by emptying the whole map, not by evicting one entry. With 32 notes kept,
    // encoding a 33rd text leaves just that one; so does encoding a changed text of one of the 32.
    if (m_encodedMarkdown.size() >= kEncodedMarkdownNotes)
        m_encodedMarkdown.clear();
    // Storing the QString itself shares its buffer and keeps it alive, which is what makes the
    // address comparison above valid: a freed buffer could be reused for other text.
    m_encodedMarkdown.insert(noteId, EncodedText{markdown, json});
    return json;
}

// Answers one note from three sources: the host's note list for identity and dates, the stored
// document for blocks, metadata and Markdown, and the link index for links. The hidden and
// password checks must stay ahead of the document read, since everything after them handles the
// note's content.
QCoro::Task<Json> AgentApiController::handleGetNote(AgentApiRequestPtr request, AgentApiParams params) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    const QString id = params.value(QStringLiteral("id"));
    // The catch block at the end only fills this, and the answer is returned once the handler has
    // been left.
    std::optional<Json> failure;
    try {
        std::optional<AgentNoteInfo> found;
        // A hidden note is never looked up and ends in the same 404 as an unknown id, so the
        // answer does not reveal that it exists.
        if (!hiddenIds().contains(id)) {
            const QList<AgentNoteInfo> all = m_host->getNotes();
            for (const AgentNoteInfo &n : all)
                if (n.id == id) {
                    found = n;
                    break;
                }
        }
        if (!found)
            co_return Json{{"error", "Not found"}, {"status", 404}};
        // A copy of its own, because the list it came from is already gone and the values are
        // needed after several suspensions below.
        const AgentNoteInfo note = *found;
        // A password-protected note is told apart from a missing one: it gets its own answer and a
        // 403 audit entry, before its body or document is touched.
        if (agentNpBlocked(id, note.hasNotePassword)) {
            logAudit(QStringLiteral("GET"), QStringLiteral("/notes/") + id, 403, id);
            co_return npProtectedResponse(id);
        }
        // The in-memory body is the starting value and the fallback; it is replaced further down
        // only by a rendering that has visible text.
        QString markdown = note.body;
        Json blocks = Json::array();
        std::optional<Json> stored;
        // The inner try keeps an unreadable document from failing the whole request. The answer
        // then has the memory text, an empty "blocks" array and the metadata defaults.
        try {
            stored = co_await m_host->readPrimaryJson(id);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] note document unreadable, memory text served: " + errorText(e);
        }
        // Stays an empty object when there is no usable metadata, so the lookups at the end simply
        // find nothing.
        Json meta = Json::object();
        if (stored && stored->is_object()) {
            // Points into the stored document to avoid copying it, so that document must stay in
            // place while the pointer is used.
            const Json *doc = stored->contains("doc") ? &(*stored)["doc"] : nullptr;
            if (doc && doc->is_object() && doc->contains("root") && (*doc)["root"].is_array() &&
                doc->contains("blocks") && (*doc)["blocks"].is_object()) {
                const Json &map = (*doc)["blocks"];
                // The root array gives the order and the map gives the content. With root ["a", 7,
                // "b"] and a map holding only "a", the result is the single block "a": the number
                // is not an id and "b" has no object. Blocks in the map that root does not list
                // are left out too.
                for (const Json &bid : (*doc)["root"]) {
                    if (!bid.is_string())
                        continue;
                    auto it = map.find(bid.get<std::string>());
                    if (it != map.end() && it->is_object())
                        blocks.push_back(*it);
                }
            }
            if (stored->contains("meta") && (*stored)["meta"].is_object())
                meta = (*stored)["meta"];
        }
        // The stored document rendered is the note's Markdown; the library's text (a
        // placeholder for notes not yet loaded) stays only when there is nothing better.
        if (stored && stored->is_object()) {
            try {
                const QString rendered =
                    co_await m_host->renderMarkdown(id, *stored, note.title, note.createdMs, note.updatedMs);
                if (!rendered.trimmed().isEmpty())
                    markdown = rendered;
            } catch (const std::exception &e) {
                qWarning().noquote() << "[AgentAPI] note Markdown not rendered, memory text served: " + errorText(e);
            }
        }
        // Links among visible notes only.
        std::optional<Json> links;
        // Both directions must be available. If either lookup yields no value, the answer has no
        // "links" member at all, instead of one that shows half the links.
        const auto incoming = m_host->backlinksTo(id);
        const auto outgoing = m_host->outgoingFrom(id);
        if (incoming && outgoing) {
            // Read again instead of reused from the check at the top, because the coroutine may
            // have been suspended in between and the hidden set can have changed.
            const QSet<QString> hidden = hiddenIds();
            const QList<AgentNoteInfo> all = m_host->getNotes();
            Json out = Json::array(), in = Json::array();
            for (const AgentLinkEntry &l : *outgoing) {
                if (hidden.contains(l.targetNoteId))
                    continue;
                Json o;
                o["targetNoteId"] = toStd(l.targetNoteId);
                o["targetNoteTitle"] = toStd(titleIn(all, l.targetNoteId));
                // Empty parts are left out here, whereas the backlinks route writes its members
                // even when they are empty.
                if (!l.targetBlockId.isEmpty())
                    o["targetBlockId"] = toStd(l.targetBlockId);
                if (!l.targetHeading.isEmpty())
                    o["targetHeading"] = toStd(l.targetHeading);
                if (!l.sourceBlockId.isEmpty())
                    o["sourceBlockId"] = toStd(l.sourceBlockId);
                o["kind"] = toStd(l.kind);
                out.push_back(std::move(o));
            }
            for (const AgentLinkEntry &l : *incoming) {
                if (hidden.contains(l.sourceNoteId))
                    continue;
                Json o;
                o["noteId"] = toStd(l.sourceNoteId);
                o["noteTitle"] = toStd(titleIn(all, l.sourceNoteId));
                if (!l.sourceBlockId.isEmpty())
                    o["sourceBlockId"] = toStd(l.sourceBlockId);
                if (!l.targetBlockId.isEmpty())
                    o["targetBlockId"] = toStd(l.targetBlockId);
                o["kind"] = toStd(l.kind);
                if (!l.context.isEmpty())
                    o["context"] = toStd(l.context);
                in.push_back(std::move(o));
            }
            // When filtering leaves nothing in either direction, "links" is absent, so clients
            // must treat a missing member as no visible links.
            if (!out.empty() || !in.empty())
                links = Json{{"outgoing", std::move(out)}, {"incoming", std::move(in)}};
        }
        const bool busy = co_await isNoteBusy(id);
        logAudit(QStringLiteral("GET"), QStringLiteral("/notes/") + id, 200, id);
        Json answer;
        answer["id"] = toStd(id);
        answer["title"] = toStd(note.title);
        answer["tags"] = tagRefs(note.tags);
        answer["kind"] = toStd(note.kind);
        // Text of 16384 UTF-16 units or more takes the cached path, and 16383 is still written
        // directly. On the cached path the null holds the member's place in the answer while the
        // ready JSON text travels on the request object. Without a request there is nowhere to put
        // it, so the text goes in directly whatever its length.
        if (request && markdown.size() >= kEncodedMarkdownMin) {
            answer["markdown"] = nullptr;
            request->preEncodedMember = std::make_pair(std::string("markdown"), encodedMarkdown(id, markdown));
        } else {
            answer["markdown"] = toStd(markdown);
        }
        answer["blocks"] = std::move(blocks);
        if (links)
            answer["links"] = std::move(*links);
        // The stored document's flag wins over the one from the note list. The contains test comes
        // first because indexing a non-const Json with a missing key would insert a null.
        answer["pinned"] = meta.contains("pinned") ? meta["pinned"].get<bool>() : note.pinned;
        // Each pair maps a metadata key to its name in the answer, for example "dueDateMs" to
        // "dueDate". A missing key becomes null, so these six members are present in every
        // successful answer, unlike "style_override" below.
        for (const auto &[key, out] : {std::pair{"header_preset_id", "headerPreset"}, std::pair{"subtitle", "subtitle"},
                                       std::pair{"drop_cap_enabled", "dropCap"}, std::pair{"dueDateMs", "dueDate"},
                                       std::pair{"taskStatus", "taskStatus"}, std::pair{"taskPriority", "taskPriority"}})
            answer[out] = meta.contains(key) ? meta[key] : Json(nullptr);
        if (meta.contains("style_override") && meta["style_override"].is_object())
            answer["style_override"] = meta["style_override"];
        answer["isEditing"] = busy;
        answer["createdMs"] = note.createdMs;
        answer["updatedMs"] = note.updatedMs;
        co_return answer;
    } catch (const std::exception &e) {
        failure = errorAnswer(e);
    }
    co_return std::move(*failure);
}

// A note the agent may not read gives an empty list with count 0, the same as a note without
// backlinks, not an error.
QCoro::Task<Json> AgentApiController::handleGetBacklinks(AgentApiRequestPtr, AgentApiParams params) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    try {
        const QString id = params.value(QStringLiteral("id"));
        Json items = Json::array();
        if (agentCanRead(id)) {
            if (const auto links = m_host->backlinksTo(id)) {
                const QSet<QString> hidden = hiddenIds();
                const QList<AgentNoteInfo> all = m_host->getNotes();
                for (const AgentLinkEntry &l : *links) {
                    if (hidden.contains(l.sourceNoteId))
                        continue;
                    // "blockId" and "targetBlockId" carry the same value, the block in the
                    // requested note that the link points at.
                    items.push_back(Json{{"noteId", toStd(l.sourceNoteId)},
                                         {"noteTitle", toStd(titleIn(all, l.sourceNoteId))},
                                         {"context", toStd(l.context)},
                                         {"blockId", toStd(l.targetBlockId)},
                                         {"sourceBlockId", toStd(l.sourceBlockId)},
                                         {"targetBlockId", toStd(l.targetBlockId)},
                                         {"kind", toStd(l.kind)}});
                }
            }
        }
        // Taken before the list is moved into the answer, since the members are evaluated in order
        // and a moved-from array would report 0.
        const auto count = items.size();
        co_return Json{{"backlinks", std::move(items)}, {"count", count}};
    } catch (const std::exception &e) {
        co_return errorAnswer(e);
    }
}

// An empty query and an index that is not ready both answer with an empty result of the usual
// shape, so a client cannot tell "not ready" from "no hits".
QCoro::Task<Json> AgentApiController::handleSearch(AgentApiRequestPtr request, AgentApiParams) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    try {
        // Full decoding turns percent escapes into characters, so "q=a%20b" searches for "a b". A
        // plus sign stays a plus sign.
        const QString q = request ? request->query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded) : QString();
        if (q.isEmpty())
            co_return Json{{"results", Json::array()}, {"count", 0}, {"query", ""}};
        if (!m_host->searchReady())
            co_return Json{{"results", Json::array()}, {"count", 0}, {"query", toStd(q)}};
        // The hidden set is read here as well, so that a set that cannot be read refuses
        // (503) instead of counting as empty.
        const QList<AgentNoteInfo> visible = agentVisibleNotes();
        // Hits carry a snippet of the note, so password-protected notes are kept out of this set
        // even though they are in the visible list.
        QSet<QString> allowed;
        for (const AgentNoteInfo &n : visible)
            if (!n.hasNotePassword)
                allowed.insert(n.id);
        Json results = Json::array();
        // Hits outside the set are dropped after the search and not replaced, so the answer can
        // hold fewer results than the search returned.
        for (const AiSearchHit &hit : AiNoteVisibility::instance().searchNotes(q, AiReader::externalAgent, std::nullopt, 20)) {
            if (!allowed.contains(hit.noteId))
                continue;
            results.push_back(Json{{"id", toStd(hit.noteId)},
                                   {"title", toStd(hit.title)},
                                   {"snippet", toStd(hit.snippet.value_or(QString()))},
                                   {"score", hit.score}});
        }
        const auto count = results.size();
        co_return Json{{"results", std::move(results)}, {"count", count}, {"query", toStd(q)}};
    } catch (const std::exception &e) {
        co_return errorAnswer(e);
    }
}

// Only reads the query parameters; the search and its error handling are in semanticSearchImpl.
QCoro::Task<Json> AgentApiController::handleSemanticSearch(AgentApiRequestPtr request, AgentApiParams) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    const QString q = request ? request->query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded) : QString();
    bool ok = false;
    // The flag separates a real number from a failed conversion: "limit=5" gives 5, while
    // "limit=abc" or no limit at all gives 10.
    int limit = request ? request->query.queryItemValue(QStringLiteral("limit")).toInt(&ok) : 0;
    if (!ok)
        limit = 10;
    // Stays unset when the parameter is missing or not a number, so the default threshold is
    // chosen in one place, in semanticSearchImpl.
    std::optional<double> minSimilarity;
    if (request && request->query.hasQueryItem(QStringLiteral("minSimilarity"))) {
        const double v = request->query.queryItemValue(QStringLiteral("minSimilarity")).toDouble(&ok);
        if (ok)
            minSimilarity = v;
    }
    co_return co_await semanticSearchImpl(q, limit, minSimilarity);
}

// The parameters are taken by value because the coroutine uses them after suspending, when the
// caller's own objects might be gone.
QCoro::Task<Json> AgentApiController::semanticSearchImpl(QString query, int limit, std::optional<double> minSimilarity) {
    std::optional<Json> failure;
    try {
        if (query.isEmpty())
            co_return Json{{"results", Json::array()}, {"count", 0}, {"query", ""}};
        if (!m_host->embeddingsAvailable())
            co_return Json{{"results", Json::array()}, {"count", 0}, {"query", toStd(query)}};
        // Fails closed (503) before anything is asked when the hidden set cannot be read.
        (void)agentVisibleNotes();
        const double threshold = minSimilarity.value_or(0.55);
        std::optional<QString> noCurrent;
        // A failure reported through this callback is only logged. It does not turn the answer
        // into an error; the answer is built from whatever hits the search hands back.
        std::function<void(const QString &)> onError = [](const QString &error) {
            qWarning().noquote() << "[AgentAPI] semantic search failed: " + error;
        };
        std::optional<QSet<QString>> noRestriction;
        auto search = AiNoteVisibility::instance().semanticSearch(query, limit, threshold, AiReader::externalAgent,
                                                                  noCurrent, onError, noRestriction);
        QList<std::pair<QString, double>> hits = co_await std::move(search);
        // Read a second time after the wait, because a note may have been hidden, deleted or given
        // a password while the search ran.
        const QList<AgentNoteInfo> visible = agentVisibleNotes();
        Json results = Json::array();
        // The outer loop runs over the hits, so their order is kept. Titles come from the current
        // visible list, and a hit with no match there, or with a password, is dropped.
        for (const auto &[id, similarity] : hits) {
            for (const AgentNoteInfo &n : visible) {
                if (n.id != id || n.hasNotePassword)
                    continue;
                results.push_back(Json{{"id", toStd(id)}, {"title", toStd(n.title)}, {"similarity", similarity}});
                break;
            }
        }
        const auto count = results.size();
        co_return Json{{"results", std::move(results)}, {"count", count}, {"query", toStd(query)}};
    } catch (const std::exception &e) {
        failure = errorAnswer(e);
    }
    co_return std::move(*failure);
}

} // namespace zd
