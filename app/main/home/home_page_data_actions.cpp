/*
 * Imports notes packages, sweeps unreferenced attachments and renames attachments that still have
 * their old names, each as a coroutine started from the home page. The page can disappear at any
 * await, so the flows hold it in a QPointer and test it again before touching it. Failures are
 * caught into a flag or a string and turned into a toast after the handler. Typed edits are
 * flushed before stored documents are read or rewritten, so that neither the sweep nor the
 * migration works from an old copy. The rename also holds the sync guard of its folder from the
 * confirmation until the run has ended.
 */
#include "main/home/home_page_data_actions.h"

#include "core/sync/sync_scheduler.h"
#include "l10n/localization_scope.h"
#include "export/renderers/notes_package_renderer.h"
#include "main/vault/attachment_cleanup.h"
#include "main/vault/attachment_name_migration.h"
#include "ui/common/fixed_confirm.h"
#include "main/home/home_page_state.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Shown when the file picker throws; a picker that was merely cancelled shows nothing.
const QString kDialogLaunchFailed =
    QStringLiteral("Dialog launch failed: Filename contains illegal characters or system restriction");

// The page's picker; its filter is named as its title.
QCoro::Task<std::optional<QString>> pickOneFile(HomePageState &state, QWidget *view, QString title, QStringList extensions) {
    // The title goes in twice, as the dialog's title and as the label of its extension filter.
    return state.host().pickOpenFile(view, title, title, std::move(extensions));
}

// Picks the text for a failed import by exception type, from the specific to the general. The
// version and disk-space cases are tested before PackageImportException, and anything unrecognised
// ends in the general import text followed by its own message.
QString packageFailureText(const std::exception &e) {
    if (dynamic_cast<const PackageVersionTooNewException *>(&e))
        return S::current().home_this_notes_package_was_exported();
    // Needed space is rounded up to whole megabytes and free space down, so the text never
    // understates the shortage: 1048577 bytes needed become 2, while 1048575 bytes free become 0.
    if (const auto *space = dynamic_cast<const PackageNeedsMoreSpaceError *>(&e))
        return S::current().home_not_enough_free_disk_space()
            .arg((space->neededBytes() + 1048575) / 1048576)
            .arg(space->freeBytes() / 1048576);
    if (const auto *p = dynamic_cast<const PackageImportException *>(&e)) {
        // A refusal for size has its own text and is tested before the kind, which would otherwise
        // give a less exact message.
        if (packageRefusedForSize(*p))
            return S::current().home_this_notes_package_unpacks_to();
        switch (p->kind()) {
        case PackageImportError::missingIndex:
            return S::current().home_missing_index_partial_json_in();
        case PackageImportError::noEntries:
            return S::current().home_no_note_entries_in_package();
        // Both kinds leave the switch and share the "not a valid notes package" text below it.
        case PackageImportError::invalidStructure:
        case PackageImportError::blobIntegrity:
            break;
        }
        return S::current().home_not_a_valid_notes_package();
    }
    return S::current().home_import_failed() +
           errorMessage(e);
}

// Takes its arguments by value, so the coroutine frame owns the bytes and the page pointer. The
// store and the tags are looked up through the page whenever the engine asks, and come out as null
// once the page or its session is gone.
QCoro::Task<NotesPackageImportResult> importIntoOpenVault(QPointer<HomePageState> page, QByteArray bytes) {
    NotesPackageImportOps ops([page] { return storeOf(page ? page->session() : nullptr); });
    ops.vaultTags = [page]() -> TagService * {
        VaultSession *session = page ? page->session() : nullptr;
        return session ? &session->tags() : nullptr;
    };
    // The second argument supplies fresh ids: random UUIDs as text without the surrounding braces.
    NotesPackageImportEngine engine(ops, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
    co_return co_await engine.importPackage(std::move(bytes));
}

// ---- orphans ----

QCoro::Task<std::optional<QString>> aliasTargetOf(EncryptedRepo *repo, QString noteId, QString name) {
    // A missing store raises instead of answering "no alias". With an empty answer, a vault closed
    // in the middle of a sweep would look like a file that nothing refers to.
    if (!repo)
        throw StateError(QStringLiteral("FileService not initialized"));
    co_return co_await repo->notes().attachmentAliasTarget(std::move(noteId), std::move(name));
}

// Moves one file into the vault's ".trash/orphans" folder, creating the folder first. The new name
// joins note id, file name and the time in milliseconds: "a.png" of note "n1" at 1700000000000
// becomes "n1_a.png.1700000000000". This keeps equal file names of different notes, or of later
// sweeps, apart.
QCoro::Task<void> moveOrphan(QString vaultRoot, QString noteId, QString path, QString fileName) {
    const QString folder = QDir(vaultRoot).filePath(QStringLiteral(".trash/orphans"));
    if (!makeOwnerOnlyPath(folder))
        throw IoError(S::current().home_cannot_create_orphans_folder());
    const QString target = QDir(folder).filePath(noteId + QLatin1Char('_') + fileName + QLatin1Char('.') +
                                                 QString::number(QDateTime::currentMSecsSinceEpoch()));
    // QFile::rename does not overwrite an existing target; it returns false, which raises here.
    if (!QFile::rename(path, target))
        throw IoError(QStringLiteral("Cannot move ") + fileName + QStringLiteral(" to the orphans folder"));
    // Makes this function a coroutine, so the errors thrown above reach the caller when it awaits
    // the task, not when it calls the function.
    co_return;
}

// ---- legacy names ----

QCoro::Task<void> writeMigratedPrimary(QPointer<HomePageState> page, QString noteId, Json document) {
    // Edits of the note reach its file first; its editor then shows the rewritten document.
    if (page)
        page->host().flushCurrentEditor();
    // A write still waiting for this note has to land before the migrated document does; landing
    // later, it would put the old attachment names back.
    co_await NoteService::instance().flushPrimaryJson(noteId);
    // The session is looked up after the flush, because the vault may have closed during that
    // await.
    co_await requireSession(page ? page->session() : nullptr).store().notes().writePrimaryJson(noteId, SharedJson(std::move(document)));
    if (page)
        page->host().reloadEditorsOfNotes(QSet<QString>{noteId});
}

} // namespace

QString notesPackageImportSummary(const NotesPackageImportResult &result) {
    const qint64 n = result.imported;
    QString text = S::current().home_import_complete(n);
    if (result.skipped > 0)
        text += QStringLiteral(" · ") + S::current().home_import_skipped_invalid(result.skipped);
    return text;
}

// Checks the bytes, imports them under the auto-lock guard and rescans the page. A result comes
// back only when the import and the rescan both succeeded; on each other path `report` is called
// once and the caller gets nullopt.
QCoro::Task<std::optional<NotesPackageImportResult>> importNotesPackageFromBytes(HomePageState &state, QByteArray bytes,
                                                                                 std::function<void(QString)> report) {
    QPointer<HomePageState> self(&state);
    // A cheap check before the engine starts: a ZIP file with at least one entry begins with these
    // four bytes. An empty archive begins with a different signature and is refused here too.
    if (bytes.size() < 5 || !bytes.startsWith(QByteArray("PK\x03\x04", 4))) {
        report(S::current().home_not_a_valid_notes_package());
        co_return std::nullopt;
    }
    std::optional<NotesPackageImportResult> result;
    QString failure;
    try {
        // This lambda is not a coroutine itself; it passes copies of the pointer and the bytes to
        // importIntoOpenVault, whose frame then keeps them.
        const auto action = [self, bytes]() { return importIntoOpenVault(self, bytes); };
        QCoro::Task<NotesPackageImportResult> importing = AutoLockActivity::instance().guard(QStringLiteral("import"), action, true);
        const NotesPackageImportResult imported = co_await std::move(importing);
        // The package has been imported by now, but without a page there is nothing to rescan, so
        // this takes the failure path.
        if (!self)
            throw StateError(QStringLiteral("the home page is closed"));
        co_await self->scan();
        result = imported;
    } catch (const std::exception &e) {
        failure = packageFailureText(e);
        qWarning().noquote() << QStringLiteral("[NotesPackageImport] failed: ") + errorMessage(e);
    }
    // Null, not empty, is the sign for "no failure": the string stays null unless the handler
    // assigned it.
    if (!failure.isNull()) {
        report(failure);
        co_return std::nullopt;
    }
    co_return result;
}

// Picks a file, reads it whole into memory and passes the bytes to importNotesPackageFromBytes.
// Failures on the way end in a toast, a missing vault in a warning signal, and a cancelled picker
// in silence.
QCoro::Task<void> importNotesPackage(HomePageState &state, QWidget *view) {
    QPointer<HomePageState> self(&state);
    if (!state.vaultFolder()) {
        SignalService::instance().emitSignal(SignalType::Warning,
                                             S::current().home_no_vault_opened());
        co_return;
    }
    std::optional<QString> path;
    bool pickerFailed = false;
    try {
        const QStringList extensions{QStringLiteral("qxn"), QStringLiteral("zip"), QStringLiteral("nbk")};
        path = co_await pickOneFile(state, view, QStringLiteral("Notes Package (.qxn)"), extensions);
    } catch (const std::exception &e) {
        pickerFailed = true;
        qWarning().noquote() << QStringLiteral("[NotesPackageImport] the file picker failed: ") + errorMessage(e);
    }
    // The page may have closed while the picker was open. From here to the next await nothing
    // suspends, so this one test covers the uses of `self` up to the import.
    if (!self)
        co_return;
    if (pickerFailed) {
        self->showToast(kDialogLaunchFailed);
        co_return;
    }
    if (!path)
        co_return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        self->showToast(S::current().home_import_failed() +
                        file.errorString());
        co_return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // The import calls this after its own awaits, so the page is tested again at each call.
    const std::function<void(QString)> report = [self](QString text) {
        if (self)
            self->showToast(text);
    };
    const std::optional<NotesPackageImportResult> result = co_await importNotesPackageFromBytes(*self, bytes, report);
    if (self && result)
        self->showToast(notesPackageImportSummary(*result));
}

// The size is shown in units of 1048576 bytes with two decimals: 5242880 bytes read "5.00" and
// 10486 bytes read "0.01". The sentence on skipped notes appears only when there are some.
QString orphanCleanupReport(int files, qint64 bytes, int skipped) {
    QString text = S::current().home_cleanup_report(files, QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2));
    if (skipped > 0)
        text += QLatin1Char(' ') + S::current().home_cleanup_skipped_notes(skipped);
    return text;
}

// Works in two passes: the first builds, for each readable note, the list of attachments to keep,
// the second sweeps the attachment folders against those lists. A folder is touched only if its
// note has a list, so a note that could not be read loses nothing.
QCoro::Task<void> cleanGlobalOrphans(HomePageState &state, QWidget *view) {
    QPointer<HomePageState> self(&state);
    if (!state.vaultFolder())
        co_return;
    FixedConfirmTexts ask;
    ask.title = S::current().home_clean_attachments_title();
    ask.text = S::current().home_clean_attachments_text();
    ask.no = S::current().home_cancel();
    ask.yes = S::current().home_start_cleaning();
    ask.objectName = QStringLiteral("orphanCleanupConfirm");
    const bool go = co_await askFixedConfirm(view, ask);
    // The vault may have been closed while the question was open, so it is tested again together
    // with the page.
    if (!go || !self || !self->vaultFolder())
        co_return;
    self->showToast(S::current().home_analyzing_attachment_references());
    // What is being typed and what waits to be written reach the stored documents first.
    self->host().flushCurrentEditor();
    co_await NoteService::instance().flushAllPrimaryJsonBarrier();
    if (!self)
        co_return;

    int files = 0;
    qint64 bytes = 0;
    int skipped = 0;
    QString failure;
    try {
        EncryptedRepo &repo = requireSession(state.session()).store();
        const QString root = repo.rootPath();
        const QList<IndexRecord> notes = co_await repo.list();
        // Note id to the names that must stay. An absent id means "do not touch this folder",
        // whereas an empty set means that the note refers to nothing.
        QHash<QString, QSet<QString>> keep;
        for (const IndexRecord &record : notes) {
            bool unreadableHistory = false;
            try {
                const std::optional<Json> document = co_await repo.notes().readPrimaryJson(record.id);
                // A listed note without a stored document gets no entry and is not counted as
                // skipped.
                if (!document)
                    continue;
                QSet<QString> list = co_await collectNoteKeepList(record.id, *document, root);
                keep.insert(record.id, std::move(list));
            } catch (const HistoryRefsUnreadable &e) {
                // Without its history the keep list would be incomplete and files used only by old
                // snapshots would be moved, so the whole note is left out and counted. Other read
                // errors leave the note out as well, but are only logged.
                unreadableHistory = true;
                qWarning().noquote() << QStringLiteral("[OrphanCleanup] ") + e.message();
            } catch (const std::exception &e) {
                qInfo().noquote() << QStringLiteral("[OrphanCleanup] passing over %1: %2").arg(record.id, errorMessage(e));
            }
            if (unreadableHistory)
                ++skipped;
        }
        const QDir attachments(repo.notes().attRoot());
        if (attachments.exists()) {
            // Only directories are visited, hidden ones included; loose files directly in the
            // attachment root are not looked at.
            for (const QFileInfo &entry : attachments.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)) {
                const QString id = entry.fileName();
                // Passes over folders of notes left out above and folders whose name is no listed
                // note's id.
                if (!keep.contains(id))
                    continue;
                bool sweepFailed = false;
                try {
                    // Attachments the note gained since its list was made stay too.
                    QSet<QString> kept = keep.value(id);
                    // The document is read a second time because the first pass may have taken
                    // long. The union can only add names, so a reference removed meanwhile still
                    // protects its file until the next clean-up.
                    const std::optional<Json> now = co_await repo.notes().readPrimaryJson(id);
                    if (now)
                        kept.unite(collectReferencedAttachmentIds(*now));
                    // The page's store at each lookup: the vault may close while the sweep runs.
                    const AttachmentAliasLookup lookup = [self, id](QString name) {
                        return aliasTargetOf(self ? storeOf(self->session()) : nullptr, id, name);
                    };
                    // The vault root was read at the start, so files go to the trash of the vault
                    // being swept even if the page opens another one.
                    const OrphanMover mover = [root, id](QString path, QString fileName) {
                        return moveOrphan(root, id, path, fileName);
                    };
                    const OrphanSweepOutcome outcome = co_await sweepNoteAttachmentDir(entry.filePath(), kept, lookup, mover);
                    files += outcome.removedCount;
                    bytes += outcome.removedBytes;
                } catch (const std::exception &e) {
                    // One folder's failure does not stop the sweep; the note joins those with
                    // unreadable history in the skipped count.
                    sweepFailed = true;
                    qWarning().noquote() << QStringLiteral("[OrphanCleanup] folder of %1 not swept: %2").arg(id, errorMessage(e));
                }
                if (sweepFailed)
                    ++skipped;
            }
        }
    } catch (const std::exception &e) {
        // Reached by errors outside the per-note handlers, such as a missing session or a failed
        // note listing; the user then gets the abort text in place of counts.
        failure = errorMessage(e);
    }
    if (!self)
        co_return;
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[OrphanCleanup] aborted: ") + failure;
        self->showToast(S::current().home_cleanup_error_aborted());
        co_return;
    }
    self->showToast(orphanCleanupReport(files, bytes, skipped));
}

QStringList legacyAttachmentSkippedLines(const LegacyAttachmentNamePlan &plan) {
    QStringList lines;
    if (plan.lockedNotes > 0)
        lines << S::current().home_legacy_locked_notes(plan.lockedNotes);
    if (plan.trashedNotes > 0)
        lines << S::current().home_legacy_trashed_notes(plan.trashedNotes);
    // Missing and unreadable notes share one line: 2 missing and 1 unreadable are reported as 3.
    const int unreadable = plan.missingNotes + plan.unreadableNotes;
    if (unreadable > 0)
        lines << S::current().home_legacy_unreadable_notes(unreadable);
    return lines;
}

// Joins the plan's counts, the note on sync and the skipped lines as paragraphs separated by a
// blank line. The size has one decimal, so 1572864 bytes read "1.5".
QString legacyAttachmentConfirmText(const LegacyAttachmentNamePlan &plan, const QStringList &skippedLines) {
    const QString size = QString::number(double(plan.byteCount()) / 1024.0 / 1024.0, 'f', 1);
    QStringList paragraphs;
    paragraphs << S::current().home_legacy_rename_plan(plan.fileCount(), plan.notes.size(), size);
    paragraphs << S::current().home_legacy_rename_sync_note();
    paragraphs << skippedLines;
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Runs in a fixed order: no separate editor windows, plan, confirmation, sync guard, renaming,
// rescan, editor reload. Each step before the renaming can end the flow with the attachments still
// under their old names.
QCoro::Task<void> hideLegacyAttachmentNamesFlow(HomePageState &state, QWidget *view) {
    QPointer<HomePageState> self(&state);
    if (!state.vaultFolder())
        co_return;
    // Copied before the first await, so that the guard is acquired and released for the same
    // folder whatever the page has open by then.
    const QString folder = *state.vaultFolder();
    const QString stopped = S::current().home_renaming_stopped();
    bool windowsOpen = false;
    try {
        const QList<qint64> ids = co_await state.host().separateWindowIds();
        windowsOpen = !ids.isEmpty();
    } catch (const std::exception &e) {
        // If the windows cannot be listed, they count as open: the flow stops instead of rewriting
        // a note that another window may be editing.
        windowsOpen = true;
        qWarning().noquote() << QStringLiteral("[AttachmentNames] listing the editor windows failed: ") + errorMessage(e);
    }
    if (!self)
        co_return;
    if (windowsOpen) {
        self->showToast(S::current().home_close_editor_windows_first());
        co_return;
    }
    // Each rewritten document goes through writeMigratedPrimary, which flushes the note's edits
    // before the write and reloads its editor after it.
    LegacyAttachmentNameMigration migration(requireSession(self->session()).store(), [self](QString id, Json document) {
        return writeMigratedPrimary(self, std::move(id), std::move(document));
    });
    self->showToast(S::current().home_checking_attachment_names());
    LegacyAttachmentNamePlan plan;
    bool planFailed = false;
    try {
        plan = co_await migration.plan();
    } catch (const std::exception &e) {
        planFailed = true;
        qWarning().noquote() << QStringLiteral("[AttachmentNames] planning failed: ") + errorMessage(e);
    }
    if (!self)
        co_return;
    if (planFailed) {
        self->showToast(stopped);
        co_return;
    }
    const QStringList skippedLines = legacyAttachmentSkippedLines(plan);
    if (plan.isEmpty()) {
        // Even with nothing to rename, the toast names the notes that were passed over, since
        // those may still contain old names.
        self->showToast((QStringList{S::current().home_no_attachments_need_renaming()} + skippedLines).join(u' '));
        co_return;
    }
    FixedConfirmTexts ask;
    ask.title = S::current().home_hide_legacy_names_title();
    ask.text = legacyAttachmentConfirmText(plan, skippedLines);
    ask.no = S::current().home_cancel();
    ask.yes = S::current().home_rename_now();
    ask.objectName = QStringLiteral("legacyNamesConfirm");
    ask.maxWidth = 420;
    const bool go = co_await askFixedConfirm(view, ask);
    if (!go || !self)
        co_return;
    bool guardFailed = false;
    try {
        // Acquired only after the user agreed, so an open question does not hold the guard. Any
        // exception from here is reported as a running sync.
        co_await sync::SyncSessionGuard::instance().acquire(folder);
    } catch (const std::exception &e) {
        guardFailed = true;
        qWarning().noquote() << QStringLiteral("[AttachmentNames] the sync guard is held: ") + errorMessage(e);
    }
    if (guardFailed) {
        if (self)
            self->showToast(QStringLiteral("A sync is running. Try again when it finishes."));
        co_return;
    }
    LegacyAttachmentNameResult result;
    bool runFailed = false;
    try {
        // Errors are caught here so that the release below is reached after a failed run too; a
        // return or an escaping exception between acquire and release would leave the folder
        // guarded.
        result = co_await migration.run(plan);
    } catch (const std::exception &e) {
        runFailed = true;
        qWarning().noquote() << QStringLiteral("[AttachmentNames] renaming failed: ") + errorMessage(e);
    }
    // Comes before the page test: the guard has to be given back even when the page closed during
    // the run.
    sync::SyncSessionGuard::instance().release(folder);
    if (!self)
        co_return;
    if (runFailed) {
        self->showToast(stopped);
        co_return;
    }
    co_await self->scan();
    if (!self)
        co_return;
    // Done after the rescan, for the notes the run reports as touched, so that open editors do not
    // keep showing the old names.
    self->host().reloadEditorsOfNotes(result.touchedNoteIds);
    QString text = S::current().attachment_rename_done(result.renamedFiles, result.rewrittenNotes);
    // Notes that failed do not turn the run into a failure; their number is added to the success
    // text.
    const int failed = int(result.failedNoteIds.size());
    if (failed > 0)
        text += QLatin1Char(' ') + S::current().home_notes_not_finished(failed);
    self->showToast(text);
}

} // namespace zd
