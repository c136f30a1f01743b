// The MCP tools over notes, search and the link graph: keyword search, related notes, an
// attachment read back, the graph, and note creation (one or many). Each checks its own
// permission first and answers refusals as objects; hidden notes never appear.
#include "services/agent_api/agent_api_controller.h"

#include "core/ai/ai_note_visibility.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QUrl>

#include <cmath>
#include <set>
#include <tuple>

namespace zd {

namespace {

// Runs the MCP tools that search, read, graph and create notes, as coroutines over m_host and
// AiNoteVisibility. A handler checks permission, converts its arguments, then does the work and
// shapes the JSON answer. Missing required values come back as an object with error and status,
// while an argument of the wrong type throws FormatError. The read tools compare results with the
// controller's own view of hidden and password-protected notes or hand the hidden set to the host.
// The note-creating tools report the change to the host and then write an audit entry, and the
// batch tool also brackets its work between beginTagBatch and endTagBatch.
Json mcpBadRequest(const char *error) { return Json{{"error", error}, {"status", 400}}; }

// An absent key, a null and an empty text all come back as an empty string, so callers test
// isEmpty to find a missing argument. Other types throw instead of being converted.
QString mcpTextArg(const Json &args, const char *key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw FormatError(QStringLiteral("Invalid argument \"") + QString::fromUtf8(key) + QStringLiteral("\": text expected"));
    return QString::fromStdString(it->get<std::string>());
}

// A number cut to a whole one (its fraction dropped); the fallback when absent.
int mcpIntArg(const Json &args, const char *key, int fallback) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        throw FormatError(QStringLiteral("Invalid argument \"") + QString::fromUtf8(key) + QStringLiteral("\": number expected"));
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined. 2.9 gives 2, -2.9 gives -2 and 5e12 gives 1000000000. Zero and negative values
    // pass through to the caller.
    return static_cast<int>(std::trunc(std::clamp(it->get<double>(), -1e9, 1e9)));
}

// Used for both the log line and the reply, so the two carry the same sanitized text.
QString mcpToolErrorText(const std::exception &e) { return AgentApiServer::sanitizeErrorMessage(errorMessage(e)); }

// The shared answer for a graph that cannot be given: a hidden or malformed centre, no slice, or
// no link index. It carries no centerId or depth, unlike a successful centred answer.
Json mcpEmptyGraph() {
    return Json{{"nodes", Json::array()}, {"edges", Json::array()}, {"nodeCount", 0}, {"edgeCount", 0}};
}

// The file name part of a resource name; none when it names no plain file.
std::optional<QString> mcpPlainFileName(const QString &name) {
    QString base = name;
    // Both separators count on every platform, and lastIndexOf gives -1 when one is absent. In
    // "a/b\c.png" the cuts are 1 and 3, so 3 wins and "c.png" remains.
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    // A name ending in a separator leaves nothing and is refused here. The limit of 255 counts
    // UTF-16 units, not bytes.
    if (base.isEmpty() || base == u"." || base == u".." || base.size() > 255)
        return std::nullopt;
    // Control characters and the colon are refused; on Windows a colon can mark a drive or an
    // alternate stream instead of being part of a plain name.
    for (QChar c : base)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u':')
            return std::nullopt;
    return base;
}

} // namespace

// Only the text after the last dot counts, in any case: "a.tar.PNG" gives image/png, while
// "README" and "file." give no type.
std::optional<QString> AgentApiController::mimeFromName(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString ext = name.mid(dot + 1).toLower();
    static const std::pair<const char *, const char *> kTypes[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"webp", "image/webp"}, {"svg", "image/svg+xml"},   {"pdf", "application/pdf"}, {"txt", "text/plain"},
        {"md", "text/markdown"}, {"markdown", "text/markdown"},
    };
    for (const auto &[e, mime] : kTypes)
        if (ext == QLatin1String(e))
            return QString::fromLatin1(mime);
    return std::nullopt;
}

QCoro::Task<Json> AgentApiController::mcpSearch(Json args) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    const QString q = mcpTextArg(args, "q");
    if (q.isEmpty())
        co_return mcpBadRequest("q is required");
    // Visibility filters the hits; the controller's own hidden set is read as well, so that
    // a set that cannot be read refuses instead of counting as empty.
    QSet<QString> allowed;
    // Notes with a password are left out of this set too, so their titles and snippets do not
    // reach the results.
    for (const AgentNoteInfo &n : agentVisibleNotes())
        if (!n.hasNotePassword)
            allowed.insert(n.id);
    Json results = Json::array();
    // The limit of 50 applies before the filter below, so the answer may hold fewer hits even when
    // more notes match.
    for (const AiSearchHit &hit : AiNoteVisibility::instance().searchNotes(q, AiReader::externalAgent, std::nullopt, 50)) {
        if (!allowed.contains(hit.noteId))
            continue;
        Json r;
        r["noteId"] = toStd(hit.noteId);
        r["title"] = toStd(hit.title);
        // The key is written even without a snippet, as null, so each result has the same members.
        r["snippet"] = hit.snippet ? Json(toStd(*hit.snippet)) : Json(nullptr);
        r["score"] = hit.score;
        results.push_back(std::move(r));
    }
    // Taken before results is moved into the answer; read afterwards, the size would be that of a
    // moved-from value.
    const auto count = results.size();
    co_return Json{{"results", std::move(results)}, {"count", count}};
}

QCoro::Task<Json> AgentApiController::mcpFindRelated(Json args) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    const QString noteId = mcpTextArg(args, "noteId");
    if (noteId.isEmpty())
        co_return mcpBadRequest("noteId is required");
    const int limit = mcpIntArg(args, "limit", 5);
    // Serves both for missing embeddings and for a note the agent may not read, so the answer does
    // not tell the two apart.
    const Json none{{"notes", Json::array()}, {"count", 0}};
    if (!m_host->embeddingsAvailable())
        co_return none;
    // A note the agent may not read, or whose content a note password guards, has no
    // neighbours to offer: its vector is its content.
    if (!AgentApiServer::isSafeId(noteId) || !agentCanRead(noteId) || agentNpBlocked(noteId, false))
        co_return none;
    std::optional<Json> failure;
    QList<std::pair<QString, double>> related;
    try {
        related = co_await AiNoteVisibility::instance().findRelated(noteId, AiReader::externalAgent, std::nullopt, limit);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[MCP] related notes failed: " + mcpToolErrorText(e);
        failure = Json{{"error", toStd(mcpToolErrorText(e))}, {"status", 500}};
    }
    if (failure)
        co_return std::move(*failure);
    // The note list and the hidden set are read after the await, so a note that was hidden or
    // given a password during the lookup is still filtered out.
    const QList<AgentNoteInfo> notes = m_host->getNotes();
    const QSet<QString> hidden = hiddenIds();
    Json out = Json::array();
    for (const auto &[id, similarity] : related) {
        if (hidden.contains(id))
            continue;
        QString title;
        bool np = false;
        for (const AgentNoteInfo &n : notes)
            if (n.id == id) {
                title = n.title;
                np = n.hasNotePassword;
                break;
            }
        // Dropped after the search has applied its limit, so a limit of 5 can yield fewer than
        // five notes.
        if (np)
            continue;
        out.push_back(Json{{"noteId", toStd(id)}, {"title", toStd(title)}, {"similarity", similarity}});
    }
    const auto count = out.size();
    co_return Json{{"notes", std::move(out)}, {"count", count}};
}

QCoro::Task<Json> AgentApiController::mcpReadResource(Json args) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    const QString noteId = mcpTextArg(args, "noteId");
    QString resourceId = mcpTextArg(args, "resourceId");
    if (noteId.isEmpty() || resourceId.isEmpty())
        co_return mcpBadRequest("noteId and resourceId are required");
    // One answer for an unsafe id, an unreadable note and an unusable file name, so the caller
    // cannot learn from it which one applied.
    const Json notFound{{"error", "Not found"}, {"status", 404}};
    if (!AgentApiServer::isSafeId(noteId) || !agentCanRead(noteId))
        co_return notFound;
    if (resourceId.startsWith(QLatin1String("att://")))
        resourceId = QUrl::fromPercentEncoding(resourceId.mid(6).toUtf8());
    const std::optional<QString> name = mcpPlainFileName(resourceId);
    if (!name)
        co_return notFound;
    std::optional<Json> failure;
    QByteArray bytes;
    try {
        // A failed read is logged and answered as 404 with the sanitized message instead of
        // leaving the tool as an exception.
        bytes = co_await m_host->readAttachment(noteId, *name);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[MCP] attachment not read: " + mcpToolErrorText(e);
        failure = Json{{"error", toStd(mcpToolErrorText(e))}, {"status", 404}};
    }
    if (failure)
        co_return std::move(*failure);
    Json out;
    // Gives back the reduced file name that was actually read, which can differ from the id in the
    // request.
    out["resourceId"] = toStd(*name);
    if (std::optional<QString> mime = mimeFromName(*name))
        out["mime"] = toStd(*mime);
    // The length of the raw bytes, not of the base64 text below: 3 bytes are sent as 4 characters.
    out["sizeBytes"] = bytes.size();
    out["data"] = bytes.toBase64().toStdString();
    co_return out;
}

// With a centerId the host cuts a slice around that note; without one the whole visible graph is
// built here, and depth and maxNodes have no effect.
QCoro::Task<Json> AgentApiController::mcpGraph(Json args) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    const QString centerId = mcpTextArg(args, "centerId");
    const int depth = mcpIntArg(args, "depth", 2);
    const int maxNodes = mcpIntArg(args, "maxNodes", 200);
    const QSet<QString> hidden = hiddenIds();

    if (!centerId.isEmpty()) {
        if (!AgentApiServer::isSafeId(centerId) || hidden.contains(centerId))
            co_return mcpEmptyGraph();
        // The hidden set goes to the host with the request, and the slice is not filtered again
        // afterwards, so graphSlice has to honour it.
        std::optional<Json> slice = m_host->graphSlice(centerId, depth, maxNodes, hidden);
        // value() below throws on anything but an object, so other shapes end here as an empty
        // graph.
        if (!slice || !slice->is_object())
            co_return mcpEmptyGraph();
        Json nodes = slice->value("nodes", Json::array());
        Json edges = slice->value("edges", Json::array());
        Json out;
        out["centerId"] = toStd(centerId);
        out["depth"] = depth;
        // Both counts are read before the arrays are moved into the answer.
        out["nodeCount"] = nodes.size();
        out["edgeCount"] = edges.size();
        out["nodes"] = std::move(nodes);
        out["edges"] = std::move(edges);
        co_return out;
    }

    const QList<AgentNoteInfo> visible = agentVisibleNotes();
    QSet<QString> visibleIds;
    for (const AgentNoteInfo &n : visible)
        visibleIds.insert(n.id);
    Json nodes = Json::array();
    Json edges = Json::array();
    // Keys on source, target and refId: a repeated link with the same refId gives one edge, while
    // different refIds between the same two notes give separate edges.
    std::set<std::tuple<QString, QString, QString>> seen;
    for (const AgentNoteInfo &n : visible) {
        const std::optional<QList<AgentLinkEntry>> in = m_host->backlinksTo(n.id);
        const std::optional<QList<AgentLinkEntry>> out = m_host->outgoingFrom(n.id);
        if (!in || !out) // the derived index is not built for this vault
            co_return mcpEmptyGraph();
        int inDegree = 0;
        for (const AgentLinkEntry &l : *in)
            if (!hidden.contains(l.sourceNoteId))
                ++inDegree;
        int outDegree = 0;
        for (const AgentLinkEntry &l : *out) {
            // The degree counts every link to a note that is not hidden, even where no edge
            // follows. Two links to a visible note with the same refId and one to an id that is
            // neither hidden nor listed give an outDegree of 3 but a single edge.
            if (!hidden.contains(l.targetNoteId))
                ++outDegree;
            // Without this an edge could point to an id that has no node in the answer.
            if (!visibleIds.contains(l.targetNoteId))
                continue;
            if (!seen.insert({n.id, l.targetNoteId, l.refId}).second)
                continue;
            edges.push_back(Json{{"from", toStd(n.id)}, {"to", toStd(l.targetNoteId)}, {"refId", toStd(l.refId)}});
        }
        Json node;
        node["id"] = toStd(n.id);
        node["label"] = toStd(n.title);
        node["inDegree"] = inDegree;
        node["outDegree"] = outDegree;
        node["tags"] = toJsonArray(m_host->noteTagIds(n.id));
        nodes.push_back(std::move(node));
    }
    Json result;
    result["nodeCount"] = nodes.size();
    result["edgeCount"] = edges.size();
    result["nodes"] = std::move(nodes);
    result["edges"] = std::move(edges);
    // The documented member order: nodes, edges, then the counts.
    Json ordered;
    ordered["nodes"] = std::move(result["nodes"]);
    ordered["edges"] = std::move(result["edges"]);
    ordered["nodeCount"] = result["nodeCount"];
    ordered["edgeCount"] = result["edgeCount"];
    co_return ordered;
}

QCoro::Task<Json> AgentApiController::mcpCreateNote(Json args) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    // Lets the host resolve wiki link titles through this controller. It captures this, so the
    // controller must outlive the creation.
    std::function<std::optional<QString>(const QString &)> resolver = [this](const QString &title) {
        return resolveWikiLinkTitle(title);
    };
    Json summary = co_await m_host->createNote(std::move(args), std::move(resolver));
    co_await m_host->onNotesChanged();
    const std::optional<QString> id = summary.is_object() ? jsonOptString(summary, "id") : std::nullopt;
    // Reached only when both awaits above succeed; an exception from either one leaves no audit
    // entry.
    logAudit(QStringLiteral("POST"), QStringLiteral("/mcp"), 200, id, QStringLiteral("mcp_create_note"));
    // erase by key throws on a value that is not an object, hence the test.
    if (summary.is_object())
        summary.erase("status");
    co_return summary;
}

QCoro::Task<Json> AgentApiController::mcpCreateNotesBatch(Json args) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    Json notes = Json::array();
    if (auto it = args.find("notes"); it != args.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("Invalid argument \"notes\": list expected"));
        // Copied, not moved, because args is read again for resolveWikiLinks after the batch.
        notes = *it;
    }
    // Absent, null and an empty list all end here, before the tag batch is opened, so this early
    // return leaves no batch to close.
    if (notes.empty())
        co_return mcpBadRequest("notes array is required and must not be empty");
    std::function<std::optional<QString>(const QString &)> resolver = [this](const QString &title) {
        return resolveWikiLinkTitle(title);
    };
    m_host->beginTagBatch();
    // The exception is stored because C++ forbids co_await inside a catch handler, and endTagBatch
    // has to be awaited after a failure too.
    std::exception_ptr failure;
    Json result;
    try {
        result = co_await m_host->createNotesBatch(std::move(notes), std::move(resolver));
    } catch (...) {
        failure = std::current_exception();
    }
    // Batch mode ends also after a failure, and its deferred save is waited for: a save that
    // fails is reported, not passed over.
    std::exception_ptr endFailure;
    try {
        co_await m_host->endTagBatch();
    } catch (...) {
        endFailure = std::current_exception();
    }
    // The creation failure takes precedence: a failed save on top of it is only logged, while a
    // failed save alone is thrown below.
    if (failure) {
        if (endFailure)
            qWarning().noquote() << "[MCP] tag batch save failed after a failed batch create";
        std::rethrow_exception(failure);
    }
    if (endFailure)
        std::rethrow_exception(endFailure);

    // Only a JSON true turns this on; 1 or "true" leaves it off without an error, as the type test
    // keeps get from throwing.
    if (args.contains("resolveWikiLinks") && args["resolveWikiLinks"].is_boolean() && args["resolveWikiLinks"].get<bool>()) {
        // The host is told of the new notes before the link pass starts, and once more below after
        // links may have changed.
        co_await m_host->onNotesChanged();
        QStringList created;
        if (result.is_object() && result.contains("results") && result["results"].is_array())
            for (const Json &r : result["results"]) {
                if (!r.is_object() || !r.contains("id") || !r["id"].is_string())
                    continue;
                // An entry without a numeric status counts as 0 and so as created: 201 or no
                // status is kept, 409 is skipped.
                const qint64 status = r.contains("status") && r["status"].is_number() ? r["status"].get<qint64>() : 0;
                if (status < 400)
                    created.append(QString::fromStdString(r["id"].get<std::string>()));
            }
        // The outcome of the link pass is not added to the answer, but an exception from it still
        // ends the call.
        if (!created.isEmpty())
            (void)co_await doResolveLinks(created);
    }
    co_await m_host->onNotesChanged();
    // No single note id fits a batch, so the entry is written without one.
    logAudit(QStringLiteral("POST"), QStringLiteral("/mcp"), 200, std::nullopt, QStringLiteral("mcp_create_notes_batch"));
    co_return result;
}

// Unlike the batch tool, an absent or null list is not refused here but passed on as an empty one.
QCoro::Task<Json> AgentApiController::mcpEnsureTags(Json args) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    Json specs = Json::array();
    if (auto it = args.find("tags"); it != args.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("Invalid argument \"tags\": list expected"));
        specs = *it;
    }
    co_return co_await ensureTagsFromSpecs(std::move(specs));
}

} // namespace zd
