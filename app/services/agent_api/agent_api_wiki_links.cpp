// Wiki links: which note a "[[Title]]" names, and filling the missing target ids of the
// wiki spans in stored note documents.
#include "services/agent_api/agent_api_controller.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

namespace {

// Two titles are the same link target when these keys are equal: " Home Page " and "home page"
// match, but spaces inside the title still count.
QString titleKey(const QString &text) { return text.toLower().trimmed(); }

// Gives null for a missing key, and also when obj is not an object, as find() then returns end().
// The pointer refers into obj, so it must not be used after that member is removed.
const Json *member(const Json &obj, const char *key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

Json reportJson(const WikiLinkReport &r) {
    Json out;
    out["target"] = toStd(r.target);
    out["targetNoteId"] = r.targetNoteId ? Json(toStd(*r.targetNoteId)) : Json(nullptr);
    out["status"] = toStd(r.status);
    return out;
}

} // namespace

// Scans the notes visible to the agent on each call. When several share a title, the first in that
// list's order wins. No match gives nullopt, which the document pass reports as unresolved.
std::optional<QString> AgentApiController::resolveWikiLinkTitle(const QString &text) const {
    const QString key = titleKey(text);
    for (const AgentNoteInfo &n : agentVisibleNotes())
        if (titleKey(n.title) == key)
            return n.id;
    return std::nullopt;
}

// Edits the document in place and reports each wiki link as already_resolved, resolved or
// unresolved. Absent parts are skipped, but parts of the wrong shape throw FormatError. The throw
// can come after some spans were filled, so a caller must not store the document then; both
// callers below write only after a normal return.
ResolveDocOutcome resolveWikiLinksInDoc(Json &doc, const std::function<std::optional<QString>(const QString &)> &resolver) {
    ResolveDocOutcome out;
    if (!doc.is_object() || !doc.contains("blocks"))
        return out;
    Json &blocks = doc["blocks"];
    if (!blocks.is_object())
        throw FormatError(QStringLiteral("\"blocks\" is not an object"));
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        Json &block = it.value();
        if (!block.is_object())
            throw FormatError(QStringLiteral("a block is not an object"));
        if (!block.contains("content"))
            continue;
        Json &content = block["content"];
        if (!content.is_object())
            throw FormatError(QStringLiteral("a block's content is not an object"));
        if (!content.contains("spans"))
            continue;
        Json &spans = content["spans"];
        if (!spans.is_array())
            throw FormatError(QStringLiteral("a block's spans are not a list"));
        for (Json &span : spans) {
            // A span that is not an object, or whose kind is not "wiki", is some other content and
            // is passed over rather than treated as an error.
            if (!span.is_object())
                continue;
            const Json *kind = member(span, "kind");
            if (!kind || !kind->is_string() || kind->get<std::string>() != "wiki")
                continue;
            if (!span.contains("data"))
                continue;
            Json &data = span["data"];
            if (!data.is_object())
                throw FormatError(QStringLiteral("a wiki link's data is not an object"));
            const Json *target = member(data, "target");
            if (!target)
                continue;
            if (!target->is_string())
                throw FormatError(QStringLiteral("a wiki link's target is not a string"));
            const QString text = fromStd(target->get<std::string>());
            if (const Json *existing = member(data, "targetNoteId"); existing && !existing->is_null()) {
                if (!existing->is_string())
                    throw FormatError(QStringLiteral("a wiki link's targetNoteId is not a string"));
                const QString id = fromStd(existing->get<std::string>());
                // An empty id counts as missing and goes on to the resolver. A non-empty one is
                // kept as it stands, without checking that such a note exists, and is listed but
                // not added to either counter.
                if (!id.isEmpty()) {
                    out.links.append({text, id, QStringLiteral("already_resolved")});
                    continue;
                }
            }
            if (const std::optional<QString> id = resolver(text)) {
                data["targetNoteId"] = toStd(*id);
                out.links.append({text, *id, QStringLiteral("resolved")});
                ++out.resolved;
                // Only this branch alters the document, so changed stays false when the links are
                // all unresolved or already filled, and the callers then skip the write.
                out.changed = true;
            } else {
                out.links.append({text, std::nullopt, QStringLiteral("unresolved")});
                ++out.unresolved;
            }
        }
    }
    return out;
}

// The flag in each pair says whether the note has its own password. Such notes are only counted,
// the others keep their order: (false, a), (true, b), (false, c) gives ids a and c with skippedNp
// 1.
ResolveTargetPartition partitionResolveTargets(const QList<std::pair<bool, QString>> &pairs) {
    ResolveTargetPartition out;
    for (const auto &[hasNp, id] : pairs) {
        if (hasNp)
            ++out.skippedNp;
        else
            out.ids.append(id);
    }
    return out;
}

QCoro::Task<Json> AgentApiController::handleResolveLinks(AgentApiRequestPtr request, AgentApiParams) {
    if (auto refused = checkModifyPermission())
        co_return std::move(*refused);
    std::optional<Json> failure;
    try {
        const Json body = readBody(*request);
        // No list and an empty list differ: absent or null noteIds leaves this unset and covers
        // all visible notes, while an empty array selects none.
        std::optional<QStringList> ids;
        if (body.contains("noteIds") && !body["noteIds"].is_null()) {
            if (!body["noteIds"].is_array())
                throw FormatError(QStringLiteral("\"noteIds\" must be an array of strings"));
            QStringList list;
            for (const Json &v : body["noteIds"]) {
                if (!v.is_string())
                    throw FormatError(QStringLiteral("\"noteIds\" must be an array of strings"));
                list.append(fromStd(v.get<std::string>()));
            }
            ids = list;
        }
        bool dryRun = false;
        if (body.contains("dryRun") && !body["dryRun"].is_null()) {
            if (!body["dryRun"].is_boolean())
                throw FormatError(QStringLiteral("\"dryRun\" must be a boolean"));
            dryRun = body["dryRun"].get<bool>();
        }
        co_return co_await resolveLinksImpl(dryRun, ids);
    } catch (const std::exception &e) {
        failure = Json{{"error", toStd(AgentApiServer::sanitizeErrorMessage(QString::fromUtf8(e.what())))},
                       {"status", 500}};
    }
    co_return std::move(*failure);
}

// Takes the visible notes, narrows them to the requested ids, drops those with a note password and
// resolves the rest one by one. Requested ids that are not visible are ignored without an error.
// An exception from any note ends the whole run with a 500, unlike in doResolveLinks.
QCoro::Task<Json> AgentApiController::resolveLinksImpl(bool dryRun, std::optional<QStringList> noteIds) {
    std::optional<Json> failure;
    try {
        QList<std::pair<bool, QString>> pairs;
        for (const AgentNoteInfo &n : agentVisibleNotes()) {
            if (noteIds && !noteIds->contains(n.id))
                continue;
            pairs.append({n.hasNotePassword, n.id});
        }
        const ResolveTargetPartition partition = partitionResolveTargets(pairs);
        const auto resolver = [this](const QString &text) { return resolveWikiLinkTitle(text); };
        Json resolved = Json::array();
        int totalResolved = 0, totalUnresolved = 0;
        for (const QString &id : partition.ids) {
            std::optional<Json> stored = co_await m_host->readPrimaryJson(id);
            if (!stored || !stored->is_object())
                continue;
            // A missing or null doc becomes an empty object in the loaded copy. It has no blocks,
            // so it yields no links and is not written back.
            if (!stored->contains("doc") || (*stored)["doc"].is_null())
                (*stored)["doc"] = Json::object();
            ResolveDocOutcome outcome = resolveWikiLinksInDoc((*stored)["doc"], resolver);
            // A dry run does the same resolving on the loaded copy and reports the same links, but
            // the copy is then dropped. The move is fine for the report below, because the outcome
            // holds its own strings.
            if (outcome.changed && !dryRun)
                co_await writeNoteDocument(id, std::move(*stored));
            if (!outcome.links.isEmpty()) {
                Json links = Json::array();
                for (const WikiLinkReport &r : outcome.links)
                    links.push_back(reportJson(r));
                resolved.push_back(Json{{"noteId", toStd(id)}, {"links", std::move(links)}});
            }
            totalResolved += outcome.resolved;
            totalUnresolved += outcome.unresolved;
        }
        // These run once after all notes are written, so the rebuild works from the final state
        // instead of being repeated for each note.
        if (!dryRun && !resolved.empty()) {
            co_await m_host->onNotesChanged();
            co_await m_host->rebuildDerived();
        }
        Json out;
        out["resolved"] = std::move(resolved);
        out["totalResolved"] = totalResolved;
        out["totalUnresolved"] = totalUnresolved;
        // This member appears only when password-protected notes were skipped, so its absence
        // means zero.
        if (partition.skippedNp > 0)
            out["skippedNpProtected"] = partition.skippedNp;
        co_return out;
    } catch (const std::exception &e) {
        failure = Json{{"error", toStd(AgentApiServer::sanitizeErrorMessage(QString::fromUtf8(e.what())))},
                       {"status", 500}};
    }
    co_return std::move(*failure);
}

// Works on ids chosen by the caller and keeps going past a note that fails, logging it instead. It
// returns only the two totals, without per-link reports, and does not itself call onNotesChanged
// or rebuildDerived.
QCoro::Task<Json> AgentApiController::doResolveLinks(QStringList noteIds) {
    QList<std::pair<bool, QString>> pairs;
    const QList<AgentNoteInfo> all = m_host->getNotes();
    for (const QString &id : noteIds) {
        // An id not found among the host's notes keeps false and is therefore tried; it is skipped
        // later if no stored object can be read for it.
        bool np = false;
        for (const AgentNoteInfo &n : all)
            if (n.id == id)
                np = n.hasNotePassword;
        pairs.append({np, id});
    }
    const ResolveTargetPartition partition = partitionResolveTargets(pairs);
    const auto resolver = [this](const QString &text) { return resolveWikiLinkTitle(text); };
    int totalResolved = 0, totalUnresolved = 0;
    for (const QString &id : partition.ids) {
        std::optional<Json> stored;
        ResolveDocOutcome outcome;
        // Set only after the document was resolved without an exception, so a note that is
        // unreadable, not an object or malformed halfway is neither written nor counted.
        bool ok = false;
        try {
            stored = co_await m_host->readPrimaryJson(id);
            if (stored && stored->is_object()) {
                if (!stored->contains("doc") || (*stored)["doc"].is_null())
                    (*stored)["doc"] = Json::object();
                outcome = resolveWikiLinksInDoc((*stored)["doc"], resolver);
                ok = true;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] wiki links of a note skipped: " + QString::fromUtf8(e.what());
        }
        if (!ok)
            continue;
        if (outcome.changed) {
            try {
                co_await writeNoteDocument(id, std::move(*stored));
            } catch (const std::exception &e) {
                qWarning().noquote() << "[AgentAPI] wiki links of a note not written: " + QString::fromUtf8(e.what());
            }
        }
        totalResolved += outcome.resolved;
        totalUnresolved += outcome.unresolved;
    }
    Json out;
    out["totalResolved"] = totalResolved;
    out["totalUnresolved"] = totalUnresolved;
    co_return out;
}

} // namespace zd
