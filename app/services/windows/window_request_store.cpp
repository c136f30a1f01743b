// The open vault as the main window's request handlers use it.
#include "services/windows/window_requests.h"

#include "core/tags/tag_service.h"
#include "models/note/note_tag_resolver.h"
#include "services/files/file_service.h"
#include "l10n/localization_scope.h"
#include "services/notes/note_resolver.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/vault/attachment_import.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The presence test has to come first: `repo()` is reached only when `hasRepo()` is true, and a
// repo that exists but is still locked counts as closed.
bool vaultOpen() {
    FileService &files = FileService::instance();
    return files.hasRepo() && files.repo().isUnlocked();
}

// Called anew inside each request that needs the repo instead of being kept, so a vault that
// closes or locks between two requests makes the next one raise StateError and no stale repo is
// used.
EncryptedRepo &openRepo() {
    if (!vaultOpen())
        throw StateError(QStringLiteral("FileService not initialized"));
    return FileService::instance().repo();
}

} // namespace

// Each hook looks the vault up when it is called, so the store may be built before a vault is
// open. `documents` is captured by reference in `writeNoteText`; it must outlive the returned
// store and every copy of it.
WindowRequestStore WindowRequestStore::openVault(const NoteTextDocuments &documents) {
    WindowRequestStore store;
    store.isOpen = [] { return vaultOpen(); };
    store.cachedNpPassword = [](const QString &noteId) { return FileService::instance().getCachedNpPassword(noteId); };
    store.readPrimaryJson = [](QString noteId, std::optional<QString> npPassword) -> QCoro::Task<std::optional<SharedJson>> {
        std::optional<Json> document = co_await openRepo().notes().readPrimaryJson(noteId, npPassword);
        if (!document)
            co_return std::nullopt;
        co_return SharedJson(std::move(*document));
    };
    store.readPlain = [](QString noteId, std::optional<QString> npPassword) -> QCoro::Task<QString> {
        QString text = co_await openRepo().notes().readPlain(noteId, npPassword);
        co_return text;
    };
    store.primaryJsonExists = [](const QString &noteId) { return openRepo().notes().primaryJsonExists(noteId); };
    // `noteId`, `document` and `stamp` are copied into the inner closure because the write may run
    // after a wait for the lock. The repo is looked up inside that closure too, so a vault closed
    // during the wait makes the write raise.
    store.writePrimaryJson = [](QString noteId, SharedJson document, WindowIndexStamp stamp) -> QCoro::Task<void> {
        // Under the note's write lock, like every save of the main window's own editors.
        std::function<QCoro::Task<void>()> write = [noteId, document, stamp]() -> QCoro::Task<void> {
            PrimaryJsonWriteOptions options;
            // Copies over only what the stamp holds. A stamp with just `pinned` set leaves the
            // record's title, times, hidden flag and tags as they were.
            options.mutateMeta = [stamp](IndexRecord &record) {
                if (stamp.title)
                    record.title = *stamp.title;
                if (stamp.updated) {
                    // Both times take the same value, whether or not the title is among the
                    // changes.
                    record.titleUpdated = *stamp.updated;
                    record.updated = *stamp.updated;
                }
                if (stamp.pinned)
                    record.pinned = *stamp.pinned;
                if (stamp.hidden)
                    record.hidden = *stamp.hidden;
                if (stamp.tags)
                    record.tags = *stamp.tags;
            };
            co_await openRepo().notes().writePrimaryJson(noteId, document, std::move(options));
        };
        co_await NoteService::instance().runUnderNoteWriteLock(noteId, std::move(write));
    };
    store.writeNoteText = [&documents](QString noteId, QString text) -> QCoro::Task<void> {
        // Called only for its exception: a closed vault stops the request here, before the text is
        // parsed. The returned repo is not used.
        openRepo();
        // The legacy text becomes the note's stored document, its body one Markdown block,
        // as the note migration stores old notes.
        std::shared_ptr<NoteEntry> entry = NoteService::instance().parseNote(noteId + QStringLiteral(".md.enc"), text);
        const SharedJson blocks(documents.markdownToBlocks(entry->body()));
        co_await NoteService::instance().writePrimaryJsonSilent(blocks, entry, noteId);
    };
    store.readAttachment = [](QString noteId, QString resourceId, std::optional<QString> npPassword) -> QCoro::Task<QByteArray> {
        QByteArray bytes = co_await openRepo().notes().readAttachment(noteId, resourceId, npPassword);
        co_return bytes;
    };
    store.saveAttachment = [](QByteArray bytes, QString noteId, QString name, bool allowAlias) -> QCoro::Task<QString> {
        QString path = co_await openRepo().saveAttachment(bytes, noteId, name, allowAlias);
        co_return path;
    };
    store.findSameAttachment = [](QString noteId, QByteArray bytes, QString extension) -> QCoro::Task<std::optional<QString>> {
        // Takes the extension with or without leading dots: ".png" and "png" both give
        // "attachment.png", while an empty one gives "attachment.".
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        // The `::zd::` is needed. Inside this static member the bare name would find the store's
        // own `findSameAttachment` hook before the free function.
        std::optional<QString> found = co_await ::zd::findSameAttachment(openRepo(), noteId, bytes, QStringLiteral("attachment.") + extension);
        co_return found;
    };
    // The hash is the file's base name, so "ab12" is read from "decoration_blobs/ab12.png". An
    // empty optional is passed on as it is, and `handle` turns it into a null reply.
    store.readDecorationBlob = [](QString sha256) -> QCoro::Task<std::optional<QByteArray>> {
        std::optional<QByteArray> bytes =
            co_await openRepo().readVaultBlob(QStringLiteral("decoration_blobs/") + sha256 + QStringLiteral(".png"));
        co_return bytes;
    };
    // Locked means that the note has a password and none is cached for it. A note without a
    // password answers false, and so does one whose password is cached.
    store.noteNpLocked = [](QString noteId) -> QCoro::Task<bool> {
        const bool hasPassword = co_await FileService::instance().hasNotePassword(noteId);
        co_return hasPassword && !FileService::instance().getCachedNpPassword(noteId).has_value();
    };
    return store;
}

// Fills the hooks that the process-wide services can answer. Hooks tied to a window, such as
// `openLink`, `navigateToNote` and `updateNoteTitle`, are not set here; until someone assigns
// them, their requests fail in `required`.
WindowRequestHome WindowRequestHome::processDefaults() {
    WindowRequestHome home;
    home.emitSaving = [] { SignalService::instance().emitSignal(SignalType::Saving); };
    home.emitSaved = [] { SignalService::instance().emitSignal(SignalType::Saved); };
    home.emitError = [](const QString &message) { SignalService::instance().emitSignal(SignalType::Error, message); };
    home.saveFailedText = [] {
        // The translated text can be asked for only while a localization is current, so a save
        // that fails without one reports the fixed English words.
        if (!S::hasCurrent())
            return QStringLiteral("Save failed");
        return S::current().services_windows_save_failed();
    };
    home.noteEntry = [](const QString &noteId) -> std::optional<WindowNoteLookup> {
        const std::shared_ptr<NoteEntry> entry = NoteResolver::instance().entryById(noteId);
        if (!entry)
            return std::nullopt;
        WindowNoteLookup lookup;
        lookup.title = entry->meta().title;
        // The tags as the open vault, which handed its tags to the note service, shows them.
        lookup.flatTags = entry->meta().displayTags(tagsOrUnloaded(NoteService::instance().handedTags().get()));
        return lookup;
    };
    home.resolveNoteTitle = [](const QString &noteId) -> std::optional<QString> {
        const std::shared_ptr<NoteEntry> entry = NoteResolver::instance().entryById(noteId);
        if (!entry)
            return std::nullopt;
        return entry->meta().title;
    };
    // A coroutine only because the hook's type asks for one: the lookup itself is synchronous and
    // nothing is awaited.
    home.resolveNoteId = [](QString title) -> QCoro::Task<std::optional<QString>> {
        co_return NoteResolver::instance().resolveToId(title);
    };
    return home;
}

} // namespace zd
