/*
 * Shows a note's version history and puts a chosen version back. viewNoteHistory() makes the note
 * current, waits for its editor's pending saves and opens the viewer with two callbacks: one reads
 * the stored document through storedDocument(), the other restores through
 * restoreNoteFromHistory(). The page is held by a guarded pointer and tested again after the waits
 * that precede the viewer, since it can close during them.
 */
#include "main/home/home_page_history.h"

#include "l10n/localization_scope.h"
#include "main/child_windows/editor_registry.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/notes/note_service.h"
#include "services/saving/pane_save_road.h"
#include "services/vault/encrypted_repo.h"
#include "ui/common/movable_dialog.h"
#include "models/note/shared_json.h"
#include "utils/errors.h"
#include "views/dialogs/history_viewer_dialog.h"

#include <QDebug>

namespace zd {

namespace {

// The note's stored document now, with the note password cached for it; none when it
// cannot be read.
QCoro::Task<std::optional<Json>> storedDocument(QString noteId) {
    qDebug().noquote() << QStringLiteral("[HistoryViewer] Loading Primary JSON for noteId: ") + noteId;
    std::optional<Json> out;
    // A failed read is logged and answered as none, so the viewer's callback sees no exception
    // from the service.
    try {
        const std::optional<QString> password = FileService::instance().getCachedNpPassword(noteId);
        QCoro::Task<std::optional<SharedJson>> reading = NoteService::instance().tryReadPrimaryJson(noteId, password);
        const std::optional<SharedJson> document = co_await std::move(reading);
        if (document)
            out = document->get();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[HistoryViewer] Error loading Primary JSON: ") + errorMessage(e);
        co_return std::nullopt;
    }
    qDebug().noquote() << (out ? QStringLiteral("[HistoryViewer] Successfully loaded Primary JSON for: ")
                               : QStringLiteral("[HistoryViewer] Primary JSON not found for: ")) +
                              noteId;
    co_return out;
}

} // namespace

QCoro::Task<void> viewNoteHistory(QPointer<HomePage> page, std::shared_ptr<NoteEntry> note) {
    // Without a page, a note, an open vault or a repository there is no history to show, and the
    // call ends silently.
    if (!page || !note || !page->state().vaultFolder() || !FileService::instance().hasRepo())
        co_return;
    const std::shared_ptr<NoteEntry> current = page->state().currentNote();
    // Notes are compared by file and not by pointer: two entry objects for the same file count as
    // the same note, and no switch is made.
    if (!current || current->file() != note->file()) {
        QCoro::Task<void> switching = page->state().switchToNote(note);
        co_await std::move(switching);
    }
    if (!page || !page->isVisible())
        co_return;
    // The comparison is with what the editor holds now.
    if (EditorPaneSaveRoad *road = page->editors().findMountedEditorState(note->id())) {
        // storedDocument() reads from the store and not from the editor, so the queued saves must
        // finish first; otherwise the viewer would compare with older text.
        QCoro::Task<void> flushing = road->flushSaveChainAsync();
        co_await std::move(flushing);
    }
    // The vault may have closed during the flush, and the repository is used just below.
    if (!page || !page->isVisible() || !FileService::instance().hasRepo())
        co_return;
    HistoryViewerInputs in;
    in.vaultFolder = *page->state().vaultFolder();
    in.noteId = note->id();
    in.noteTitle = note->title();
    in.history = historyForStore(FileService::instance().repo());
    const QString id = note->id();
    // The callback copies the id and reads when the viewer calls it, so a later call sees a
    // document saved since the viewer opened.
    in.readCurrentDocument = [id] { return storedDocument(id); };
    // The callback owns a share of the note and a guarded pointer to the page, so it depends on no
    // local of this coroutine. What the restore raises passes on to the viewer.
    in.restore = [page, note](Json snapshot) -> QCoro::Task<void> {
        QCoro::Task<void> restoring = restoreNoteFromHistory(page, note, std::move(snapshot));
        co_await std::move(restoring);
    };
    // The builder carries its own copy of the inputs. The viewer opens at its largest size, 960 by
    // 680, and can be shrunk to 360 by 320.
    const DialogBuilder builder = [in](QWidget *parent) -> QWidget * {
        auto *viewer = new HistoryViewerDialog(in, parent);
        viewer->setMinimumSize(360, 320);
        viewer->setMaximumSize(960, 680);
        viewer->resize(960, 680);
        QObject::connect(viewer, &HistoryViewerDialog::closeRequested, viewer, [viewer] { DialogRoute::pop(viewer); });
        return viewer;
    };
    MovableDialogOptions options;
    options.workbench = true;
    QCoro::Task<std::optional<QVariant>> showing = showMovableDialog(page.data(), builder, options);
    co_await std::move(showing);
}

QCoro::Task<void> restoreNoteFromHistory(QPointer<HomePage> page, std::shared_ptr<NoteEntry> note, Json snapshot) {
    if (!page || !note)
        co_return;
    // The viewer opened over the note's editor; a restore goes through it.
    EditorPaneSaveRoad *road = page->editors().findMountedEditorState(note->id());
    // A vanished page ends the restore quietly, but a missing editor raises, so that the viewer's
    // side learns that nothing was restored.
    if (!road)
        throw StateError(S::current().hist_note_not_open());
    QCoro::Task<void> restoring = road->restoreFromHistorySnapshot(SharedJson(std::move(snapshot)));
    co_await std::move(restoring);
}

} // namespace zd
