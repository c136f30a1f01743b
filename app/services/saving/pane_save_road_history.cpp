// The pane's history triggers: an explicit save, the checkpoint after edits, switching to
// another note and closing record a snapshot of the editor's latest draft with the note's ink.
#include "core/history/note_history_service.h"
#include "core/history/restore_content_meta.h"
#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "models/note/note_document.h"
#include "models/note/note_tag_resolver.h"
#include "services/history/vault_history.h"
#include "services/notes/note_document_edits.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/pane_save_road.h"
#include "services/saving/pane_save_road_ink.h"
#include "services/vault/encrypted_repo.h"
#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDebug>

namespace zd {

namespace {

// What a snapshot recorded of the note's ink.
struct InkRead {
    // Stays true when the note's meta names no page ink blob: there is nothing to lose then.
    bool pageRecorded = true;
    // A single unreadable canvas blob turns this false, even if the others were read.
    bool canvasRecorded = true;
};

// The ink the snapshot records: pending ink writes are flushed first, then the note's page
// ink blob (when its meta names one) and the stroke blob of each ink canvas block are read;
// a blob that cannot be read is left out (the page ink is then marked unrecorded).
QCoro::Task<InkRead> readInkInto(SnapshotSaveRequest &request, std::function<EncryptedRepo *()> storeOf,
                                 InkStrokeStore &inkStore,
                                 std::function<std::optional<QString>(const QString &)> password) {
    // Fills the caller's request through the reference, so the caller must keep it in place until
    // this coroutine has finished.
    request.recordInk = true;
    try {
        // A failed flush is only logged; the blobs are then read as they stand.
        co_await inkStore.flushAll();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] ink not flushed before history: ") + errorMessage(e);
    }
    const Json &meta = request.noteMeta->get();
    std::optional<QString> pageBlob;
    if (const auto id = meta.find("page_ink_blob_id"); id != meta.end() && id->is_string() && !id->get_ref<const std::string &>().empty())
        pageBlob = QString::fromStdString(id->get<std::string>());
    const QStringList canvasBlobs = canvasInkBlobIdsOf(request.document.get());
    // Asked for only after the flush, which may have suspended for some time while the vault was
    // open or closing.
    EncryptedRepo *store = storeOf ? storeOf() : nullptr;
    // Without a store, ink counts as recorded only where there is none: a note with a page blob
    // and no canvas gives page false, canvas true.
    if (!store)
        co_return InkRead{!pageBlob, canvasBlobs.isEmpty()};
    InkRead read;
    if (pageBlob) {
        request.pageInk = co_await readInkBlob(*store, request.noteId, *pageBlob, password);
        read.pageRecorded = request.pageInk.has_value();
    }
    // With three canvas blobs of which one cannot be read, two go into the map and canvasRecorded
    // becomes false.
    QMap<QString, QByteArray> canvas;
    for (const QString &blobId : canvasBlobs) {
        if (const auto bytes = co_await readInkBlob(*store, request.noteId, blobId, password))
            canvas.insert(blobId, *bytes);
        else
            read.canvasRecorded = false;
    }
    request.canvasInk = canvas;
    co_return read;
}

// Takes the history and the request by value, so its frame owns them and it can run on after its
// caller has dropped the task. The ink store is held by reference and must outlast the run.
QCoro::Task<HistorySnapshotResult> saveSnapshot(std::shared_ptr<NoteHistoryService> history, SnapshotSaveRequest request,
                                                std::function<EncryptedRepo *()> store, InkStrokeStore &inkStore,
                                                std::function<std::optional<QString>(const QString &)> password) {
    // Copied out because the request is moved away before the catch block can need the trigger for
    // its log line.
    const QString trigger = request.trigger;
    HistorySnapshotResult result;
    try {
        QCoro::Task<InkRead> reading = readInkInto(request, std::move(store), inkStore, std::move(password));
        const InkRead ink = co_await std::move(reading);
        // The request may be moved only now: the ink reading above wrote into it by reference and
        // has ended.
        QCoro::Task<SnapshotSaveOutcome> saving = history->saveHistorySnapshotDetailed(std::move(request));
        result.outcome = co_await std::move(saving);
        // The ink flags are taken over only once the history has answered; an exception gives both
        // as false, so callers never count ink as kept after a failed save.
        result.inkRecorded = ink.pageRecorded;
        result.canvasRecorded = ink.canvasRecorded;
        co_return result;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] Failed to save history snapshot (%1): %2").arg(trigger, errorMessage(e));
    }
    co_return HistorySnapshotResult{false, false, SnapshotSaveOutcome::failed};
}

// Runs without suspending, so the draft and the entry's meta are taken at the same moment.
SnapshotSaveRequest requestFor(const NoteHistoryService &history, const NoteEntry &entry, const QString &noteId,
                               const SharedJson &draft, const QString &trigger, bool manual) {
    SnapshotSaveRequest r;
    r.vaultFolder = history.vaultFolder();
    r.noteId = noteId;
    r.document = draft;
    r.trigger = trigger;
    r.isManualSave = manual;
    r.noteMeta = JsonBox(NoteDocumentEdits::historyMetaFor(NoteService::instance(), entry));
    return r;
}

} // namespace

QCoro::Task<HistorySnapshotResult> EditorPaneSaveRoad::recordHistorySnapshot(QString trigger, bool manual) {
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    if (!entry || !isVaultNote(entry->file()) || (!manual && !unsnapshottedChanges))
        co_return HistorySnapshotResult{};
    // The latest emission wins; the payload the editor was loaded from stands in while nothing has
    // been emitted yet.
    const std::optional<SharedJson> draft = lastEmittedDraft ? lastEmittedDraft : draftPayloadMap;
    if (!draft)
        co_return HistorySnapshotResult{};
    const std::shared_ptr<NoteHistoryService> history =
        historyService ? historyService() : openVaultHistory(m_store ? m_store() : nullptr);
    if (!history)
        co_return HistorySnapshotResult{};
    // A shared copy of the flag, readable even if the pane is destroyed during the wait; it has to
    // be tested before any member is touched.
    const auto alive = m_alive;
    const int generation = editorInstanceGeneration;
    const SharedJson recorded = *draft;
    SnapshotSaveRequest request = requestFor(*history, *entry, noteIdFromPath(entry->file()), recorded, trigger, manual);
    QCoro::Task<HistorySnapshotResult> saving =
        saveSnapshot(history, std::move(request), m_store, inkStoreOf(inkStore), npPasswordCache);
    const HistorySnapshotResult result = co_await std::move(saving);
    // A duplicate or failed outcome leaves here too, with unsnapshottedChanges and the checkpoint
    // timer untouched.
    if (!result.saved())
        co_return result;
    // Changes emitted while the snapshot was written are not in it.
    if (*alive && generation == editorInstanceGeneration && lastEmittedDraft && lastEmittedDraft->sameValue(recorded)) {
        // If draft A was being recorded and the editor emitted B meanwhile, the comparison above
        // fails, the flag stays set and B is left to a later snapshot.
        unsnapshottedChanges = false;
        if (m_historyCheckpoint)
            m_clock.cancelTimer(*std::exchange(m_historyCheckpoint, std::nullopt));
    }
    co_return result;
}

QCoro::Task<void> EditorPaneSaveRoad::restoreFromHistorySnapshot(SharedJson snapshot) {
    const std::shared_ptr<NoteEntry> entry = m_host.entry();
    // Any verdict of the writer gate stops the restore, before anything is changed.
    if (!entry || writerGateVerdict)
        co_return;
    // Refers into the by-value parameter, which the coroutine's frame keeps through all the waits
    // below.
    const Json &version = snapshot.get();
    if (!version.is_object() || !jsonMember(version, "doc").is_object())
        throw FormatError(QStringLiteral("The version holds no document"));
    const auto alive = m_alive;
    const QString path = entry->file();
    const QString noteId = noteIdFromPath(path);
    // The alive flag comes first because the host is reached through this object. Notes are
    // compared by path, not by entry pointer.
    const auto sameNote = [this, alive, path] { return *alive && m_host.entry() && m_host.entry()->file() == path; };
    // Ink being drawn or written is settled before the handwriting now is recorded.
    QCoro::Task<void> settling = m_host.settlePageInk();
    co_await std::move(settling);
    try {
        QCoro::Task<void> flushing = inkStoreOf(inkStore).flushAll();
        co_await std::move(flushing);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] ink not flushed before a restore: ") + errorMessage(e);
    }
    if (!sameNote())
        co_return;
    // What the editor holds now goes into history first.
    if (PaneRichEditor *editor = m_host.richDocumentLive() ? m_host.richEditor() : nullptr)
        editor->flushDraftNow(QStringLiteral("beforeRestore"));
    // Passed as manual so that it is taken even with no changes pending; it reads
    // lastEmittedDraft, hence the editor flush before it.
    QCoro::Task<HistorySnapshotResult> recording = recordHistorySnapshot(QStringLiteral("beforeRestore"), true);
    const HistorySnapshotResult before = co_await std::move(recording);
    // Only logged: the text is restored regardless, while the handwriting depends on the outcome
    // below.
    if (!before.saved())
        qWarning().noquote() << QStringLiteral("[EditorPane] the content before a restore of %1 went into no new snapshot").arg(noteId);
    if (!sameNote())
        co_return;
    // Handwriting is replaced only when what is there now is in history.
    const bool kept = before.outcome == SnapshotSaveOutcome::saved || before.outcome == SnapshotSaveOutcome::duplicate;
    // Page and canvas ink are judged apart: with an unreadable canvas blob the page ink can still
    // be replaced while the canvases stay as they are.
    const bool inkSafe = kept && before.inkRecorded;
    const bool canvasSafe = kept && before.canvasRecorded;
    SharedJson restored = snapshot;
    // The header and style fields and the handwriting the version recorded.
    const Json &meta = jsonMember(version, "meta");
    // Meta of any other version is ignored: the document comes back, but the header, style and ink
    // stay as they are now.
    if (meta.is_object() && jsonMember(meta, "history_meta_v") == Json(1)) {
        restoreContentMetaFrom(entry->meta(), meta);
        entry->notifyChanged();
        m_host.onRefresh();
        if (inkSafe) {
            QCoro::Task<void> ink = restoreInkFromHistory(meta);
            co_await std::move(ink);
        } else if (inkRestoreWouldChange(meta)) {
            AppToast::instance().show(S::current().hist_ink_not_restored());
        }
        if (!*alive)
            co_return;
        if (canvasSafe) {
            QCoro::Task<SharedJson> canvas = restoreCanvasInkFromHistory(snapshot, meta);
            // From here on the blocks may name newly written blobs, so the draft below is built
            // from this result and not from the snapshot.
            restored = co_await std::move(canvas);
            if (!sameNote())
                co_return;
        } else if (jsonMember(meta, "canvas_ink_v") == Json(1) && !canvasInkBlobIdsOf(version).isEmpty()) {
            AppToast::instance().show(S::current().hist_ink_not_restored());
        }
    }
    Json draft = restored.get();
    // The meta is not part of the editor's payload; what is used of it was applied to the entry
    // above.
    draft.erase("meta");
    draftPayloadMap = SharedJson(std::move(draft));
    // Dropped so that no text of the earlier draft remains beside the new map.
    draftPayloadText.reset();
    unsnapshottedChanges = true;
    // Lifts a fence left by a reload: with 3 accepted of 4 reloads the editor's emissions are
    // refused, and setting 4 lets the restored draft through.
    acceptedReloadGeneration = reloadGeneration;
    // Must follow the assignments above, since the editor is built from these fields.
    m_host.buildRichEditorAnew();
    m_host.rebuild();
    // The new editor emits its draft once attached; that emission is saved at once.
    for (const int waitMs : {16, 200}) {
        // Gives the event loop time to attach the editor: one try after about 16 ms, a second some
        // 200 ms later.
        co_await QCoro::sleepFor(std::chrono::milliseconds(waitMs));
        if (!sameNote())
            co_return;
        PaneRichEditor *editor = m_host.richEditor();
        if (!editor || !editor->forceEmitDraft(QStringLiteral("restore")))
            continue;
        QCoro::Task<void> chain = flushSaveChainAsync();
        co_await std::move(chain);
        // Only the pane has to be alive here, not still on this note: the id was taken at the
        // start, so the right note is written even after a switch.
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
    // Looked up again only for another entry or once the earlier history is gone. The weak pointer
    // keeps a closed vault's history from being held open by the pane.
    if (m_historyEntry != entry || m_historyOwner.expired())
        m_historyOwner = historyService ? historyService() : openVaultHistory(m_store ? m_store() : nullptr);
    m_historyEntry = entry;
    // A running timer is not restarted: with the default five minutes, changes at 0:00 and 4:00
    // give a snapshot at 5:00, so steady typing cannot put it off.
    if (m_historyCheckpoint && m_clock.isActive(*m_historyCheckpoint))
        return;
    m_historyCheckpoint = m_clock.startTimer(historyCheckpointMs, [this, alive = m_alive] {
        if (!*alive)
            return;
        // Cleared before recording, so that a change emitted during the snapshot can start the
        // next timer.
        m_historyCheckpoint.reset();
        recordHistorySnapshot(QStringLiteral("periodic"), false);
    });
}

void EditorPaneSaveRoad::snapshotBeforeLeaving(const QString &trigger) {
    if (m_historyCheckpoint)
        m_clock.cancelTimer(*std::exchange(m_historyCheckpoint, std::nullopt));
    // The note the changes were emitted for, rather than whatever the host shows at this point.
    const std::shared_ptr<NoteEntry> entry = std::exchange(m_historyEntry, nullptr);
    if (!unsnapshottedChanges || !lastEmittedDraft || !entry || !isVaultNote(entry->file()))
        return;
    try {
        // The lock fails once the vault's history is gone; the snapshot is then skipped instead of
        // landing in another vault.
        const std::shared_ptr<NoteHistoryService> history = std::exchange(m_historyOwner, {}).lock();
        if (!history) {
            qWarning().noquote() << QStringLiteral("[EditorPane] history snapshot (%1) skipped: its vault is closed").arg(trigger);
            return;
        }
        // Cleared before the outcome is known, because the save started next is not awaited and
        // reports nothing back to the pane.
        unsnapshottedChanges = false;
        // Runs on without the pane: everything it needs is in the request.
        saveSnapshot(history, requestFor(*history, *entry, noteIdFromPath(entry->file()), *lastEmittedDraft, trigger, false),
                     m_store, inkStoreOf(inkStore), npPasswordCache);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] history snapshot (%1) failed: %2").arg(trigger, errorMessage(e));
    }
}

} // namespace zd
