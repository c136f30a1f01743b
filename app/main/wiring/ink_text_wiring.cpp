/*
 * Connects the shared ink text service to the store of the open vault. A start sets the store
 * callbacks, then the hook that reports written attachments, and then runs the service's init in
 * the background; recognised text goes on to the derived index. A stop removes the hook and
 * disposes the service.
 */
#include "main/wiring/ink_text_wiring.h"

#include "core/derived/derived_service.h"
#include "core/ink_text/ink_text_service.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

// The callbacks hold the store weakly, so they can outlive it: a store call made after the vault
// has gone throws a StateError.
InkTextOperations operationsFor(EncryptedRepo &repo) {
    const QPointer<EncryptedRepo> store(&repo);
    const auto gone = [] { return StateError(QStringLiteral("the vault of the ink text service is closed")); };
    InkTextOperations ops;
    ops.readVaultBlob = [store, gone](QString name) -> QCoro::Task<std::optional<QByteArray>> {
        if (!store)
            throw gone();
        co_return co_await store->readVaultBlob(name);
    };
    ops.writeVaultBlob = [store, gone](QString name, QByteArray bytes) -> QCoro::Task<void> {
        if (!store)
            throw gone();
        co_await store->writeVaultBlob(name, bytes);
    };
    ops.hasNotePassword = [store, gone](QString noteId) -> QCoro::Task<bool> {
        if (!store)
            throw gone();
        co_return co_await store->index().hasNotePassword(noteId);
    };
    ops.readAttachment = [store, gone](QString noteId, QString name) -> QCoro::Task<QByteArray> {
        if (!store)
            throw gone();
        co_return co_await store->notes().readAttachment(noteId, name);
    };
    // The store keeps no registry of attachment hashes: the scan reads and hashes each blob.
    ops.attachmentSha256 = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // Changes that arrive while the derived index isn't initialised are dropped here, not queued.
    ops.onNoteTextChanged = [](QString noteId) {
        DerivedService &derived = DerivedService::instance();
        if (derived.isInitialized())
            derived.updateNoteDebounced(noteId);
    };
    return ops;
}

QCoro::Task<void> startInkText(QString folder, bool enabled) {
    if (!FileService::instance().hasRepo())
        co_return;
    InkTextService &service = InkTextService::instance();
    service.setOperations(operationsFor(FileService::instance().repo()));
    // Set before the init is awaited, so attachments written while it runs are reported too.
    EncryptedRepo::setAttachmentWrittenHook([](QString noteId, QString name, QString sha, QByteArray bytes) {
        InkTextService::instance().onInkBlobSaved(std::move(noteId), std::move(name), std::move(sha), std::move(bytes));
    });
    // The caller doesn't await this task, so a failure has to be caught and logged here to be
    // noticed.
    try {
        co_await service.init(folder, enabled);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[InkText] start failed: ") + errorMessage(e);
    }
}

} // namespace

PerVaultService inkTextVaultService(std::function<bool()> recognitionEnabled) {
    PerVaultService s;
    s.name = QStringLiteral("ink text");
    // The hook goes first, so no written attachment is passed to a service already disposed.
    s.stop = []() -> QCoro::Task<void> {
        EncryptedRepo::setAttachmentWrittenHook({});
        InkTextService::instance().dispose();
        co_return;
    };
    // An empty recognitionEnabled counts as on; otherwise the setting is read anew at each vault
    // start.
    s.start = [recognitionEnabled](QString folder) -> QCoro::Task<void> {
        // Not awaited: the vault opens while the recogniser is asked and the cache read.
        startInkText(folder, !recognitionEnabled || recognitionEnabled());
        co_return;
    };
    return s;
}

} // namespace zd
