#pragma once
// The agent API's request handlers and the rules they share: the security gates, the four
// permission switches, which notes an outside agent may see (hidden notes never; notes with
// a note password listed but not read), body reading and the audit log. The host (the home
// page) hands in its state through an interface; the controller fills the server's handler slots.
#include "services/agent_api/agent_api_server.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct AppSettings;
class AsyncMutex;
class SlidesGenerationService;
struct StandaloneReminder;
struct ActionDef;
class ActionExecutor;
class EncryptedRepo;
class TagService;
struct WorkspaceContext;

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
    QString refId;
};

// ---- note writes: what the host is told and gives back ----
// A change of a note's index record (and of its in-memory library entry); unset members stay.
struct AgentNoteChange {
    std::optional<QString> title;
    std::optional<QStringList> tagIds;
    std::optional<bool> pinned;
    std::optional<qint64> createdMs;
    std::optional<std::optional<qint64>> dueDateMs; // set: given (inner none clears it)
    std::optional<QString> taskStatus;
    std::optional<QString> taskPriority;
    bool styleOverrideChanged = false;
};
struct AgentNewNote {
    QString kind; // the mapped kind name
    QString title;
    QStringList tagIds;
};
struct AgentCreatedNote {
    QString id;
    qint64 createdMs = 0;
};

// What the host (the home page) hands the controller: its state and the note store's
// operations. The home page's adapter implements every method.
class AgentApiHost {
public:
    virtual ~AgentApiHost() = default;

    virtual QList<AgentNoteInfo> getNotes() const = 0;
    virtual std::optional<QString> getCurrentNoteId() const = 0;
    virtual bool isNoteEditing(const QString &) const = 0;
    virtual QCoro::Task<bool> isNoteOpenInChildWindow(QString) const = 0;
    virtual void onNoteUpdated(const QString &) const = 0;
    virtual QCoro::Task<void> onNotesChanged() const = 0;
    virtual AppSettings getSettings() const = 0;
    // The open vault's root folder; raises StateError when no vault is open.
    virtual QString vaultRoot() const = 0;
    // The vault's hidden notes; raises when the set cannot be read.
    virtual QSet<QString> hiddenNoteIds() const = 0;
    // The stored note document, or none when it cannot be read.
    virtual QCoro::Task<std::optional<Json>> readPrimaryJson(QString) const = 0;
    // A stored note document as Markdown without front matter (note id, document, title,
    // created and updated times in milliseconds, 0 when unknown); raises when the document
    // cannot be converted. The document stays alive until the rendering is done.
    virtual QCoro::Task<QString> renderMarkdown(QString, const Json &, QString, qint64, qint64) const = 0;
    virtual QCoro::Task<void> writePrimaryJson(QString, Json) const = 0;
    // Around a write of a note's stored document: the note's open editors save what they
    // hold first, and load the written document afterwards.
    virtual QCoro::Task<void> flushNoteEditors(QString) const = 0;
    virtual QCoro::Task<void> reloadNoteEditors(QString) const = 0;
    // The derived index's links; none while the index is not built.
    virtual std::optional<QList<AgentLinkEntry>> backlinksTo(QString) const = 0;
    virtual std::optional<QList<AgentLinkEntry>> outgoingFrom(QString) const = 0;
    virtual QCoro::Task<void> rebuildDerived() const = 0;
    // Tag id to display name; none for an unknown id.
    virtual std::optional<QString> tagName(QString) const = 0;
    // Keyword search ready (the derived index is built).
    virtual bool searchReady() const = 0;
    virtual bool embeddingsAvailable() const = 0;

    // ---- note writes ----
    // Makes a new note (its own key, first file and index record).
    virtual QCoro::Task<AgentCreatedNote> makeNote(AgentNewNote) const = 0;
    // Writes the stored document and applies the index change with the same write.
    virtual QCoro::Task<void> writeNoteIndexed(QString, Json, AgentNoteChange) const = 0;
    // Runs a read-change-write of the note's stored document under the note's write lock,
    // the one its editors' saves take (the editors are flushed before, outside it).
    virtual QCoro::Task<void> withNoteWriteLock(QString, std::function<QCoro::Task<void>()>) const = 0;
    // Moves the note to the vault's trash.
    virtual QCoro::Task<void> trashNote(QString) const = 0;
    virtual QCoro::Task<QStringList> attachmentNames(QString) const = 0;
    // Stores bytes as an attachment of the note (bytes, note id, name); gives the file's path.
    virtual QCoro::Task<QString> saveAttachment(QByteArray, QString, QString) const = 0;
    // The id of the live tag of that name, created when there is none.
    virtual QString ensureTag(QString) const = 0;
    // The id of the live tag of that name; none when no tag has it (nothing is created).
    virtual std::optional<QString> findTagId(QString) const = 0;
    virtual QCoro::Task<void> updateDerivedNote(QString) const = 0;
    // Brings the library's entry of the note in line with a change written.
    virtual void mirrorNoteEntry(QString, AgentNoteChange) const = 0;
    // Drops the note's entries from the library.
    virtual void removeNoteEntry(QString) const = 0;
    // ---- slide decks (they take the note's write lock through `withNoteWriteLock`) ----
    // Writes the stored document and marks the note's index record as a deck.
    virtual QCoro::Task<void> writeDeckDocument(QString, Json) const = 0;
    // A new note of kind "note" holding the deck, titled `title`; its id.
    virtual QCoro::Task<QString> createDeckNote(Json deck, QString title) const = 0;
    // Puts `deck` into the note's first deck block; false when that failed.
    virtual QCoro::Task<bool> updateDeckData(Json deck, QString noteId) const = 0;
    // The deck generation used by the tools; none takes the process-wide one.
    virtual SlidesGenerationService *slides() const = 0;

    // ---- MCP note tools ----
    // Runs a change of the home page's state (the note list, the shown note) as one update.
    virtual void refreshUi() const = 0;
    // Creates one note from the create fields ("title", "content", "tags", "kind", ...) as
    // the note service does, with `resolveWikiLink` for "[[Title]]" links; answers the new
    // note's summary {"id", "title", "tags", "kind", "createdMs", "warnings"?}.
    virtual QCoro::Task<Json> createNote(Json fields,
                                         std::function<std::optional<QString>(const QString &)> resolveWikiLink) const = 0;
    // Creates many notes at once; answers {"results": [...], "successCount"} in input order.
    virtual QCoro::Task<Json> createNotesBatch(
        Json notes, std::function<std::optional<QString>(const QString &)> resolveWikiLink) const = 0;
    // The tag service's batch mode around many tag writes; the end waits for its save.
    virtual void beginTagBatch() const = 0;
    virtual QCoro::Task<void> endTagBatch() const = 0;
    // An attachment's bytes, decrypted (the last path component of the name is used);
    // raises when it cannot be read.
    virtual QCoro::Task<QByteArray> readAttachment(QString noteId, QString name) const = 0;
    // The derived tag index's tag ids of a note.
    virtual QStringList noteTagIds(QString) const = 0;
    // The derived graph walk around a note; none while the index is not built.
    virtual std::optional<Json> graphSlice(QString centerId, int depth, int maxNodes,
                                           QSet<QString> excludeIds) const = 0;
    // The note's plain text as the derived search index holds it; none without an entry.
    virtual std::optional<QString> searchEntryText(QString) const = 0;
};

// One tool implementation of the MCP catalogue: the call's arguments in, the result object out.
using McpToolImpl = std::function<QCoro::Task<Json>(Json args)>;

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
    // `tags` gives the open vault's tag service the tag routes read and change, `store` its
    // store the MCP actions work on; each is read at the time of a call (null while no vault
    // is open).
    AgentApiController(std::unique_ptr<AgentApiHost> host, std::function<TagService *()> tags,
                       std::function<EncryptedRepo *()> store);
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
    // The latest requests, oldest first, their times in local time.
    QList<AuditLogEntry> auditLog() const;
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

    // ---- note writes ----
    QCoro::Task<Json> handleCreateNote(AgentApiRequestPtr request, AgentApiParams params);
    // One note made from the create fields; its summary {"id", "title", "tags", "kind",
    // "createdMs", "warnings"?}. Raises on a member of the wrong type or a store failure.
    QCoro::Task<Json> createNoteFromFields(Json fields);
    // Each element made as above, in order: {"results": [summary + "status" 201 | error
    // object], "successCount"}.
    QCoro::Task<Json> createNotesFromFields(Json notes);
    QCoro::Task<Json> handleUpdateNote(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> updateNoteCore(QString noteId, Json body);
    // Also the protocol's delete tool: no request, "id" in the parameters.
    QCoro::Task<Json> handleDeleteNote(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleUploadResource(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> uploadResourceImpl(QString noteId, Json body);
    static QString uploadStorageName(const QString &fileName);
    static QString extensionFromMime(const std::optional<QString> &mime);
    // The first of name, "stem-2.ext", "stem-3.ext", ... that is not among the taken names.
    static QString freeAttachmentName(const QString &name, const QStringList &taken);
    static constexpr qint64 maxResourceBytes = 10'485'760;
    // The protocol's tools over the same operations ("id", resp. "noteId", in the arguments).
    QCoro::Task<Json> mcpUpdateNote(Json args);
    QCoro::Task<Json> mcpUploadResource(Json args);
    // ---- MCP slide decks ----
    QCoro::Task<Json> mcpInjectSlides(Json args);
    QCoro::Task<Json> mcpGenerateSlides(Json args);

    // ---- MCP endpoint, tool catalogue and note tools ----
    static Json legacyMcpToolLiterals();
    // The 40 published tool names in their order.
    static QStringList mcpToolNames();
    Json registryMcpToolDefs();
    // Raises when a published name has no definition.
    Json mcpToolDefinitions();
    QList<std::shared_ptr<const ActionDef>> mcpAdapterActions();
    // The implementation bound to an adapter tool; none while that tool is not built.
    std::optional<McpToolImpl> mcpToolBinding(const QString &name);
    QCoro::Task<void> handleMcpJsonRpc(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<void> handleMcpToolCall(AgentApiRequestPtr request, Json id, Json params);
    QCoro::Task<Json> executeMcpTool(QString name, Json args);
    QCoro::Task<Json> executeRegistryTool(QString name, Json args);
    std::optional<Json> mcpPermissionFor(const ActionDef &action) const;
    ActionExecutor &mcpExecutor();
    WorkspaceContext buildHeadlessMcpContext() const;
    // Writes {"jsonrpc", "id", "result" | "error"} with status 200 and ends the response.
    static void mcpRespond(const AgentApiRequest &request, const Json &id, const char *member, const Json &value);
    QCoro::Task<Json> mcpSearch(Json args);
    QCoro::Task<Json> mcpFindRelated(Json args);
    QCoro::Task<Json> mcpReadResource(Json args);
    QCoro::Task<Json> mcpGraph(Json args);
    QCoro::Task<Json> mcpCreateNote(Json args);
    QCoro::Task<Json> mcpCreateNotesBatch(Json args);
    QCoro::Task<Json> mcpEnsureTags(Json args);
    static std::optional<QString> mimeFromName(const QString &name);
    // The action families the MCP executor is filled from, in fill order; tests replace them.
    struct McpActionFamilies {
        QList<std::shared_ptr<const ActionDef>> search, decoration, export_, section;
    };
    static McpActionFamilies defaultMcpActionFamilies();
    void setMcpActionFamilies(McpActionFamilies families);
    // ---- tags and the AI chat ----
    // `handleGetTags` takes a null request; `handleDeleteTag` reads "id" from its parameters.
    QCoro::Task<Json> handleGetTags(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> handleEnsureTags(AgentApiRequestPtr request, AgentApiParams params);
    // Applies tag definitions in one batch; answers once its save is done.
    QCoro::Task<Json> ensureTagsFromSpecs(Json specs);
    QCoro::Task<Json> handleUpdateTag(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> updateTagImpl(QString id, Json body);
    QCoro::Task<Json> handleDeleteTag(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<void> handleAiChat(AgentApiRequestPtr request, AgentApiParams params);
    QCoro::Task<Json> mcpAiChat(Json args);
    // ---- MCP canvas tools ----
    QCoro::Task<Json> mcpInjectCanvas(Json args);
    QCoro::Task<Json> mcpGenerateCanvas(Json args);
    // Appends (or with "replace_canvases" swaps in) a canvas block in a note's stored
    // document: the note's editors save first, the read, change and write run under the
    // note's write lock, the editors load the result. {"blockId", "replacedCount"}; null when
    // the note has no stored document; {"writeError": text} when the write failed.
    QCoro::Task<Json> putCanvasIntoNote(QString noteId, QString mode, Json canvasData, std::optional<qint64> stampMicros);

    const AgentApiHost &host() const { return *m_host; }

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

    // The open vault's tag service; raises StateError while no vault is open.
    TagService &openTags() const;

    std::unique_ptr<AgentApiHost> m_host;
    std::function<TagService *()> m_tags;
    std::function<EncryptedRepo *()> m_store;
    QList<AuditLogEntry> m_audit;
    QHash<QString, EncodedText> m_encodedMarkdown;
    // Note writes: one read-change-write of a note's document at a time.
    std::shared_ptr<AsyncMutex> noteWriteLock(const QString &noteId);
    QHash<QString, std::weak_ptr<AsyncMutex>> m_noteWriteLocks;
    std::shared_ptr<ActionExecutor> m_mcpExecutor;
    std::shared_ptr<McpActionFamilies> m_mcpFamilies;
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

// Tags: a colour name of the table ("red", "teal", ...; compared lower-cased) as its hex
// text; a text starting with "#" unchanged; none for none, an empty text or another name.
std::optional<QString> resolveApiColorToHex(const std::optional<QString> &text);

} // namespace zd
