#pragma once
// The agent API's request handlers and the rules they share: the security gates, the four
// permission switches, which notes an outside agent may see (hidden notes never; notes with
// a note password listed but not read), body reading and the audit log. The host (the home
// page) hands in its state through hooks; the controller fills the server's handler slots.
#include "services/agent_api/agent_api_server.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace zd {

struct AppSettings;
struct StandaloneReminder;

// One loaded note as the library holds it, in the library's order.
struct AgentNoteInfo {
    QString id;
    QString title;
    QStringList tags; // tag ids or names as the note lists them
    QString kind = QStringLiteral("note");
    bool pinned = false;
    bool hasNotePassword = false;
    qint64 createdMs = 0;
    qint64 updatedMs = 0;
    QString body; // the note's text as held in memory
};

// One link of the derived index.
struct AgentLinkEntry {
    QString sourceNoteId;
    QString targetNoteId;
    QString targetBlockId;
    QString context;
    QString sourceBlockId;
    QString targetHeading;
    QString kind;
};

struct AgentApiHost {
    std::function<QList<AgentNoteInfo>()> getNotes;
    std::function<std::optional<QString>()> getCurrentNoteId;
    std::function<bool(const QString &)> isNoteEditing;
    std::function<QCoro::Task<bool>(QString)> isNoteOpenInChildWindow;
    std::function<void(const QString &)> onNoteUpdated;
    std::function<QCoro::Task<void>()> onNotesChanged;
    std::function<AppSettings()> getSettings;
    // The open vault's root folder; raises StateError when no vault is open.
    std::function<QString()> vaultRoot;
    // The vault's hidden notes; raises when the set cannot be read.
    std::function<QSet<QString>()> hiddenNoteIds;
    // The stored note document, or none when it cannot be read.
    std::function<QCoro::Task<std::optional<Json>>(QString)> readPrimaryJson;
    std::function<QCoro::Task<void>(QString, Json)> writePrimaryJson;
    // Around a write of a note's stored document: the note's open editors save what they
    // hold first, and load the written document afterwards.
    std::function<QCoro::Task<void>(QString)> flushNoteEditors;
    std::function<QCoro::Task<void>(QString)> reloadNoteEditors;
    // The derived index's links; none while the index is not built.
    std::function<std::optional<QList<AgentLinkEntry>>(QString)> backlinksTo;
    std::function<std::optional<QList<AgentLinkEntry>>(QString)> outgoingFrom;
    std::function<QCoro::Task<void>()> rebuildDerived;
    // Tag id to display name; none for an unknown id.
    std::function<std::optional<QString>(QString)> tagName;
    // Keyword search ready (the derived index is built).
    std::function<bool()> searchReady;
    std::function<bool()> embeddingsAvailable;
    // Runs the body holding the note's write lock, so no save of the note lands in between.
    std::function<QCoro::Task<void>(QString, std::function<QCoro::Task<void>()>)> withNoteWriteLock;
};

struct AuditLogEntry {
    QDateTime ts;
    QString method;
    QString path;
    int status = 0;
    std::optional<qint64> contentLength;
    std::optional<QString> noteId;
    std::optional<QString> action;
    Json toJson() const;
};

// A request could not be served as asked; `body` is the answer (its "status" the code).
// Not a std::exception: the handlers' own error answers (500) never take it for a failure.
class AgentApiRefusal {
public:
    explicit AgentApiRefusal(Json body);
    const Json &body() const { return *m_body; }

private:
    std::shared_ptr<Json> m_body;
};

class AgentApiController {
public:
    explicit AgentApiController(AgentApiHost host);
    ~AgentApiController();
    static AgentApiController *current();

    void registerHandlers();
    void dispose();

    // ---- shared checks: none to go on, else the refusal ----
    std::optional<Json> checkSecurityGates() const;
    std::optional<Json> checkReadPermission() const;
    std::optional<Json> checkCreatePermission() const;
    std::optional<Json> checkModifyPermission() const;
    std::optional<Json> checkDeletePermission() const;
    std::optional<Json> agentWriteDenied(const QString &noteId) const;
    static Json npProtectedResponse(const QString &noteId);
    AgentApiHandler gated(AgentApiHandler handler);

    // ---- visibility; a hidden set that cannot be read refuses with 503 ----
    QSet<QString> hiddenIds() const;
    QList<AgentNoteInfo> agentVisibleNotes() const;
    bool agentCanRead(const QString &noteId) const;
    bool agentNpBlocked(const QString &noteId, bool hasNpHint) const;
    QCoro::Task<bool> isNoteBusy(QString noteId) const;

    static Json readBody(const AgentApiRequest &request, qint64 maxBytes = AgentApiServer::maxRequestSize);
    void logAudit(const QString &method, const QString &path, int status, std::optional<QString> noteId = {},
                  std::optional<QString> action = {}, std::optional<qint64> contentLength = {});
    QList<AuditLogEntry> auditLog() const { return m_audit; }
    static QString vaultDedupeKey(const QString &path);

    // ---- read routes ----
    QCoro::Task<Json> handleListNotes(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleGetNote(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleGetBacklinks(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleSearch(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleSemanticSearch(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> semanticSearchImpl(QString query, int limit, std::optional<double> minSimilarity);

    // ---- wiki links ----
    std::optional<QString> resolveWikiLinkTitle(const QString &text) const;
    QCoro::Task<Json> handleResolveLinks(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> resolveLinksImpl(bool dryRun, std::optional<QStringList> noteIds);
    QCoro::Task<Json> doResolveLinks(QStringList noteIds);

    // ---- reminders ----
    static Json reminderToJson(const StandaloneReminder &reminder);
    QCoro::Task<Json> handleListReminders(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleCreateReminder(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> createReminderFromBody(Json body);
    QCoro::Task<Json> handleUpdateReminder(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> updateReminderImpl(QString id, Json body);
    QCoro::Task<Json> handleDeleteReminder(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<void> applyReminder(QString noteId, Json value);
    QCoro::Task<void> clearReminder(QString noteId);

    // ---- MCP canvas tools ----
    QCoro::Task<Json> mcpInjectCanvas(Json args);
    QCoro::Task<Json> mcpGenerateCanvas(Json args);
    // Appends (or with "replace_canvases" swaps in) a canvas block in a note's stored
    // document: the note's editors save first, the read, change and write run under the
    // note's write lock, the editors load the result. {"blockId", "replacedCount"}; null when
    // the note has no stored document; {"writeError": text} when the write failed.
    QCoro::Task<Json> putCanvasIntoNote(QString noteId, QString mode, Json canvasData, std::optional<qint64> stampMicros);

    const AgentApiHost &host() const { return m_host; }

private:
    AppSettings settings() const;
    // Writes a note's stored document with its open editors flushed before and reloaded after.
    QCoro::Task<void> writeNoteDocument(QString noteId, Json document);
    Json noteSummary(const AgentNoteInfo &note) const;
    Json tagRefs(const QStringList &tags) const;

    // The JSON text of a long note's Markdown, kept while the note's text stays the same.
    QByteArray encodedMarkdown(const QString &noteId, const QString &markdown);
    struct EncodedText {
        QString source;
        QByteArray json;
    };

    AgentApiHost m_host;
    QList<AuditLogEntry> m_audit;
    QHash<QString, EncodedText> m_encodedMarkdown;
};

// The wiki-link helpers of one stored document.
struct WikiLinkReport {
    QString target;
    std::optional<QString> targetNoteId;
    QString status; // "resolved", "unresolved" or "already_resolved"
};
struct ResolveDocOutcome {
    QList<WikiLinkReport> links;
    bool changed = false;
    int resolved = 0;
    int unresolved = 0;
};
ResolveDocOutcome resolveWikiLinksInDoc(Json &doc, const std::function<std::optional<QString>(const QString &)> &resolver);

struct ResolveTargetPartition {
    QStringList ids;
    int skippedNp = 0;
};
ResolveTargetPartition partitionResolveTargets(const QList<std::pair<bool, QString>> &pairs);

} // namespace zd
