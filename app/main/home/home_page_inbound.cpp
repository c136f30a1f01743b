#include "main/home/home_page_inbound.h"

#include "l10n/localization_scope.h"
#include "main/child_windows/child_window_launch.h"
#include "main/home/home_page_data_actions.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/dialogs/inbound_import_sheet.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace zd {

namespace {

// The window the page's dialogs open over.
QWidget *inboundWindowOf(const HomePageState &state) {
    if (auto *widget = qobject_cast<QWidget *>(state.parent()))
        return widget->window();
    return QApplication::activeWindow();
}

bool vaultReady(const HomePageState &state) {
    if (!state.vaultFolder())
        return false;
    const EncryptedRepo *store = storeOf(state.session());
    return store && store->isUnlocked();
}

QString vaultNameOf(const HomePageState &state) {
    if (!state.vaultFolder())
        return QString();
    return QFileInfo(QDir::cleanPath(*state.vaultFolder())).fileName();
}

QCoro::Task<void> openFirstNote(QPointer<HomePageState> page, QString noteId) {
    if (!page)
        co_return;
    std::shared_ptr<NoteEntry> target;
    for (const std::shared_ptr<NoteEntry> &note : page->notes())
        if (note && NoteEntry::idFromFile(note->file()) == noteId) {
            target = note;
            break;
        }
    if (!target) {
        // Not listed yet: the library is read again first.
        co_await page->scan();
        if (!page)
            co_return;
        for (const std::shared_ptr<NoteEntry> &note : page->notes())
            if (note && NoteEntry::idFromFile(note->file()) == noteId) {
                target = note;
                break;
            }
    }
    if (!target) {
        qWarning().noquote() << QStringLiteral("[Inbound] imported note not listed: ") + noteId;
        co_return;
    }
    co_await page->switchToNote(target);
}

// The lambdas the service keeps call these, so that no coroutine frame refers to a lambda.
QCoro::Task<QStringList> importIfShown(QPointer<HomePageState> page, QByteArray bytes) {
    if (!page)
        throw InboundImportFailure(S::current().home_not_a_valid_notes_package());
    QCoro::Task<QStringList> importing = importInboundPackage(*page, std::move(bytes));
    co_return co_await std::move(importing);
}

QCoro::Task<bool> requestUnlockOf(QPointer<HomePageState> page) {
    if (!page)
        co_return false;
    QCoro::Task<bool> asking = page->noteCreation().ensureUnlockedOrSnack(S::current().inbound_title());
    co_return co_await std::move(asking);
}

QCoro::Task<void> showSheet(QPointer<HomePageState> page, QByteArray bytes, InboundFileHandle handle) {
    if (!page || !page->shown())
        co_return;
    const qint64 size = bytes.size();
    const InboundImportAction action = [page, bytes] { return importIfShown(page, bytes); };
    QCoro::Task<std::optional<InboundImportSheetResult>> showing =
        InboundImportSheet::show(inboundWindowOf(*page), handle.effectiveName(), action, size, vaultNameOf(*page));
    const std::optional<InboundImportSheetResult> result = co_await std::move(showing);
    if (!page || !result || !result->openRequested || result->noteIds.isEmpty())
        co_return;
    QCoro::Task<void> opening = openFirstNote(page, result->noteIds.first());
    co_await std::move(opening);
}

} // namespace

QCoro::Task<QStringList> importInboundPackage(HomePageState &state, QByteArray bytes) {
    auto kept = std::make_shared<QString>();
    const std::function<void(QString)> report = [kept](QString message) { *kept = std::move(message); };
    QCoro::Task<std::optional<NotesPackageImportResult>> importing = importNotesPackageFromBytes(state, bytes, report);
    const std::optional<NotesPackageImportResult> result = co_await std::move(importing);
    if (!result)
        throw InboundImportFailure(kept->isEmpty() ? S::current().home_not_a_valid_notes_package() : *kept);
    co_return result->noteIds;
}

void wireInboundService(HomePageState &state, InboundFileService &service, QStringList launchArguments) {
    QPointer<HomePageState> page(&state);
    service.isVaultReady = [page] { return page && vaultReady(*page); };
    service.requestUnlock = [page] { return requestUnlockOf(page); };
    service.onReject = [page](InboundReject reason, InboundFileHandle handle) {
        qInfo().noquote() << QStringLiteral("[Inbound] refused ") + handle.toString();
        if (page && page->shown())
            runDetachedTask(InboundImportSheet::showRejection(inboundWindowOf(*page), reason),
                            QStringLiteral("[Inbound] rejection notice"));
    };
    service.importer = [page](QByteArray bytes, InboundFileHandle handle) {
        return showSheet(page, std::move(bytes), std::move(handle));
    };
    service.start();
    if (!launchArguments.isEmpty() && !isChildWindowLaunch(launchArguments))
        runDetachedTask(service.ingestDesktopArgs(std::move(launchArguments)), QStringLiteral("[Inbound] launch arguments"));
}

} // namespace zd
