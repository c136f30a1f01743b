/*
 * Carries notes from the open vault into another one: flush what is unsaved, export a package from
 * the open store, import it into the target folder with the picked master key. For a move, the
 * source goes to the trash only after the import returned without an exception. moveOrCopyToVault
 * handles one note and stops at the first problem, while batchMoveOrCopyToVault collects failures
 * per note and reports them together. Both are coroutines during which the page, the session or
 * this object can go away, so a QPointer to itself and the session are tested again after waits
 * before members are used.
 */
#include "main/home/home_page_vault_transfer.h"

#include "core/crypto/crypto.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_state.h"
#include "main/home/note_tabs.h"
#include "main/vault/vault_session.h"
#include "main/wiring/embedding_wiring.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/errors.h"
#include "views/dialogs/vault_picker_dialog.h"

#include <QDebug>
#include <QHash>
#include <QWidget>

#include <algorithm>
#include <typeinfo>

namespace zd {

namespace {

// A title made only of blanks also gets the placeholder, so a report does not list an empty name.
QString shownTitle(const NoteEntry &note) {
    const QString title = note.title().trimmed();
    return title.isEmpty() ? S::current().vaults_transfer_untitled() : title;
}

// Asked for notes whose index record has hasNp set; without a cached password such a note is not
// transferred.
bool notePasswordCached(const QString &noteId) { return FileService::instance().getCachedNpPassword(noteId).has_value(); }

// Takes the caller's optional by reference, so the key itself is overwritten and not a copy. The
// result stays engaged: path, label and browsed can still be read afterwards, and a later catch
// block may call this again. Does nothing without a pick or a key.
void wipeKey(std::optional<VaultPickerResult> &picked) {
    if (picked && picked->masterKey)
        crypto::wipe(*picked->masterKey);
}

} // namespace

HomePageVaultTransfer::HomePageVaultTransfer(HomePageState &state, QWidget *view, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_view(view), m_hooks(std::move(hooks)) {}

HomePageVaultTransfer::~HomePageVaultTransfer() = default;

QString HomePageVaultTransfer::formatNameList(const QStringList &names) {
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    return names.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral("…");
}

void HomePageVaultTransfer::toast(const QString &text, qint64 durationMs) {
    // Stored before the shown() test, so lastMessage() has the text even when no toast appears.
    m_lastMessage = text;
    if (!m_state.shown())
        return;
    // Zero, the default, leaves the duration to the page's own toast; a positive value goes to
    // AppToast directly.
    if (durationMs <= 0) {
        m_state.showToast(text);
        return;
    }
    ToastOptions options;
    options.durationMs = durationMs;
    AppToast::instance().show(text, options);
}

// Needs an open vault, since the folder is dereferenced unchecked. A pickTarget hook replaces the
// dialog entirely.
QCoro::Task<std::optional<VaultPickerResult>> HomePageVaultTransfer::pick(VaultTransferMode mode, int noteCount) {
    const QString current = *m_state.vaultFolder();
    if (m_hooks.pickTarget) {
        QCoro::Task<std::optional<VaultPickerResult>> picking = m_hooks.pickTarget(current, mode, noteCount);
        std::optional<VaultPickerResult> picked = co_await std::move(picking);
        co_return picked;
    }
    QCoro::Task<std::optional<VaultPickerResult>> picking = showVaultPickerDialog(m_view, current, mode, noteCount);
    std::optional<VaultPickerResult> picked = co_await std::move(picking);
    co_return picked;
}

QCoro::Task<void> HomePageVaultTransfer::flushNote(std::shared_ptr<NoteEntry> note) {
    // The editor writes first and the service's pending JSON for the same id follows, so the
    // export after it reads the latest text.
    if (m_hooks.flushEditorOf) {
        QCoro::Task<void> flushing = m_hooks.flushEditorOf(note);
        co_await std::move(flushing);
    }
    QCoro::Task<void> flushing = NoteService::instance().flushPrimaryJson(note->id());
    co_await std::move(flushing);
}

// Call it only once the target holds the note, because this takes the note away from the open
// vault.
QCoro::Task<void> HomePageVaultTransfer::trashSource(std::shared_ptr<NoteEntry> note) {
    const QString id = note->id();
    QPointer<HomePageVaultTransfer> self(this);
    // The editor goes before the note's files move: written after the move, what it still
    // holds would put the note back among the live ones.
    if (m_state.currentNote() && m_state.currentNote()->file() == note->file()) {
        m_state.clearCurrentNote();
        // Flushes again after the editor let go, so nothing is left pending for this id when its
        // files move.
        QCoro::Task<void> flushing = NoteService::instance().flushPrimaryJson(id);
        co_await std::move(flushing);
        if (!self)
            co_return;
    }
    QCoro::Task<void> trashing = requireSession(m_state.session()).store().moveToTrash(id);
    co_await std::move(trashing);
    // Uses only the local id and no member, so it needs no `self` test after the await.
    forgetEmbeddingsOf({id});
}

// Matches tabs by file path. With tabs switched off there is only the current note to clear.
QCoro::Task<void> HomePageVaultTransfer::closeTabsOfMoved(QSet<QString> movedPaths) {
    NoteTabs &tabs = m_state.tabs();
    if (!tabs.enabled()) {
        if (m_state.currentNote() && movedPaths.contains(m_state.currentNote()->file()) && m_state.shown())
            m_state.clearCurrentNote();
        co_return;
    }
    QPointer<HomePageVaultTransfer> self(this);
    // Indices are collected before anything is closed, because closing a tab changes the list
    // being walked.
    QList<int> closing;
    for (int i = 0; i < tabs.count(); ++i)
        if (movedPaths.contains(tabs.tabs().at(i)->file()))
            closing << i;
    // The highest index first, so that the others keep their places meanwhile.
    std::sort(closing.begin(), closing.end(), std::greater<int>());
    // With tabs 1 and 3 to close, closing 3 first leaves 1 in place; the other way round, the tab
    // at 3 would have slid to 2.
    for (const int index : std::as_const(closing)) {
        QCoro::Task<void> closingTab = tabs.closeTab(index, true);
        co_await std::move(closingTab);
        if (!self)
            co_return;
    }
    // If closing left no note on screen while tabs remain, one of them is activated. The count
    // must be above zero for the clamp to have a valid range: with two tabs, an active index of 3
    // becomes 1 and -1 becomes 0.
    if (!closing.isEmpty() && !m_state.currentNote() && tabs.count() > 0 && m_state.shown()) {
        const int active = std::clamp(tabs.activeIndex(), 0, tabs.count() - 1);
        QCoro::Task<void> switching = tabs.switchToTab(active);
        co_await std::move(switching);
    }
}

// A failure to add the recent entry is only logged, while an exception from the bookmark goes on
// to the caller's catch.
QCoro::Task<void> HomePageVaultTransfer::rememberBrowsed(QString folder) {
    VaultRegistry registry;
    QCoro::Task<void> bookmarking = registry.createAndSaveBookmark(folder);
    co_await std::move(bookmarking);
    try {
        QCoro::Task<void> adding = registry.addRecent(folder);
        co_await std::move(adding);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MoveOrCopy] the target could not be added to the recent vaults: ") +
                                    errorMessage(e);
    }
}

// Transfers one note in a fixed order: unlock, test the note's own password, pick the target,
// flush, export, import, then trash and close tabs for a move, and finally rescan. The note is a
// shared pointer taken by value, which keeps it alive across the waits.
QCoro::Task<void> HomePageVaultTransfer::moveOrCopyToVault(std::shared_ptr<NoteEntry> note, VaultTransferMode mode) {
    if (!note)
        co_return;
    QPointer<HomePageVaultTransfer> self(this);
    QCoro::Task<bool> unlocking = m_state.noteCreation().ensureUnlockedOrSnack(S::current().note_menu_move_to_another_vault());
    // The unlock prompt can take any length of time, so the vault, the session and this object are
    // all tested after it.
    if (!co_await std::move(unlocking) || !self || !m_state.vaultFolder() || !m_state.session())
        co_return;
    const QString noteId = note->id();
    try {
        QCoro::Task<QList<IndexRecord>> listing = requireSession(m_state.session()).store().list();
        const QList<IndexRecord> records = co_await std::move(listing);
        if (!self)
            co_return;
        // Runs before the picker, so the user is not asked for a target password for a note that
        // cannot be read. A note without an index record passes.
        for (const IndexRecord &r : records)
            if (r.id == noteId && r.hasNp && !notePasswordCached(noteId)) {
                toast(S::current().vaults_transfer_unlock_note_first());
                co_return;
            }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MoveOrCopy] Error: ") + errorMessage(e);
        toast(S::current().vaults_transfer_failed(errorMessage(e)));
        co_return;
    }
    std::optional<VaultPickerResult> picked;
    {
        QCoro::Task<std::optional<VaultPickerResult>> picking = pick(mode, 1);
        picked = co_await std::move(picking);
    }
    // Nothing has been written up to here, so a cancelled picker leaves both vaults unchanged.
    if (!picked || !self || !m_state.session())
        co_return;
    try {
        // Child windows hand over what their editors hold first; it then lands with the rest.
        QCoro::Task<void> barrier = NoteService::instance().flushAllPrimaryJsonBarrier();
        co_await std::move(barrier);
        if (!self || !m_state.session())
            co_return;
        QCoro::Task<void> flushing = flushNote(note);
        co_await std::move(flushing);
        if (!self)
            co_return;
        EncryptedRepo &store = requireSession(m_state.session()).store();
        QCoro::Task<NoteTransferPackage> exporting =
            exportNoteFromCurrentVault(&store, noteId, &requireSession(m_state.session()).tags());
        NoteTransferPackage package = co_await std::move(exporting);
        if (!self)
            co_return;
        // The key is dereferenced for the import below, so a pick without one has to end here; the
        // target has not been touched yet.
        if (!picked->masterKey) {
            toast(S::current().vaults_transfer_no_master_key());
            co_return;
        }
        // A move keeps the creation date whatever the picker says; a copy keeps it only when the
        // picker asked for it. The result is not used, since failures arrive as exceptions.
        QCoro::Task<ImportToVaultResult> importing =
            importNoteToVault(std::move(package), picked->preserveCreationDate || mode == VaultTransferMode::move,
                              *picked->masterKey, picked->path);
        (void)co_await std::move(importing);
        // The import was the last step to need the key, so it is overwritten before the longer
        // waits for trash, tabs and rescan.
        wipeKey(picked);
        if (!self)
            co_return;
        // An exception from the import skips this block, so the source note stays where it is.
        if (mode == VaultTransferMode::move) {
            QCoro::Task<void> trashing = trashSource(note);
            co_await std::move(trashing);
            if (!self)
                co_return;
            QCoro::Task<void> closing = closeTabsOfMoved({note->file()});
            co_await std::move(closing);
            if (!self)
                co_return;
        }
        if (picked->browsed) {
            QCoro::Task<void> remembering = rememberBrowsed(picked->path);
            co_await std::move(remembering);
            if (!self)
                co_return;
        }
        // Reads the notes again so that the list matches the store after the transfer.
        QCoro::Task<void> scanning = m_state.scan();
        co_await std::move(scanning);
        if (!self)
            co_return;
        toast(mode == VaultTransferMode::move ? S::current().vaults_transfer_note_moved(picked->label)
                                              : S::current().vaults_transfer_note_copied(picked->label),
              kResultToastMs);
    } catch (const TargetVaultBusyException &e) {
        // Handlers are tried in order, so the two specific types stand before the general one and
        // get their own messages.
        qWarning().noquote() << QStringLiteral("[MoveOrCopy] Error: ") + errorMessage(e);
        wipeKey(picked);
        if (self)
            toast(S::current().vaults_fixes_target_in_use());
    } catch (const CrossVaultAttachmentReadException &e) {
        qWarning().noquote() << QStringLiteral("[MoveOrCopy] Error: ") + e.toString();
        wipeKey(picked);
        if (self)
            toast(S::current().vaults_transfer_attachments_unreadable(e.failed.size(), formatNameList(e.failed)),
                  kReportToastMs);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MoveOrCopy] Error: ") + errorMessage(e);
        wipeKey(picked);
        if (self)
            toast(S::current().vaults_transfer_failed(errorMessage(e)));
    }
}

// Transfers many notes with one pick and one key. Locked notes are set aside and failing ones
// counted, and neither stops the others; the closing toast names them.
QCoro::Task<void> HomePageVaultTransfer::batchMoveOrCopyToVault(NoteList notes, VaultTransferMode mode) {
    QPointer<HomePageVaultTransfer> self(this);
    QCoro::Task<bool> unlocking = m_state.noteCreation().ensureUnlockedOrSnack(S::current().note_menu_move_to_another_vault());
    if (!co_await std::move(unlocking) || !self || !m_state.vaultFolder() || !m_state.session())
        co_return;
    std::optional<VaultPickerResult> picked;
    {
        QCoro::Task<std::optional<VaultPickerResult>> picking = pick(mode, int(notes.size()));
        picked = co_await std::move(picking);
    }
    if (!picked || !self || !m_state.session())
        co_return;
    if (!picked->masterKey) {
        toast(S::current().vaults_transfer_no_master_key());
        co_return;
    }
    try {
        QCoro::Task<void> barrier = NoteService::instance().flushAllPrimaryJsonBarrier();
        co_await std::move(barrier);
        if (!self || !m_state.session())
            co_return;
        EncryptedRepo &store = requireSession(m_state.session()).store();
        const TagService *tags = &requireSession(m_state.session()).tags();
        // Indexed by id, so each selected note finds its record without walking the whole list
        // again.
        QHash<QString, IndexRecord> records;
        {
            QCoro::Task<QList<IndexRecord>> listing = store.list();
            for (const IndexRecord &r : co_await std::move(listing))
                records.insert(r.id, r);
        }
        if (!self)
            co_return;
        NoteList transferable;
        QStringList locked;
        for (const std::shared_ptr<NoteEntry> &note : notes) {
            const auto record = records.constFind(note->id());
            // A note goes along if it has no index record, no password of its own, or one that is
            // cached. The others are listed as locked and not tried.
            if (record == records.constEnd() || !record->hasNp || notePasswordCached(note->id()))
                transferable << note;
            else
                locked << shownTitle(*note);
        }
        QStringList ids;
        for (const std::shared_ptr<NoteEntry> &note : std::as_const(transferable))
            ids << note->id();
        // Planned once from the ids of all transferable notes and handed to every import, so it
        // has to exist before the first one. Locked notes are left out of the plan.
        QCoro::Task<ReIdRefContext> planning = planCrossVaultBatch(&store, ids);
        const ReIdRefContext plan = co_await std::move(planning);
        if (!self)
            co_return;
        const bool preserve = picked->preserveCreationDate || mode == VaultTransferMode::move;
        QStringList failedNames;
        QSet<QString> movedPaths;
        int succeeded = 0;
        int failed = 0;
        bool targetBusy = false;
        for (const std::shared_ptr<NoteEntry> &note : std::as_const(transferable)) {
            if (!self || !m_state.session())
                co_return;
            // A try for each note: what fails here is counted and the loop goes on, unlike in the
            // outer try, which ends the batch.
            try {
                QCoro::Task<void> flushing = flushNote(note);
                co_await std::move(flushing);
                QCoro::Task<NoteTransferPackage> exporting = exportNoteFromCurrentVault(&store, note->id(), tags);
                NoteTransferPackage package = co_await std::move(exporting);
                QCoro::Task<ImportToVaultResult> importing =
                    importNoteToVault(std::move(package), preserve, *picked->masterKey, picked->path, plan);
                (void)co_await std::move(importing);
                if (mode == VaultTransferMode::move) {
                    QCoro::Task<void> trashing = trashSource(note);
                    co_await std::move(trashing);
                    // Recorded only after trashSource returned, so the tab of a note that failed
                    // stays open.
                    movedPaths.insert(note->file());
                }
                ++succeeded;
            } catch (const TargetVaultBusyException &e) {
                qWarning().noquote() << QStringLiteral("[BatchTransfer] Failed for ") + note->id() + QStringLiteral(": ") +
                                            errorMessage(e);
                failedNames << shownTitle(*note);
                // Only remembered here; the report adds the explanation once, however many notes
                // met a busy target.
                targetBusy = true;
                ++failed;
            } catch (const CrossVaultAttachmentReadException &e) {
                // Adds the unreadable attachments to the title in full-width brackets: note "Trip"
                // with a.png and b.png becomes "Trip（a.png, b.png）".
                failedNames << shownTitle(*note) + QStringLiteral("\uFF08") + formatNameList(e.failed) + QStringLiteral("\uFF09");
                ++failed;
            } catch (const std::exception &e) {
                // typeid on the reference names the thrown type and not std::exception; the
                // spelling depends on the compiler.
                qWarning().noquote() << QStringLiteral("[BatchTransfer] Failed for ") + note->id() + QStringLiteral(": ") +
                                            QString::fromUtf8(typeid(e).name()) + QStringLiteral(" ") + errorMessage(e);
                failedNames << shownTitle(*note);
                ++failed;
            }
        }
        // Every import in the loop needs the key, so it is overwritten only after the last one.
        wipeKey(picked);
        if (!self)
            co_return;
        // Tabs are closed in one go after the loop, so the page picks a new active tab once and
        // not after each note.
        if (mode == VaultTransferMode::move && !movedPaths.isEmpty()) {
            QCoro::Task<void> closing = closeTabsOfMoved(movedPaths);
            co_await std::move(closing);
            if (!self)
                co_return;
        }
        // A browsed folder that received no note is not added to the registry.
        if (picked->browsed && succeeded > 0) {
            QCoro::Task<void> remembering = rememberBrowsed(picked->path);
            co_await std::move(remembering);
            if (!self)
                co_return;
        }
        // Selection mode ends even when some notes failed.
        m_state.exitMultiSelectMode();
        QCoro::Task<void> scanning = m_state.scan();
        co_await std::move(scanning);
        if (!self)
            co_return;
        if (failed > 0 || !locked.isEmpty()) {
            // Locked notes count as not transferred: of five notes with three done, one failed and
            // one locked, the summary gets 3 and 2. The name lines follow only when they have
            // names, each cut to three by formatNameList.
            QStringList lines{S::current().vaults_transfer_batch_summary(succeeded, failed + int(locked.size()))};
            if (!failedNames.isEmpty())
                lines << S::current().vaults_transfer_batch_failed_names(formatNameList(failedNames));
            if (!locked.isEmpty())
                lines << S::current().vaults_transfer_batch_locked_names(formatNameList(locked));
            if (targetBusy)
                lines << S::current().vaults_fixes_target_in_use();
            toast(lines.join(QLatin1Char('\n')), kReportToastMs);
        } else {
            toast(mode == VaultTransferMode::move ? S::current().vaults_transfer_batch_moved(succeeded, picked->label)
                                                  : S::current().vaults_transfer_batch_copied(succeeded, picked->label),
                  kResultToastMs);
        }
    } catch (const std::exception &e) {
        // Reached when a step outside the per-note try throws, such as listing, planning, closing
        // tabs or the rescan. Notes transferred before that stay transferred.
        qWarning().noquote() << QStringLiteral("[BatchTransfer] Error: ") + errorMessage(e);
        wipeKey(picked);
        if (self)
            toast(S::current().vaults_transfer_failed(errorMessage(e)));
    }
}

} // namespace zd
