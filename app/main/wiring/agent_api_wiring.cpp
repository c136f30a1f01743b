/*
 * Connects the agent API to the home page: an adapter answers the controller's calls from the
 * page, its open vault and the process-wide services, and the functions at the end start, restart
 * and stop the server. The adapter looks the vault session up when it is called instead of keeping
 * it, because the vault can change or close under it. One controller sits in a static slot and is
 * replaced at each update. Server starts first await a configuration with the token and, for
 * remote access, a certificate, and the page is checked again after each of those waits.
 */
#include "main/wiring/agent_api_wiring.h"

#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/tags/tag_service.h"
#include "core/settings/app_settings.h"
#include "export/renderers/markdown_renderer.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "models/note/shared_json.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_controller.h"
#include "services/agent_api/agent_api_server.h"
#include "services/agent_api/input_sanitizer.h"
#include "services/notes/note_service.h"
#include "models/slides/deck_document.h"
#include "main/home/home_page_child_windows.h"
#include "services/saving/pane_save_road.h"
#include "services/slides/slides_generation_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QPointer>

#include <chrono>
#include <memory>

namespace zd {

namespace {

// Holds the one controller of the process, created by updateAgentApiServer() and released by
// disposeAgentApi(). The slot is empty before the first and after the second.
std::unique_ptr<AgentApiController> &controllerSlot() {
    static std::unique_ptr<AgentApiController> controller;
    return controller;
}

// Turns index entries into the API's link form, with missing optional fields as empty strings. The
// result is always engaged, even for an empty list; the optional return type matches the callers,
// which use none to say that the index is not ready.
std::optional<QList<AgentLinkEntry>> links(const QList<BacklinkIndexEntry> &entries) {
    QList<AgentLinkEntry> out;
    for (const BacklinkIndexEntry &e : entries) {
        AgentLinkEntry l;
        l.sourceNoteId = e.noteId;
        l.targetNoteId = e.targetNoteId;
        l.targetBlockId = e.targetBlockId.value_or(QString());
        l.context = e.context.value_or(QString());
        l.sourceBlockId = e.sourceBlockId.value_or(QString());
        l.targetHeading = e.targetHeading.value_or(QString());
        l.kind = e.kind.value_or(QString());
        l.refId = e.refId;
        out.append(l);
    }
    return out;
}

// Writes a deck's stored document into the store and marks the note's index record as a deck.
QCoro::Task<void> writeDeck(EncryptedRepo *repo, QString id, Json document) {
    // Being inside a coroutine, this error reaches the caller when it awaits the task, not at the
    // call itself.
    if (!repo)
        throw StateError(QStringLiteral("EncryptedRepo not initialized"));
    PrimaryJsonWriteOptions options;
    // Runs on the note's index record as part of the same store write, so the deck mark needs no
    // second write.
    options.mutateMeta = [](IndexRecord &record) { record.isDeck = true; };
    SharedJson shared(std::move(document));
    co_await repo->notes().writePrimaryJson(id, shared, std::move(options));
}

// The home page's side of the agent API. A coroutine copies the page pointer before anything
// else: it may run on after the host is gone.
class HomeAgentApiHost final : public AgentApiHost {
public:
    // The page is held through a guarded pointer that turns null when the page is destroyed; the
    // methods that use it check it first.
    explicit HomeAgentApiHost(HomePage &home) : m_page(&home) {}

    // The page's open vault, read at each call: the host lives on across vault switches.
    static VaultSession *sessionOf(const QPointer<HomePage> &page) { return page ? page->state().session() : nullptr; }
    VaultSession *session() const { return sessionOf(m_page); }
    EncryptedRepo *storeOrNull() const { return storeOf(session()); }
    // The open vault's tag service; raises StateError while no vault is open.
    TagService &tags() const {
        // The reference returned below belongs to the session, so it should be used at once and
        // not kept across a wait during which the vault could close.
        VaultSession *open = session();
        if (!open)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        return open->tags();
    }

    // Builds a fresh snapshot from the page's entries, so later changes to a note do not show in a
    // list already returned. A missing creation or update time becomes 0. Without a page the list
    // is empty.
    QList<AgentNoteInfo> getNotes() const override {
        QList<AgentNoteInfo> out;
        if (!m_page)
            return out;
        for (const auto &entry : m_page->state().notes()) {
            const NoteMeta &m = entry->meta();
            AgentNoteInfo n;
            n.id = entry->id();
            n.title = m.title;
            n.tags = m.displayTags(tagsOf(m_page->state().session()));
            n.kind = noteKindName(m.kind);
            n.pinned = m.pinned;
            n.hasNotePassword = m.hasNp;
            n.createdMs = m.created() ? m.created()->toMSecsSinceEpoch() : 0;
            n.updatedMs = m.updatedMs.value_or(0);
            n.body = entry->body();
            out.append(n);
        }
        return out;
    }
    // Returns a copy; once the page is gone, callers get default settings instead of an error.
    AppSettings getSettings() const override {
        return m_page ? m_page->state().settings() : AppSettings();
    }
    QString vaultRoot() const override {
        const EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        return repo->rootPath();
    }
    // Collects the ids from the store's index. It raises without a vault, because an empty set
    // would read as "no note is hidden".
    QSet<QString> hiddenNoteIds() const override {
        const EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        QSet<QString> ids;
        for (const IndexRecord &r : repo->index().items())
            if (r.hidden)
                ids.insert(r.id);
        return ids;
    }
    // True as soon as an editor for the note is mounted in the main page, whether or not it holds
    // unsaved changes.
    bool isNoteEditing(const QString &id) const override {
        return m_page && m_page->editors().findMountedEditorState(id) != nullptr;
    }
    // A note a live child window shows is busy too; in doubt (the windows cannot be listed)
    // it counts as open.
    QCoro::Task<bool> isNoteOpenInChildWindow(QString id) const override {
        const QPointer<HomePage> page = m_page;
        if (!page || !page->childWindows())
            co_return false;
        const bool open = co_await page->childWindows()->windows().isNoteOpenInChildWindow(std::move(id));
        co_return open;
    }
    // Unlike the writing calls, a closed vault is not an error here: it gives none.
    QCoro::Task<std::optional<Json>> readPrimaryJson(QString id) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            co_return std::nullopt;
        co_return co_await repo->notes().readPrimaryJson(id);
    }
    // The stored document is taken by reference, so the caller must keep it alive until the task
    // has finished.
    QCoro::Task<QString> renderMarkdown(QString id, const Json &stored, QString title, qint64 createdMs,
                                        qint64 updatedMs) const override {
        // A time of 0 or below means unknown and is left unset: createdMs 0 with updatedMs 5000
        // passes only the update time to the renderer.
        MarkdownNoteTimes times;
        if (createdMs > 0)
            times.createdMs = createdMs;
        if (updatedMs > 0)
            times.updatedMs = updatedMs;
        co_return co_await renderPrimaryJsonToMarkdown(std::move(id), stored, std::move(title), times);
    }
    // Writes the document without a change to the index record of its own; writeNoteIndexed() is
    // the variant that also updates title, tags and the other indexed fields.
    QCoro::Task<void> writePrimaryJson(QString id, Json document) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        SharedJson shared(std::move(document));
        co_await repo->notes().writePrimaryJson(id, shared);
    }
    // Awaits the save chain of the mounted editor, so that its pending edits are stored before the
    // caller goes on. Without a mounted editor there is nothing to wait for.
    QCoro::Task<void> flushNoteEditors(QString id) const override {
        const QPointer<HomePage> page = m_page;
        if (!page)
            co_return;
        if (EditorPaneSaveRoad *road = page->editors().findMountedEditorState(id))
            co_await road->flushSaveChainAsync();
    }
    // Reloads whichever note is given, current or not, and completes only after the editor has
    // loaded; onNoteUpdated() in contrast handles the current note alone and does not wait.
    QCoro::Task<void> reloadNoteEditors(QString id) const override {
        const QPointer<HomePage> page = m_page;
        if (!page)
            co_return;
        if (EditorPaneSaveRoad *road = page->editors().findMountedEditorState(id))
            co_await road->reloadFromPrimaryJson();
    }
    QCoro::Task<void> withNoteWriteLock(QString id, std::function<QCoro::Task<void>()> body) const override {
        co_await NoteService::instance().runUnderNoteWriteLock(std::move(id), std::move(body));
    }
    // None has two meanings here: the derived index is not ready, or it has no entry for this
    // note. Callers that must tell them apart can ask searchReady().
    std::optional<QString> searchEntryText(QString id) const override {
        if (!DerivedService::instance().isInitialized())
            return std::nullopt;
        const std::optional<SearchIndexEntry> entry = DerivedService::instance().getSearchEntry(id);
        return entry ? std::optional<QString>(entry->plainText) : std::nullopt;
    }
    // None means the index is not ready, while an empty list means that no links to the note were
    // found. outgoingFrom() keeps the same distinction.
    std::optional<QList<AgentLinkEntry>> backlinksTo(QString id) const override {
        if (!DerivedService::instance().isInitialized())
            return std::nullopt;
        return links(DerivedService::instance().getBacklinksTo(id));
    }
    std::optional<QList<AgentLinkEntry>> outgoingFrom(QString id) const override {
        if (!DerivedService::instance().isInitialized())
            return std::nullopt;
        return links(DerivedService::instance().getOutgoingLinksFrom(id));
    }
    QCoro::Task<void> rebuildDerived() const override {
        co_await DerivedService::instance().rebuildAll();
    }
    std::optional<QString> getCurrentNoteId() const override {
        if (!m_page || !m_page->state().currentNote())
            return std::nullopt;
        return m_page->state().currentNote()->id();
    }
    // A note written behind the editor's back: the main window's editor of it loads it again.
    void onNoteUpdated(const QString &id) const override {
        // Other notes are skipped even if an editor of theirs is mounted.
        if (!m_page || !m_page->state().currentNote() || m_page->state().currentNote()->id() != id)
            return;
        // This method cannot wait, being no coroutine, so the reload runs detached, with a label
        // that names the note.
        if (EditorPaneSaveRoad *road = m_page->editors().findMountedEditorState(id))
            runDetachedTask(road->reloadFromPrimaryJson(), QStringLiteral("[AgentAPI] reload ") + id);
    }
    QCoro::Task<void> onNotesChanged() const override {
        const QPointer<HomePage> page = m_page;
        if (page)
            co_await page->state().scan();
    }
    // Gives none both for an unknown tag and while no vault is open.
    std::optional<QString> tagName(QString id) const override {
        if (VaultSession *open = session())
            if (const std::optional<TagNode> tag = open->tags().getTag(id))
                return tag->name;
        return std::nullopt;
    }
    bool searchReady() const override {
        return DerivedService::instance().isInitialized();
    }
    bool embeddingsAvailable() const override {
        return EmbeddingService::instance().isAvailable();
    }
    // The tools' note creation runs through the controller's own, as the create route does.
    QCoro::Task<Json> createNote(Json fields, std::function<std::optional<QString>(const QString &)>) const override {
        // The controller is looked up at the time of the call, since an update may have replaced
        // it. The second parameter is unnamed because it is not used; createNotesBatch() works the
        // same way.
        AgentApiController *controller = AgentApiController::current();
        if (!controller)
            throw StateError(QStringLiteral("Agent API not running"));
        co_return co_await controller->createNoteFromFields(std::move(fields));
    }
    QCoro::Task<Json> createNotesBatch(Json notes,
                                       std::function<std::optional<QString>(const QString &)>) const override {
        AgentApiController *controller = AgentApiController::current();
        if (!controller)
            throw StateError(QStringLiteral("Agent API not running"));
        co_return co_await controller->createNotesFromFields(std::move(notes));
    }
    // Creates the note with its kind, tags and title only. The id and creation time come from the
    // record the store returned, so they match what was stored.
    QCoro::Task<AgentCreatedNote> makeNote(AgentNewNote newNote) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        const IndexRecord record = co_await repo->notes().create(newNote.kind, newNote.tagIds, newNote.title);
        AgentCreatedNote made;
        made.id = record.id;
        made.createdMs = record.created;
        co_return made;
    }
    QCoro::Task<void> writeNoteIndexed(QString id, Json document, AgentNoteChange change) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        PrimaryJsonWriteOptions options;
        // The change is captured by value because the callback is moved into the write and runs
        // from there. Fields that are not set leave the record as it is: a change holding just
        // pinned = true keeps title, tags, dates and task fields.
        options.mutateMeta = [change](IndexRecord &r) {
            if (change.title)
                r.title = *change.title;
            if (change.tagIds)
                r.tags = *change.tagIds;
            if (change.pinned)
                r.pinned = *change.pinned;
            if (change.createdMs)
                r.created = *change.createdMs;
            if (change.dueDateMs)
                r.dueDate = *change.dueDateMs;
            if (change.taskStatus)
                r.taskStatus = *change.taskStatus;
            if (change.taskPriority)
                r.taskPriority = *change.taskPriority;
        };
        SharedJson shared(std::move(document));
        co_await repo->notes().writePrimaryJson(id, shared, std::move(options));
    }
    // The note goes to the vault's trash through the store; the page's list is a separate matter,
    // handled by removeNoteEntry().
    QCoro::Task<void> trashNote(QString id) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        co_await repo->moveToTrash(id);
    }
    QCoro::Task<QStringList> attachmentNames(QString id) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        co_return co_await repo->notes().listAttachmentNames(id);
    }
    QCoro::Task<QString> saveAttachment(QByteArray bytes, QString id, QString name) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        co_return co_await repo->saveAttachment(std::move(bytes), id, name);
    }
    // Raises without an open vault, as there is nowhere to create the tag. findTagId() only looks
    // one up and answers none in that case.
    QString ensureTag(QString name) const override {
        return tags().ensureTagSync(name);
    }
    std::optional<QString> findTagId(QString name) const override {
        VaultSession *open = session();
        return open ? open->tags().findActiveTagIdByName(name) : std::nullopt;
    }
    // Skipped quietly while the index is not ready, so a note can be written before then without
    // an error from here.
    QCoro::Task<void> updateDerivedNote(QString id) const override {
        if (DerivedService::instance().isInitialized())
            co_await DerivedService::instance().updateNote(id);
    }
    // Applies a change to the page's in-memory entry so that it agrees with the record written by
    // writeNoteIndexed(). It stores nothing itself, and an id without an entry has no effect.
    void mirrorNoteEntry(QString id, AgentNoteChange change) const override {
        if (!m_page)
            return;
        for (const auto &entry : m_page->state().notes()) {
            if (entry->id() != id)
                continue;
            NoteMeta &m = entry->meta();
            if (change.title)
                entry->setTitle(*change.title);
            // The tag service of the open session goes along with the ids, because the entry takes
            // both.
            if (change.tagIds)
                entry->setTags(*change.tagIds, tagsOf(m_page->state().session()));
            if (change.pinned)
                entry->setPinned(*change.pinned);
            if (change.createdMs)
                m.setCreated(QDateTime::fromMSecsSinceEpoch(*change.createdMs));
            if (change.dueDateMs)
                m.dueDateMs = *change.dueDateMs;
            if (change.taskStatus)
                m.taskStatus = *change.taskStatus;
            if (change.taskPriority)
                m.taskPriority = *change.taskPriority;
            // Only marks the style override as not loaded; the new value is not carried in by this
            // method.
            if (change.styleOverrideChanged)
                m.styleOverrideLoaded = false;
        }
    }
    void removeNoteEntry(QString id) const override {
        if (!m_page)
            return;
        // Works on a copy of the list and hands it back through setNotes(), so the change goes
        // through the state's setter and not behind its back.
        auto notes = m_page->state().notes();
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&id](const auto &e) { return e->id() == id; }),
                    notes.end());
        m_page->state().setNotes(std::move(notes));
    }
    // ---- MCP tools ----
    QCoro::Task<QByteArray> readAttachment(QString noteId, QString name) const override {
        EncryptedRepo *repo = storeOrNull();
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        co_return co_await repo->notes().readAttachment(noteId, name);
    }
    // An empty list can mean that the note has no tags or that the index is not ready.
    QStringList noteTagIds(QString id) const override {
        if (!DerivedService::instance().isInitialized())
            return QStringList();
        return DerivedService::instance().getTagsForNote(id);
    }
    // Converts the slice to plain JSON with a "nodes" and an "edges" array. None means the index
    // is not ready; a ready index with an empty slice still gives both arrays, empty.
    std::optional<Json> graphSlice(QString centerId, int depth, int maxNodes, QSet<QString> exclude) const override {
        if (!DerivedService::instance().isInitialized())
            return std::nullopt;
        const GraphSlice slice = DerivedService::instance().getGraphSlice(centerId, depth, maxNodes, exclude);
        Json nodes = Json::array();
        for (const GraphSliceNode &n : slice.nodes)
            nodes.push_back(Json{{"id", toStd(n.id)}, {"label", toStd(n.label)}, {"inDegree", n.inDegree},
                                 {"outDegree", n.outDegree}, {"tags", toJsonArray(n.tags)}});
        Json edges = Json::array();
        for (const GraphSliceEdge &e : slice.edges)
            edges.push_back(Json{{"from", toStd(e.from)}, {"to", toStd(e.to)}, {"refId", toStd(e.refId)}});
        return Json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}};
    }
    // Opens a batch that endTagBatch() must close on the same session. Without a vault both calls
    // do nothing.
    void beginTagBatch() const override {
        if (VaultSession *open = session())
            open->tags().beginBatch();
    }
    QCoro::Task<void> endTagBatch() const override {
        VaultSession *open = session();
        if (!open)
            co_return;
        // The batch reports a failed save as a value; it is turned into an exception here so that
        // the caller cannot mistake it for success.
        const std::optional<TagSaveFailureKind> failed = co_await open->tags().endBatchChecked();
        if (failed)
            throw IoError(QStringLiteral("Tags could not be saved"));
    }
    // Nothing to run: the home page has no update of its own for it.
    void refreshUi() const override {}

    // ---- slide decks ----
    QCoro::Task<void> writeDeckDocument(QString id, Json document) const override {
        return writeDeck(storeOrNull(), std::move(id), std::move(document));
    }
    // Creates an ordinary note, reads back the document the store made for it, appends the deck to
    // that and writes it again as a deck. An error after the creation leaves the new note in the
    // vault, since nothing here removes it.
    QCoro::Task<QString> createDeckNote(Json deck, QString title) const override {
        const QPointer<HomePage> page = m_page;
        EncryptedRepo *repo = storeOf(sessionOf(page));
        if (!repo)
            throw StateError(QStringLiteral("EncryptedRepo not initialized"));
        const IndexRecord record = co_await repo->notes().create(QStringLiteral("note"), QStringList(),
                                                         InputSanitizer::sanitizeTitle(title));
        std::optional<Json> document = co_await repo->notes().readPrimaryJson(record.id);
        if (!document)
            throw StateError(QStringLiteral("Note not found after creation: ") + record.id);
        const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        injectDeckIntoPrimaryJson(*document, deck, DeckInjectMode::append, micros, QDateTime::currentMSecsSinceEpoch());
        // The store is looked up again because the vault may have closed during the waits above,
        // which would leave repo dangling; writeDeck() raises when none is open.
        co_await writeDeck(storeOf(sessionOf(page)), record.id, std::move(*document));
        co_return record.id;
    }
    // Replaces the data of the first deck block and leaves the rest of the document alone, apart
    // from its update time. False covers a missing document, one without blocks, one without a
    // deck block and any standard exception, which is logged.
    QCoro::Task<bool> updateDeckData(Json deck, QString id) const override {
        const QPointer<HomePage> page = m_page;
        try {
            EncryptedRepo *repo = storeOf(sessionOf(page));
            if (!repo)
                throw StateError(QStringLiteral("EncryptedRepo not initialized"));
            std::optional<Json> document = co_await repo->notes().readPrimaryJson(id);
            if (!document || !document->contains("doc") || !(*document)["doc"].contains("blocks"))
                co_return false;
            Json &blocks = (*document)["doc"]["blocks"];
            bool placed = false;
            // Stops at the first match: with the blocks paragraph, deck, deck, only the second is
            // changed. Entries that are not objects are skipped, as value() would throw on them.
            for (auto it = blocks.begin(); it != blocks.end() && !placed; ++it) {
                Json &block = it.value();
                if (!block.is_object() || block.value("type", Json()) != "deck")
                    continue;
                // Assigning a key needs an object, so missing content or content of another type
                // is replaced by an empty one first.
                if (!block.contains("content") || !block["content"].is_object())
                    block["content"] = Json::object();
                block["content"]["deck_data"] = deck;
                placed = true;
            }
            if (!placed)
                co_return false;
            // The time is set only where a "meta" object already exists; none is added to a
            // document without it.
            if (document->contains("meta") && (*document)["meta"].is_object())
                (*document)["meta"]["updated_at"] = QDateTime::currentMSecsSinceEpoch();
            co_await writeDeck(storeOf(sessionOf(page)), id, std::move(*document));
            co_return true;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NoteService] updateDeckData failed: " + errorMessage(e);
        }
        co_return false;
    }
    SlidesGenerationService *slides() const override { return &SlidesGenerationService::instance(); }

private:
    QPointer<HomePage> m_page;
};

// The configuration the server runs with, from the home page's settings: their port and
// remote access, the token in force (made and stored when there is none). Raises when no
// token can be had or the page closed meanwhile.
QCoro::Task<AgentApiConfig> serverConfig(QPointer<HomePage> page) {
    if (!page)
        throw StateError(QStringLiteral("the home page is closed"));
    // Copied, because the values are read again after the waits, when the page may be gone.
    AppSettings settings = page->state().settings();
    QCoro::Task<QString> tokenTask = AgentApiTokenStorage::migrateOrGenerate(settings);
    const QString token = co_await std::move(tokenTask);
    if (!page)
        throw StateError(QStringLiteral("the home page is closed"));
    AgentApiConfig config;
    config.port = settings.aiAgentApiPort;
    config.token = token;
    config.allowRemote = settings.aiAgentApiAllowRemote;
    config.allowedOrigins = settings.aiAgentApiAllowedOrigins;
    if (config.allowRemote) {
        // Remote clients are served over TLS only; without a certificate, loopback only.
        try {
            // Loaded only when remote access is on, so a loopback server needs no certificate. A
            // failure is logged and leaves config.tls unset without ending the start.
            QCoro::Task<HttpTlsIdentity> tlsTask = AgentApiTlsStorage::loadOrCreate();
            config.tls = co_await std::move(tlsTask);
            qInfo().noquote() << "[AgentAPI] remote certificate SHA-256: " + AgentApiTlsStorage::fingerprint(*config.tls);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] remote access off, no certificate: " + QString::fromUtf8(e.what());
        }
        if (!page)
            throw StateError(QStringLiteral("the home page is closed"));
    }
    co_return config;
}

// Starts the server in the background. Nobody awaits this task, so failures of the configuration
// and of the start are caught and logged here instead of being raised.
QCoro::Task<void> startServer(QPointer<HomePage> page) {
    AgentApiConfig config;
    try {
        QCoro::Task<AgentApiConfig> task = serverConfig(page);
        config = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] token unavailable, server not started: " + QString::fromUtf8(e.what());
        co_return;
    }
    try {
        AgentApiServer::instance().start(config);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] " + QString::fromUtf8(e.what());
    }
}

} // namespace

// Makes the controller anew, registers its handlers and then brings the server in line with the
// settings. A server already running is left as it is, so a changed port or token takes effect
// through restartAgentApiServer().
void updateAgentApiServer(HomePage &home) {
    const AppSettings &settings = home.state().settings();
    auto &controller = controllerSlot();
    const QPointer<HomePageState> page(&home.state());
    // The two callbacks look up the session at each call through a guarded pointer, so they follow
    // a vault switch and give null when the page or the vault is gone.
    controller = std::make_unique<AgentApiController>(
        std::make_unique<HomeAgentApiHost>(home),
        [page]() -> TagService * {
            VaultSession *session = page ? page->session() : nullptr;
            return session ? &session->tags() : nullptr;
        },
        [page] { return storeOf(page ? page->session() : nullptr); });
    // Registered before the server is started below, so that its first request already finds the
    // handlers.
    controller->registerHandlers();
    AgentApiServer &server = AgentApiServer::instance();
    // Both switches have to be on; turning off AI as a whole also stops the agent API.
    if (!(settings.aiEnabled && settings.aiAgentApiEnabled)) {
        if (server.isRunning())
            server.stop();
        return;
    }
    if (!server.isRunning())
        startServer(QPointer<HomePage>(&home));
}

// Stops the server first, so that it does not go on with old settings while the new configuration
// is awaited. With the API switched off it stays stopped. Unlike startServer(), failures are
// raised to the caller, and the server is then left stopped.
QCoro::Task<void> restartAgentApiServer(HomePage &home) {
    QPointer<HomePage> page(&home);
    AgentApiServer &server = AgentApiServer::instance();
    server.stop();
    const AppSettings &settings = home.state().settings();
    if (!(settings.aiEnabled && settings.aiAgentApiEnabled))
        co_return;
    QCoro::Task<AgentApiConfig> task = serverConfig(page);
    const AgentApiConfig config = co_await std::move(task);
    // Another start may have finished during the wait, so the state is checked again before
    // starting.
    if (!server.isRunning())
        server.start(config);
}

// Takes things down from the outside in: no more requests, then no handlers, and only then the
// controller that the handlers lead to. A second call finds the slot empty and skips the last
// step.
void disposeAgentApi() {
    AgentApiServer::instance().stop();
    AgentApiServer::instance().clearHandlers();
    if (auto &controller = controllerSlot()) {
        controller->dispose();
        controller.reset();
    }
}

} // namespace zd
