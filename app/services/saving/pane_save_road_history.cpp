// The pane's history triggers: an explicit save, the checkpoint after edits, switching to
// another note and closing record a snapshot of the editor's latest draft with the note's ink.
#include "core/history/note_history_service.h"
#include "core/history/restore_content_meta.h"
#include "core/tags/tag_service.h"
#include "models/note/note_document.h"
#include "models/note/note_tag_resolver.h"
#include "services/history/vault_history.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/pane_save_road.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDebug>

namespace zd {

namespace {

// The member of an object; null for anything else.
const Json &valueAt(const Json &object, const char *key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// The meta of the stored document the note service builds for the entry.
Json historyMetaOf(const NoteEntry &entry, const QString &noteId) {
    const Json emptyBody{{"root", Json::array()}, {"blocks", Json::object()}};
    // The snapshot's meta, also while no vault handed its tags (a pane closing after it).
    const NoteTagResolver &tags = tagsOrUnloaded(NoteService::instance().handedTags().get());
    const Json doc = buildV2PrimaryJson(emptyBody, entry.meta(), noteId, {}, QDateTime::currentMSecsSinceEpoch(), tags);
    const auto meta = doc.find("meta");
    return meta != doc.end() && meta->is_object() ? *meta : Json::object();
}

// The ink the snapshot records: pending ink writes are flushed first, then the note's page
// ink blob (when its meta names one) and the stroke blob of each ink canvas block are read;
// a blob that cannot be read is left out (the page ink is then marked unrecorded).
QCoro::Task<void> readInkInto(SnapshotSaveRequest &request, std::function<EncryptedRepo *()> storeOf) {
    request.recordInk = true;
    try {
        co_await InkStrokeStore::instance().flushAll();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] ink not flushed before history: ") + errorMessage(e);
    }
    EncryptedRepo *store = storeOf ? storeOf() : nullptr;
    if (!store)
        co_return;
    const std::optional<QString> password = FileService::instance().getCachedNpPassword(request.noteId);
    const auto read = [&](const QString &blobId) -> QCoro::Task<std::optional<QByteArray>> {
        try {
            const QByteArray bytes = co_await store->notes().readAttachment(request.noteId, blobId, password);
            if (!bytes.isEmpty())
                co_return bytes;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] ink %1 not recorded in history: %2").arg(blobId, errorMessage(e));
        }
        co_return std::nullopt;
    };
    const Json &meta = request.noteMeta->get();
    if (const auto id = meta.find("page_ink_blob_id"); id != meta.end() && id->is_string() && !id->get_ref<const std::string &>().empty())
        request.pageInk = co_await read(QString::fromStdString(id->get<std::string>()));
    QMap<QString, QByteArray> canvas;
    for (const QString &blobId : canvasInkBlobIdsOf(request.document.get()))
        if (const auto bytes = co_await read(blobId))
            canvas.insert(blobId, *bytes);
    request.canvasInk = canvas;
}

QCoro::Task<SnapshotSaveOutcome> saveSnapshot(std::shared_ptr<NoteHistoryService> history, SnapshotSaveRequest request,
                                              std::function<EncryptedRepo *()> store) {
    const QString trigger = request.trigger;
    try {
        co_await readInkInto(request, std::move(store));
        const SnapshotSaveOutcome outcome = co_await history->saveHistorySnapshotDetailed(std::move(request));
        co_return outcome;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] history snapshot (%1) failed: %2").arg(trigger, errorMessage(e));
    }
    co_return SnapshotSaveOutcome::failed;
}

SnapshotSaveRequest requestFor(const NoteHistoryService &history, const NoteEntry &entry, const QString &noteId,
                               const SharedJson &draft, const QString &trigger, bool manual) {
    SnapshotSaveRequest r;
    r.vaultFolder = history.vaultFolder();
    r.noteId = noteId;
    r.document = draft;
    r.trigger = trigger;
    r.isManualSave = manual;
    r.noteMeta = JsonBox(historyMetaOf(entry, noteId));
    return r;
}

} // namespace

QCoro::Task<bool> EditorPaneSaveRoad::recordHistorySnapshot(QString trigger, bool manual) {
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    if (!entry || !isVaultNote(entry->file()) || (!manual && !unsnapshottedChanges))
        co_return false;
    const std::optional<SharedJson> draft = lastEmittedDraft ? lastEmittedDraft : draftPayloadMap;
    if (!draft)
        co_return false;
    const std::shared_ptr<NoteHistoryService> history =
        historyService ? historyService() : openVaultHistory(m_store ? m_store() : nullptr);
    if (!history)
        co_return false;
    const auto alive = m_alive;
    const int generation = editorInstanceGeneration;
    const SharedJson recorded = *draft;
    SnapshotSaveRequest request = requestFor(*history, *entry, noteIdFromPath(entry->file()), recorded, trigger, manual);
    const SnapshotSaveOutcome outcome = co_await saveSnapshot(history, std::move(request), m_store);
    if (outcome != SnapshotSaveOutcome::saved)
        co_return false;
    // Changes emitted while the snapshot was written are not in it.
    if (*alive && generation == editorInstanceGeneration && lastEmittedDraft && &lastEmittedDraft->get() == &recorded.get()) {
        unsnapshottedChanges = false;
        if (m_historyCheckpoint)
            m_clock.cancelTimer(*std::exchange(m_historyCheckpoint, std::nullopt));
    }
    co_return true;
}

QCoro::Task<void> EditorPaneSaveRoad::restoreFromHistorySnapshot(SharedJson snapshot) {
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    if (!entry || writerGateVerdict)
        co_return;
    const Json &version = snapshot.get();
    if (!version.is_object() || !valueAt(version, "doc").is_object())
        throw FormatError(QStringLiteral("The version holds no document"));
    const auto alive = m_alive;
    const QString path = entry->file();
    const QString noteId = noteIdFromPath(path);
    const auto sameNote = [this, alive, path] { return *alive && m_host.entry() && m_host.entry()->file() == path; };
    // What the editor holds now goes into history first.
    if (PaneRichEditor *editor = m_host.richDocumentLive() ? m_host.richEditor() : nullptr)
        editor->flushDraftNow(QStringLiteral("beforeRestore"));
    QCoro::Task<bool> recording = recordHistorySnapshot(QStringLiteral("beforeRestore"), true);
    const bool recorded = co_await std::move(recording);
    if (!recorded)
        qWarning().noquote() << QStringLiteral("[EditorPane] the content before a restore of %1 went into no new snapshot").arg(noteId);
    if (!sameNote())
        co_return;
    // The header and style fields the version recorded.
    const Json &meta = valueAt(version, "meta");
    if (meta.is_object() && valueAt(meta, "history_meta_v") == Json(1)) {
        restoreContentMetaFrom(entry->meta(), meta);
        entry->notifyChanged();
        m_host.onRefresh();
    }
    Json draft = version;
    draft.erase("meta");
    draftPayloadMap = SharedJson(std::move(draft));
    draftPayloadText.reset();
    unsnapshottedChanges = true;
    acceptedReloadGeneration = reloadGeneration;
    m_host.buildRichEditorAnew();
    m_host.rebuild();
    // The new editor emits its draft once attached; that emission is saved at once.
    for (const int waitMs : {16, 200}) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(waitMs));
        if (!sameNote())
            co_return;
        PaneRichEditor *editor = m_host.richEditor();
        if (!editor || !editor->forceEmitDraft(QStringLiteral("restore")))
            continue;
        QCoro::Task<void> chain = flushSaveChainAsync();
        co_await std::move(chain);
        if (*alive && isVaultNote(path)) {
            QCoro::Task<void> flushing = m_notes.flushPrimaryJson(noteId);
            co_await std::move(flushing);
        }
        co_return;
    }
    qWarning().noquote() << QStringLiteral("[EditorPane] the restored content of %1 waits for its editor's next emission").arg(noteId);
}

void EditorPaneSaveRoad::noteHistoryChanged(const std::shared_ptr<NoteEntry> &entry) {
    unsnapshottedChanges = true;
    if (m_historyEntry != entry || m_historyOwner.expired())
        m_historyOwner = historyService ? historyService() : openVaultHistory(m_store ? m_store() : nullptr);
    m_historyEntry = entry;
    if (m_historyCheckpoint && m_clock.isActive(*m_historyCheckpoint))
        return;
    m_historyCheckpoint = m_clock.startTimer(historyCheckpointMs, [this, alive = m_alive] {
        if (!*alive)
            return;
        m_historyCheckpoint.reset();
        recordHistorySnapshot(QStringLiteral("periodic"), false);
    });
}

void EditorPaneSaveRoad::snapshotBeforeLeaving(const QString &trigger) {
    if (m_historyCheckpoint)
        m_clock.cancelTimer(*std::exchange(m_historyCheckpoint, std::nullopt));
    const std::shared_ptr<NoteEntry> entry = std::exchange(m_historyEntry, nullptr);
    if (!unsnapshottedChanges || !lastEmittedDraft || !entry || !isVaultNote(entry->file()))
        return;
    try {
        const std::shared_ptr<NoteHistoryService> history = std::exchange(m_historyOwner, {}).lock();
        if (!history) {
            qWarning().noquote() << QStringLiteral("[EditorPane] history snapshot (%1) skipped: its vault is closed").arg(trigger);
            return;
        }
        unsnapshottedChanges = false;
        // Runs on without the pane: everything it needs is in the request.
        saveSnapshot(history, requestFor(*history, *entry, noteIdFromPath(entry->file()), *lastEmittedDraft, trigger, false),
                     m_store);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] history snapshot (%1) failed: %2").arg(trigger, errorMessage(e));
    }
}

} // namespace zd
