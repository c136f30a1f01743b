/*
 * Gathers what the export panel needs, opens it over the open vault and reports the outcome.
 * showExportPanel() unlocks the vault first, then fills the panel's inputs from the vault folder,
 * the settings and the caller's options, and adds the loaders built by homeExportLoaders(). Those
 * loaders reach the services' singletons when they are called, so note content is read while the
 * panel works and not while its inputs are filled. The coroutine hands back the panel's result.
 */
#include "main/home/home_page_export.h"

#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_ipc/vault_ipc.h"
#include "utils/errors.h"
#include "views/export/export_panel_dialog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace zd {

HomeExportLoaders homeExportLoaders() {
    HomeExportLoaders l;
    l.loadDraftJson = [](QString noteId) -> QCoro::Task<std::optional<SharedJson>> {
        // The cached password is looked up at each call, so one entered after the loaders were
        // built is used too.
        const std::optional<QString> password = FileService::instance().getCachedNpPassword(noteId);
        co_return co_await NoteService::instance().tryReadPrimaryJson(noteId, password);
    };
    l.loadMarkdown = [](QString noteId) -> QCoro::Task<std::optional<QString>> {
        co_return co_await FileService::instance().readWithCacheOrNull(noteId);
    };
    l.resolveResource = [](QString noteId, QString resourceId) -> QCoro::Task<std::optional<QByteArray>> {
        co_return co_await FileService::instance().resolveResource(noteId, resourceId);
    };
    l.getMetadata = [](QString noteId) -> QCoro::Task<std::optional<IndexRecord>> {
        // A failed index read is logged and answered with none, so a missing record does not end
        // the export by an exception.
        try {
            co_return co_await FileService::instance().repo().index().getRecord(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Export] index record of ") + noteId + QStringLiteral(" unreadable: ") +
                                        errorMessage(e);
        }
        co_return std::nullopt;
    };
    l.listAttachments = [](QString noteId) -> QCoro::Task<QStringList> {
        co_return co_await FileService::instance().repo().notes().listAttachmentNames(noteId);
    };
    l.resolveDecorationBlob = [](QString sha256) -> QCoro::Task<std::optional<QByteArray>> {
        co_return co_await VaultIpc::readDecorationBlob(sha256);
    };
    return l;
}

QString exportedNotesSnack(qsizetype count) {
    return S::current().home_notes_exported(count);
}

QCoro::Task<std::optional<ExportResult>> showExportPanel(HomePageState &state, QWidget *context, QStringList noteIds,
                                                         HomeExportOptions options) {
    // Checked before the unlock, so that an export with nothing to do asks for no password.
    if (!state.vaultFolder() || noteIds.isEmpty())
        co_return std::nullopt;
    // The password prompt can stay open for long, and the page or the widget may be destroyed
    // meanwhile; the guarded pointers show that after the wait.
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> view(context);
    bool unlocked = true;
    try {
        co_await FileService::instance().repo().ensureUnlocked(
            S::current().home_enter_vault_password_to_export());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Export] unlock refused: ") + errorMessage(e);
        unlocked = false;
    }
    if (!unlocked) {
        AppToast::instance().show(S::current().home_not_unlocked_export_canceled());
        co_return std::nullopt;
    }
    // `state` is a plain reference, so it may be used again only after this check has shown that
    // the page state still exists.
    if (!self || !view)
        co_return std::nullopt;
    const QString vaultPath = *state.vaultFolder();
    const AppSettings &settings = state.settings();
    ExportPanelInputs in;
    in.noteIds = noteIds;
    in.noteTitle = options.noteTitle;
    in.vaultPath = vaultPath;
    // cleanPath() drops a trailing slash: "/data/Work/" becomes "/data/Work" and gives "Work",
    // while fileName() of the uncleaned path would be empty.
    in.vaultName = QFileInfo(QDir::cleanPath(vaultPath)).fileName();
    // A colour given by the caller wins over the editor's setting. The other options are passed on
    // as they are, so an unset one reaches the panel unset.
    in.paperColorHex = options.paperColorHex ? options.paperColorHex : std::optional<QString>(settings.editorPaperColorHex);
    in.inkColorHex = options.inkColorHex ? options.inkColorHex : std::optional<QString>(settings.editorFontColorHex);
    in.editorFontFamily = options.editorFontFamily;
    in.editorFontSize = options.editorFontSize;
    in.editorLineHeight = options.editorLineHeight;
    in.pagePaperPreset = options.pagePaperPreset;
    in.pageOrientation = options.pageOrientation;
    in.pageMarginTopMm = options.pageMarginTopMm;
    in.pageMarginRightMm = options.pageMarginRightMm;
    in.pageMarginBottomMm = options.pageMarginBottomMm;
    in.pageMarginLeftMm = options.pageMarginLeftMm;
    in.decorationFontScale = options.decorationFontScale;
    const HomeExportLoaders loaders = homeExportLoaders();
    in.loadDraftJson = loaders.loadDraftJson;
    in.loadMarkdown = loaders.loadMarkdown;
    in.resolveResource = loaders.resolveResource;
    in.getMetadata = loaders.getMetadata;
    in.listAttachments = loaders.listAttachments;
    in.resolveDecorationBlob = loaders.resolveDecorationBlob;
    std::optional<ExportResult> result = co_await ExportPanelDialog::show(view, std::move(in));
    // A closed panel or a result without artifacts shows no snack; the result goes back to the
    // caller either way.
    if (result && !result->artifacts.isEmpty())
        AppToast::instance().show(exportedNotesSnack(result->successCount()));
    co_return result;
}

} // namespace zd
