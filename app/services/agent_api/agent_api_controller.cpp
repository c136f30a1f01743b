/*
 * Keeps the rules that agent requests pass through and binds the controller's handlers to the
 * server's slots. A JSON route enters through `gated`, which runs the security gates and then the
 * handler; a refusal raised anywhere in between comes back as an ordinary JSON answer. Handlers
 * draw on the shared checks for permissions, hidden notes and note passwords, all of which ask the
 * host for its current state. Audit entries collect in one bounded list. `registerHandlers` has to
 * run before the server can reach this controller.
 */
#include "services/agent_api/agent_api_controller.h"

#include "core/settings/app_settings.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

namespace {

// The controller built last. The constructor sets it and the destructor clears it, so it is null
// while there is none.
AgentApiController *g_current = nullptr;

Json refusal(const char *error, int status) { return Json{{"error", error}, {"status", status}}; }

} // namespace

// The body sits behind a shared pointer, so copying the exception while it is thrown and caught
// shares one JSON value instead of duplicating it.
AgentApiRefusal::AgentApiRefusal(Json body) : m_body(std::make_shared<Json>(std::move(body))) {}

// Optional members are left out when unset, and the two texts also when empty. A `contentLength`
// of 0 is still written, since only its presence is tested.
Json AuditLogEntry::toJson() const {
    Json out;
    // The text carries no zone mark, so its meaning depends on the entry: local time for those
    // from `auditLog()`, UTC for those still in `m_audit`.
    out["ts"] = toStd(ts.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    out["method"] = toStd(method);
    out["path"] = toStd(path);
    out["status"] = status;
    if (contentLength)
        out["contentLength"] = *contentLength;
    if (noteId && !noteId->isEmpty())
        out["noteId"] = toStd(*noteId);
    if (action && !action->isEmpty())
        out["action"] = toStd(*action);
    return out;
}

AgentApiController::AgentApiController(std::unique_ptr<AgentApiHost> host, std::function<TagService *()> tags,
                                       std::function<EncryptedRepo *()> store)
    : m_host(std::move(host)), m_tags(std::move(tags)), m_store(std::move(store)) {
    g_current = this;
}

// The provider is asked on each call, so a vault opened or closed in between is noticed. An empty
// provider counts as no open vault, because calling an empty `std::function` would raise a
// different exception.
TagService &AgentApiController::openTags() const {
    TagService *tags = m_tags ? m_tags() : nullptr;
    if (!tags)
        throw StateError(QStringLiteral("No vault is open"));
    return *tags;
}

AgentApiController::~AgentApiController() {
    // A newer controller may already have taken the place. Clearing it unconditionally would then
    // leave `current()` null although a live controller exists.
    if (g_current == this)
        g_current = nullptr;
}

AgentApiController *AgentApiController::current() { return g_current; }

AppSettings AgentApiController::settings() const { return m_host->getSettings(); }

// Clears the slots before filling them, so a second call replaces the earlier bindings. The
// lambdas hold a plain `this` and do not keep the controller alive.
void AgentApiController::registerHandlers() {
    AgentApiServer &server = AgentApiServer::instance();
    server.clearHandlers();
    using S = AgentApiSlot;
    // Turns a member function into a slot handler and wraps it in `gated`. A new JSON route should
    // be bound through this, otherwise its handler runs without the gates.
    auto bind = [this](QCoro::Task<Json> (AgentApiController::*fn)(AgentApiRequestPtr, AgentApiParams)) {
        return gated([this, fn](AgentApiRequestPtr r, AgentApiParams p) { return (this->*fn)(std::move(r), std::move(p)); });
    };
    server.setHandler(S::listNotes, bind(&AgentApiController::handleListNotes));
    server.setHandler(S::getNote, bind(&AgentApiController::handleGetNote));
    server.setHandler(S::getBacklinks, bind(&AgentApiController::handleGetBacklinks));
    server.setHandler(S::search, bind(&AgentApiController::handleSearch));
    server.setHandler(S::semanticSearch, bind(&AgentApiController::handleSemanticSearch));
    server.setHandler(S::resolveLinks, bind(&AgentApiController::handleResolveLinks));
    server.setHandler(S::listReminders, bind(&AgentApiController::handleListReminders));
    server.setHandler(S::createReminder, bind(&AgentApiController::handleCreateReminder));
    server.setHandler(S::updateReminder, bind(&AgentApiController::handleUpdateReminder));
    server.setHandler(S::deleteReminder, bind(&AgentApiController::handleDeleteReminder));
    server.setHandler(S::createNote, bind(&AgentApiController::handleCreateNote));
    server.setHandler(S::updateNote, bind(&AgentApiController::handleUpdateNote));
    server.setHandler(S::deleteNote, bind(&AgentApiController::handleDeleteNote));
    server.setHandler(S::uploadResource, bind(&AgentApiController::handleUploadResource));
    server.setHandler(S::getTags, bind(&AgentApiController::handleGetTags));
    server.setHandler(S::ensureTags, bind(&AgentApiController::handleEnsureTags));
    server.setHandler(S::updateTag, bind(&AgentApiController::handleUpdateTag));
    server.setHandler(S::deleteTag, bind(&AgentApiController::handleDeleteTag));
    // A stream handler yields no JSON, while `gated` delivers a refusal as its JSON result, so
    // that wrapper does not fit here.
    server.setStreamHandler(S::aiChat, [this](AgentApiRequestPtr r, AgentApiParams p) { return handleAiChat(std::move(r), std::move(p)); });
    // The MCP endpoint runs the security gates itself, inside its JSON-RPC answer.
    server.setStreamHandler(S::mcp, [this](AgentApiRequestPtr r, AgentApiParams p) { return handleMcpJsonRpc(std::move(r), std::move(p)); });
    // Batch and events register here once they exist; until then their routes answer 501.
}

void AgentApiController::dispose() {}

// Only `AgentApiRefusal` becomes an answer here; other exceptions, such as the `StateError` for a
// closed vault, travel on to the caller. The captures live in the lambda object and not in the
// coroutine's frame, so the stored handler must outlive every call still running.
AgentApiHandler AgentApiController::gated(AgentApiHandler handler) {
    return [this, handler](AgentApiRequestPtr request, AgentApiParams params) -> QCoro::Task<Json> {
        try {
            if (auto refused = checkSecurityGates())
                co_return std::move(*refused);
        } catch (const AgentApiRefusal &r) {
            co_return r.body();
        }
        std::optional<Json> refused;
        Json result;
        try {
            result = co_await handler(std::move(request), std::move(params));
        } catch (const AgentApiRefusal &r) {
            refused = r.body();
        }
        if (refused)
            co_return std::move(*refused);
        co_return result;
    };
}

// The first gate that fails decides the answer: consent, then pause, then the vault's own switch.
// The vault root is asked for last because that raises when no vault is open, so a missing consent
// is reported even then.
std::optional<Json> AgentApiController::checkSecurityGates() const {
    const AppSettings s = settings();
    if (!s.aiAgentApiConsentGiven)
        return refusal("consent_required", 403);
    if (s.aiAgentApiPaused)
        return refusal("ai_paused", 403);
    // Both sides go through the same key, so a vault stored as `C:\Notes` matches a root given as
    // `C:/Notes`.
    const QString key = vaultDedupeKey(m_host->vaultRoot());
    for (const QString &disabled : s.aiAgentApiDisabledVaults)
        if (vaultDedupeKey(disabled) == key)
            return refusal("vault_ai_disabled", 403);
    return std::nullopt;
}

// Settings are fetched anew on each call, so a changed switch counts from the next check on. The
// three checks below work the same way, each with its own switch.
std::optional<Json> AgentApiController::checkReadPermission() const {
    if (settings().aiAgentApiAllowRead)
        return std::nullopt;
    return refusal("Read permission denied", 403);
}
std::optional<Json> AgentApiController::checkCreatePermission() const {
    if (settings().aiAgentApiAllowCreate)
        return std::nullopt;
    return refusal("Create permission denied", 403);
}
std::optional<Json> AgentApiController::checkModifyPermission() const {
    if (settings().aiAgentApiAllowModify)
        return std::nullopt;
    return refusal("Modify permission denied", 403);
}
std::optional<Json> AgentApiController::checkDeletePermission() const {
    if (settings().aiAgentApiAllowDelete)
        return std::nullopt;
    return refusal("Delete permission denied", 403);
}

// Tests visibility only, not the modify or delete switch, which callers check separately. The
// answer is 404 so that a hidden note looks like a missing one. An id that belongs to no note
// passes.
std::optional<Json> AgentApiController::agentWriteDenied(const QString &noteId) const {
    if (agentCanRead(noteId))
        return std::nullopt;
    return refusal("Not found", 404);
}

// Unlike the answer for a hidden note, this one admits that the note exists; `code` lets a client
// tell it from other 403 answers.
Json AgentApiController::npProtectedResponse(const QString &noteId) {
    return Json{{"error", "This note is protected by a note password; AI cannot read it."},
                {"code", "note_password_protected"},
                {"noteId", toStd(noteId)},
                {"status", 403}};
}

QSet<QString> AgentApiController::hiddenIds() const {
    try {
        return m_host->hiddenNoteIds();
    } catch (const std::exception &e) {
        // Which notes are hidden is unknown: show none rather than all.
        qWarning().noquote() << "[AgentAPI] hidden notes unreadable, refusing: " + QString::fromUtf8(e.what());
        throw AgentApiRefusal(refusal("Hidden notes cannot be read", 503));
    }
}

QList<AgentNoteInfo> AgentApiController::agentVisibleNotes() const {
    const QList<AgentNoteInfo> all = m_host->getNotes();
    const QSet<QString> hidden = hiddenIds();
    // Qt's list is implicitly shared, so this common return copies no entries.
    if (hidden.isEmpty())
        return all;
    QList<AgentNoteInfo> out;
    out.reserve(all.size());
    for (const AgentNoteInfo &n : all)
        if (!hidden.contains(n.id))
            out.append(n);
    return out;
}

// True also for an id no note has: it says "not hidden", not "exists".
bool AgentApiController::agentCanRead(const QString &noteId) const { return !hiddenIds().contains(noteId); }

// A true hint settles the matter without a search. A false one means only that the caller does not
// know, so the note list decides; an id missing from it counts as not blocked.
bool AgentApiController::agentNpBlocked(const QString &noteId, bool hasNpHint) const {
    if (hasNpHint)
        return true;
    const QList<AgentNoteInfo> notes = m_host->getNotes(); // const: walked without a copy
    for (const AgentNoteInfo &n : notes)
        if (n.id == noteId)
            return n.hasNotePassword;
    return false;
}

QCoro::Task<bool> AgentApiController::isNoteBusy(QString noteId) const {
    // The cheap local test comes first; child windows are asked only when the note is not being
    // edited here.
    if (m_host->isNoteEditing(noteId))
        co_return true;
    co_return co_await m_host->isNoteOpenInChildWindow(noteId);
}

// A body of exactly `maxBytes` still passes. An empty one reads as an empty object, so handlers
// can look up members without a special case.
Json AgentApiController::readBody(const AgentApiRequest &request, qint64 maxBytes) {
    if (request.body.size() > maxBytes)
        throw StateError(QStringLiteral("Request body exceeds limit (") + QString::number(maxBytes / 1024) +
                         QStringLiteral("KB)"));
    if (request.body.isEmpty())
        return Json::object();
    const QString text = QString::fromUtf8(request.body);
    // `QString::fromUtf8` replaces invalid bytes instead of failing. Encoding the text again then
    // gives different bytes, which is how bad input is noticed.
    if (text.toUtf8() != request.body)
        throw FormatError(QStringLiteral("Request body is not valid UTF-8"));
    auto parsed = parseJson(request.body);
    if (!parsed)
        throw FormatError(QStringLiteral("Request body is not valid JSON"));
    if (!parsed->is_object())
        throw FormatError(QStringLiteral("Request body must be a JSON object"));
    return std::move(*parsed);
}

void AgentApiController::logAudit(const QString &method, const QString &path, int status,
                                  std::optional<QString> noteId, std::optional<QString> action,
                                  std::optional<qint64> contentLength) {
    AuditLogEntry e;
    // Taken in UTC, which needs no look-up of the local zone (that reads the zone file's
    // status on every request); auditLog() hands the entries over in local time.
    e.ts = QDateTime::currentDateTimeUtc();
    e.method = method;
    e.path = path;
    e.status = status;
    e.noteId = std::move(noteId);
    e.action = std::move(action);
    e.contentLength = contentLength;
    m_audit.append(std::move(e));
    // Keeps the newest 1000 entries: the 1001st append makes the surplus 1, and the entry at the
    // front, the oldest, goes.
    if (m_audit.size() > 1000)
        m_audit.erase(m_audit.begin(), m_audit.begin() + (m_audit.size() - 1000));
}

QList<AuditLogEntry> AgentApiController::auditLog() const {
    // Works on a copy, so the stored times stay in UTC and repeated calls do not convert them
    // twice.
    QList<AuditLogEntry> out = m_audit;
    for (AuditLogEntry &e : out)
        e.ts = e.ts.toLocalTime();
    return out;
}

// Unifies the separators only. Letter case and a trailing slash still count, so `C:/Notes` and
// `C:/Notes/` give different keys.
QString AgentApiController::vaultDedupeKey(const QString &path) {
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

// When the write raises, neither the reload nor the notification happens, so open editors keep
// what they hold.
QCoro::Task<void> AgentApiController::writeNoteDocument(QString noteId, Json document) {
    // An open editor's debounced save would land after this write and undo it: save what it
    // holds first, write, then have it load what was written.
    co_await m_host->flushNoteEditors(noteId);
    co_await m_host->writePrimaryJson(noteId, std::move(document));
    co_await m_host->reloadNoteEditors(noteId);
    m_host->onNoteUpdated(noteId);
}

} // namespace zd
