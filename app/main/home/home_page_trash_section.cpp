/*
 * Supplies the callbacks through which the trash section works on the open vault, and registers
 * them with the maintenance panel's installers. Each callback starts at openRepo, which throws
 * when the page is gone or no vault is open. The callbacks that change the trash await the store
 * first and rescan the library last, with thumbnail cleanup in between for permanent deletions.
 * The page is held through a QPointer, since it can be destroyed while a coroutine is suspended.
 */
#include "main/home/home_page_trash_section.h"

#include "l10n/localization_scope.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_state.h"
#include "main/wiring/thumbnail_wiring.h"
#include "core/derived/index_builders.h"
#include "core/derived/search_index_builder.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QPointer>

namespace zd {

namespace {

// The open vault's store; raises when no vault is open.
EncryptedRepo &openRepo(const QPointer<HomePageState> &state) {
    // The null test has to come first, because it keeps vaultFolder() from being called through a
    // cleared pointer.
    if (!state || !state->vaultFolder() || !FileService::instance().hasRepo())
        throw StateError(S::current().home_no_vault_is_open());
    return FileService::instance().repo();
}

// Rescans the library when the page is still there.
QCoro::Task<void> rescan(QPointer<HomePageState> state) {
    if (state)
        co_await state->scan();
}

// The text of a trashed note: its stored document's text, asking for its note password
// when it has one; the older whole-text form when it has no document. None when the user
// cancels the prompt or nothing can be read.
QCoro::Task<std::optional<QString>> trashedNoteText(QPointer<HomePageState> state, QString id) {
    QCoro::Task<bool> unlocking = state->locks().unlockNoteDocument(id);
    const bool unlocked = co_await std::move(unlocking);
    // The page may vanish while the unlock is awaited, so the pointer is tested again before
    // state->locks() is used further down.
    if (!unlocked || !state)
        co_return std::nullopt;
    const std::optional<QString> password = FileService::instance().getCachedNpPassword(id);
    QCoro::Task<std::optional<SharedJson>> reading = NoteService::instance().tryReadPrimaryJson(id, password);
    const std::optional<SharedJson> document = co_await std::move(reading);
    if (document)
        co_return SearchIndexBuilder::extractPlainText(indexDocumentBlocks(document->get()));
    if (!state)
        co_return std::nullopt;
    // The older form is found by file name: id "abc" reads "abc.md.enc".
    const QString file = id + QStringLiteral(".md.enc");
    QCoro::Task<std::optional<QString>> legacy = state->locks().readPlainWithMkOrNp(file);
    std::optional<QString> text = co_await std::move(legacy);
    co_return text;
}

} // namespace

TrashSectionInputs homePageTrashSectionInputs(HomePageState &state) {
    TrashSectionInputs in;
    QPointer<HomePageState> self(&state);
    in.onLoadTrash = [self]() -> QCoro::Task<QList<TrashItem>> {
        QCoro::Task<QList<IndexRecord>> listing = openRepo(self).listTrash();
        const QList<IndexRecord> records = co_await std::move(listing);
        QList<TrashItem> items;
        items.reserve(records.size());
        for (const IndexRecord &r : records)
            items.append(TrashItem{r.id, r.title, r.updated, r.tags});
        co_return items;
    };
    in.onPreviewTrashItem = [self](QString id) -> QCoro::Task<std::optional<QString>> {
        // Called only for its throw: a closed vault then raises an error instead of returning
        // none, which would look like a cancelled prompt.
        openRepo(self);
        QCoro::Task<std::optional<QString>> reading = trashedNoteText(self, id);
        std::optional<QString> text = co_await std::move(reading);
        co_return text;
    };
    in.onRestoreTrashItem = [self](QString id) -> QCoro::Task<void> {
        auto change = openRepo(self).restoreFromTrash(id);
        co_await std::move(change);
        // If the page went during the restore, this does nothing and the restore still stands.
        QCoro::Task<void> scanning = rescan(self);
        co_await std::move(scanning);
    };
    in.onDeleteTrashItemForever = [self](QString id) -> QCoro::Task<void> {
        auto change = openRepo(self).deleteForever(id);
        co_await std::move(change);
        // Runs only after the deletion succeeded; if the store throws, the thumbnail stays with
        // its note.
        forgetNoteThumbnail(id);
        QCoro::Task<void> scanning = rescan(self);
        co_await std::move(scanning);
    };
    in.onEmptyTrash = [self]() -> QCoro::Task<void> {
        auto change = openRepo(self).deleteAllTrashed();
        co_await std::move(change);
        sweepNoteThumbnails();
        QCoro::Task<void> scanning = rescan(self);
        co_await std::move(scanning);
    };
    return in;
}

void installHomePageTrashSection(HomePageState &state) {
    QPointer<HomePageState> self(&state);
    // The inputs are built anew for each panel when the installer runs, and a panel opened after
    // the page is gone gets no trash section.
    state.maintenance().sectionInstallers.append([self](MaintenanceCenterPanel &panel) {
        if (self)
            TrashSection::install(panel, homePageTrashSectionInputs(*self));
    });
}

} // namespace zd
