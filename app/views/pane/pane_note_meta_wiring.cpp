// The open note's metadata handlers and the note header's cover: the pane's resources of the
// open note, its handlers of the cover, the header style, the drop cap, the task fields and
// the due date, and what the header's cover area reads and asks for.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_note_meta.h"
#include "views/pane/pane_resources.h"
#include "views/pane/rich_body.h"
#include "core/editor/wys_drafts.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/attachments/attachment_recovery_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_notes.h"
#include "utils/detached_task.h"
#include "l10n/localization_scope.h"

#include <QFileDialog>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Each parameter is taken by value, because the task runs detached and its caller's own variables
// are gone once it first suspends. Success reports the bytes with an empty error text; a missing
// store or an exception reports no bytes and the reason.
QCoro::Task<void> readCoverBytes(PaneAttachmentAccess access, std::function<EncryptedRepo *()> store, QString noteId,
                                 QString id, CoverCallbacks::BytesDone done) {
    try {
        QByteArray bytes;
        // A reader supplied by the pane's inputs takes precedence; the vault is asked for only
        // without one.
        if (access.read) {
            QCoro::Task<QByteArray> reading = access.read(noteId, id);
            bytes = co_await reading;
        } else {
            EncryptedRepo *repo = store ? store() : nullptr;
            if (!repo) {
                done(std::nullopt, QStringLiteral("no vault store"));
                co_return;
            }
            QCoro::Task<QByteArray> reading = repo->notes().readAttachment(noteId, id, std::nullopt);
            bytes = co_await reading;
        }
        done(std::move(bytes), QString());
    } catch (const std::exception &e) {
        done(std::nullopt, errorMessage(e));
    }
}

// Answers "unavailable" without touching the vault in a child window, without an open store or for
// a note without an id. Otherwise the repair's own result is passed on, and an exception from it
// reaches the awaiting caller.
QCoro::Task<AttachmentRecoveryResult> recoverCover(bool childWindow, std::function<EncryptedRepo *()> store, QString noteId,
                                                   QString id) {
    EncryptedRepo *repo = store ? store() : nullptr;
    AttachmentRecoveryResult unavailable;
    unavailable.status = AttachmentRecoveryStatus::unavailable;
    // The repair happens in the main window, which holds the vault.
    if (childWindow || !repo || noteId.isEmpty())
        co_return unavailable;
    QCoro::Task<AttachmentRecoveryResult> recovering = recoverMissingAttachment(*repo, repo->rootPath(), noteId, id);
    AttachmentRecoveryResult result = co_await recovering;
    co_return result;
}

// Turns a task with a result into one without, so that the cover pick can be run detached; the
// picked id is dropped here.
QCoro::Task<void> discard(QCoro::Task<std::optional<QString>> task) { (void)co_await std::move(task); }

} // namespace

// Builds the resources, then the metadata handlers, then fills in the header's cover callbacks.
// The callbacks hold the pane through a guarded pointer and test it first, since a dialog or a
// detached read may finish after the pane has gone.
void EditorPane::wireNoteMeta(PaneHeader::Host &host) {
    QPointer<EditorPane> self(this);
    // Looked up at each call rather than once, so the callbacks follow the pane to another note.
    // The id is empty when the pane has gone or no note is open.
    auto noteId = [self]() -> QString {
        return self && self->m_note ? EditorPaneSaveRoad::noteIdFromPath(self->m_note->file()) : QString();
    };
    PaneResources::Host resources;
    resources.noteId = noteId;
    resources.access = m_inputs.attachments;
    resources.store = paneStore(m_inputs.vault);
    // Must exist before the metadata handlers, which get a plain pointer to it further down.
    m_resources = std::make_unique<PaneResources>(std::move(resources));

    PaneNoteMeta::Host meta;
    meta.note = [self] { return self ? self->m_note : nullptr; };
    meta.refresh = [self] {
        if (self && !self->m_disposed)
            self->refreshHeader();
    };
    meta.onChanged = [self] {
        if (self && !self->m_disposed && self->m_inputs.onChanged)
            self->m_inputs.onChanged();
    };
    meta.triggerSettingsSave = [self] {
        if (self && !self->m_disposed)
            self->m_road->flushMetaChange();
    };
    // The draft written now is what the next editor opens with: nothing typed is lost when the
    // editor is built anew.
    meta.flushDraftNow = [self] {
        if (!self || !self->m_body)
            return;
        self->m_body->flushDraftNow(QStringLiteral("dispose_flush"));
        // Read after the flush, so the draft includes the latest typing. Without a draft the save
        // road keeps the payload it has.
        std::optional<Json> draft = self->m_header->controller().drafts().getCurrentDraftJson();
        if (!draft)
            return;
        // The road holds the draft as a map and as text. The text is dropped when the map is
        // replaced, so an older text cannot stand beside the newer map.
        self->m_road->draftPayloadMap = SharedJson(std::move(*draft));
        self->m_road->draftPayloadText.reset();
    };
    meta.rebuildEditor = [self] {
        if (self && !self->m_disposed)
            self->buildRichEditorAnew();
    };
    meta.store = paneStore(m_inputs.vault);
    // Each way out answers through the callback: with the chosen paths, or with an empty list when
    // the pane has gone or the user cancels. A picker supplied by the pane's inputs replaces the
    // dialog built here.
    meta.pickFiles = [self](bool imagesOnly, std::function<void(const QStringList &)> done) {
        if (!self) {
            done({});
            return;
        }
        if (self->m_inputs.pickFiles) {
            self->m_inputs.pickFiles(imagesOnly, std::move(done));
            return;
        }
        auto *dialog = new QFileDialog(self->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(S::current().pane_images() + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
        // The pane is the receiver of both connections, so they end with it even if the dialog, a
        // child of the window, is still open.
        QObject::connect(dialog, &QFileDialog::filesSelected, self, [done](const QStringList &paths) { done(paths); });
        QObject::connect(dialog, &QFileDialog::rejected, self, [done] { done({}); });
        dialog->open();
    };
    meta.resources = m_resources.get();
    m_noteMeta = std::make_unique<PaneNoteMeta>(std::move(meta));

    host.onCoverImagePick = [self] {
        if (self)
            runDetachedTask(discard(self->m_noteMeta->handleCoverImagePick()), QStringLiteral("[EditorPane] cover pick"));
    };
    host.onCoverImageRemove = [self] {
        if (self)
            self->m_noteMeta->handleCoverImageRemove();
    };
    // What the lambda captured is used only before the wait. After it only the coroutine's own
    // locals are touched, so the pane may go in the meantime.
    host.onCoverImageImport = [self](CoverImageSource source) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> importing = self->m_noteMeta->handleCoverImageImport(std::move(source));
        std::optional<QString> id = co_await importing;
        co_return id;
    };
    // The note id and the store are taken now, at the request, so a later switch of notes does not
    // redirect a read already under way.
    host.resolveResourceBytes = [self, noteId](const QString &id, CoverCallbacks::BytesDone done) {
        if (!self) {
            done(std::nullopt, QStringLiteral("pane closed"));
            return;
        }
        runDetachedTask(readCoverBytes(self->m_inputs.attachments, paneStore(self->m_inputs.vault), noteId(), id, std::move(done)),
                        QStringLiteral("[EditorPane] cover read"));
    };
    host.onRecoverMissingCover = [self, noteId](QString id) -> QCoro::Task<AttachmentRecoveryResult> {
        // A pane that has gone counts as a child window, which makes the recovery answer
        // "unavailable" without trying anything.
        const bool child = !self || self->m_inputs.childWindow;
        std::function<EncryptedRepo *()> store = self ? paneStore(self->m_inputs.vault) : nullptr;
        QCoro::Task<AttachmentRecoveryResult> recovering = recoverCover(child, store, noteId(), std::move(id));
        AttachmentRecoveryResult result = co_await recovering;
        co_return result;
    };
    host.clock = m_inputs.clock;
}

} // namespace zd
