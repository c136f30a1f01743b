/*
 * Hosts the rich document editor of one note and joins it to the pane. The constructor copies the
 * pane's parameters into the editor's, and the later setters change both copies so that they
 * agree. Attachments are read and stored through the pane's access functions, or through the vault
 * store where the pane gave none; paste handlers wait for those tasks in a nested event loop,
 * while image blocks and recovery await them. Pasted and chosen files reach the editor through a
 * shared holder that is filled once the editor exists. Drafts, Markdown and manual saves go back
 * through the pane's callbacks.
 */
#include "views/pane/rich_body.h"

#include "l10n/localization_scope.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/note_previews.h"
#include "core/tags/tag_service.h"
#include "core/tags/tag_style_colors.h"

#include "core/clipboard/block_insertion.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/clipboard/editor_clipboard.h"
#include "core/clipboard/internal_rich_clipboard.h"
#include "core/media/attachment_refs.h"
#include "core/media/media_paste.h"
#include "core/overlay/app_toast.h"
#include "services/attachments/attachment_recovery_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/notes/note_service.h"
#include "services/vault/attachment_import.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"
#include "folivane/model/document_position.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <nlohmann/json.hpp>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace zd {

namespace {

// The vault store the body reads; raises when the window has none.
EncryptedRepo &openStore(const std::function<EncryptedRepo *()> &store) {
    // The getter is asked at each use and its answer is not kept, so the body follows the window's
    // current store. An empty getter and a getter that answers null are treated alike.
    EncryptedRepo *repo = store ? store() : nullptr;
    if (!repo)
        throw StateError(S::current().pane_no_vault_store_open());
    return *repo;
}

QCoro::Task<QByteArray> readFromStore(std::function<EncryptedRepo *()> store, QString noteId, QString resourceId) {
    // The parameters are taken by value because they live in the coroutine's frame, where
    // references to the caller's objects could dangle across the wait. A missing store raises
    // inside the task, so the error comes out where the task is awaited, which is where the
    // guarded functions below catch it.
    QByteArray bytes = co_await openStore(store).notes().readAttachment(noteId, resourceId);
    co_return bytes;
}

QCoro::Task<QString> importIntoStore(std::function<EncryptedRepo *()> store, QString noteId, QByteArray bytes, QString fileName) {
    QString reference = co_await importAttachmentBytes(openStore(store), noteId, bytes, fileName);
    co_return reference;
}

// The pane's access to the note's attachments, where it leaves a way out straight through
// the vault store.
PaneAttachmentAccess reachingStore(PaneAttachmentAccess access, const std::function<EncryptedRepo *()> &store) {
    // Each way is filled in on its own, so a pane may bring its own reading and leave the import
    // to the store. Afterwards both functions are set, and the code below calls them without
    // testing them again.
    if (!access.read)
        access.read = [store](QString noteId, QString resourceId) {
            return readFromStore(store, std::move(noteId), std::move(resourceId));
        };
    if (!access.import)
        access.import = [store](QString noteId, QByteArray bytes, QString fileName) {
            return importIntoStore(store, std::move(noteId), std::move(bytes), std::move(fileName));
        };
    return access;
}

// The paste and clipboard handlers answer at once, so they wait for the store in a nested
// loop. QCoro::waitFor never comes back from a task that raises (the loop is never told to
// stop), so the error is caught inside the task and handed out as text.
template <typename T>
struct Outcome {
    // An empty value is what marks a failure. `error` is only the text for the log and may itself
    // be empty, so it must not be used as the test.
    std::optional<T> value;
    QString error;
};

QCoro::Task<Outcome<QString>> guardedImport(PaneAttachmentAccess access, QString noteId, QByteArray bytes, QString fileName) {
    Outcome<QString> outcome;
    try {
        outcome.value = co_await access.import(std::move(noteId), std::move(bytes), std::move(fileName));
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

QCoro::Task<Outcome<QByteArray>> guardedRead(PaneAttachmentAccess access, QString noteId, QString resourceId) {
    Outcome<QByteArray> outcome;
    try {
        outcome.value = co_await access.read(std::move(noteId), std::move(resourceId));
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

// The reference of the bytes stored as an attachment of the note, waited for; none when they
// could not be stored (logged with `failure` before the reason).
std::optional<QString> importNow(const PaneAttachmentAccess &access, const QString &noteId, const QByteArray &bytes,
                                 const QString &fileName, const QString &failure) {
    // Other events are handled while the nested loop waits, and the editor may even be deleted
    // meanwhile. The paste handlers below therefore hold it through a QPointer and not as a plain
    // pointer.
    Outcome<QString> outcome = QCoro::waitFor(guardedImport(access, noteId, bytes, fileName));
    if (!outcome.value)
        qWarning().noquote() << failure + outcome.error;
    return outcome.value;
}

// Plain bytes of an attachment reference of the note, decrypted in memory; none when the
// reference is not one of the note's attachments or it cannot be read.
std::optional<QByteArray> readNoteAttachment(const PaneAttachmentAccess &access, const QString &noteId, const QString &reference) {
    const std::optional<QString> name = resourceIdFromAttachmentUrl(reference);
    // A reference that names no attachment, or a body without a note id, is an ordinary case and
    // ends without a log line. Only a read that was tried and failed is logged.
    if (noteId.isEmpty() || !name || name->isEmpty())
        return std::nullopt;
    Outcome<QByteArray> outcome = QCoro::waitFor(guardedRead(access, noteId, *name));
    if (!outcome.value)
        qWarning().noquote() << QStringLiteral("[RichBody] attachment read failed: ") + outcome.error;
    return outcome.value;
}

// The image blocks' reader: an attachment reference of the note, decrypted in memory.
void resolveImage(PaneAttachmentAccess access, QString noteId, QString reference, EncryptedImageWidgetState::LoadDone done) {
    // A coroutine lambda that is called at once and captures nothing: its state travels as
    // parameters, which are moved into the coroutine's frame. Captures would die with the lambda
    // at the end of this statement, while the read is still under way. The returned task is
    // dropped, and the work goes on without it.
    [](PaneAttachmentAccess reach, QString id, QString ref, EncryptedImageWidgetState::LoadDone finish) -> QCoro::Task<void> {
        const std::optional<QString> name = resourceIdFromAttachmentUrl(ref);
        if (id.isEmpty() || !name || name->isEmpty()) {
            // A QCoro task starts running when it is called, so in this case `finish` has been
            // called before resolveImage returns. After a real read it may come later, and callers
            // have to cope with both.
            finish(std::nullopt, QStringLiteral("not an attachment of this note"));
            co_return;
        }
        std::optional<QByteArray> bytes;
        std::optional<QString> error;
        try {
            bytes = co_await reach.read(id, *name);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            qWarning().noquote() << QStringLiteral("[RichBody] image read failed: ") + *error;
        }
        // Reached after a successful read and after a caught error alike, so the block that waits
        // gets its one answer: bytes without an error, or an error without bytes.
        finish(std::move(bytes), std::move(error));
    }(std::move(access), std::move(noteId), std::move(reference), std::move(done));
}

// Image bytes stored as an attachment of the note, answered as a Markdown image of its
// reference; none when they could not be stored (the reason goes to the diagnostics log).
void saveImageAttachment(const PaneAttachmentAccess &access, const QString &noteId, const QByteArray &bytes,
                         std::function<void(std::optional<QString>)> done) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is found from the bytes, as no file name comes with them, and it gives the stored
    // file its ending: PNG bytes become "image.png", and JPEG bytes, which Qt reports as "jpeg",
    // become "image.jpg".
    QString format = QString::fromLatin1(QImageReader::imageFormat(&buffer)).toLower();
    if (format.isEmpty()) {
        DiagnosticLog::instance().record(QStringLiteral("[RichBody] image not stored: not an image"));
        done(std::nullopt);
        return;
    }
    if (format == QLatin1String("jpeg"))
        format = QStringLiteral("jpg");
    std::optional<QString> markdown;
    // Because this waits for the import, `done` has been called by the time the function returns,
    // on success and on failure.
    Outcome<QString> outcome = QCoro::waitFor(guardedImport(access, noteId, bytes, QStringLiteral("image.") + format));
    if (outcome.value)
        markdown = QStringLiteral("![](%1)").arg(*outcome.value);
    else
        DiagnosticLog::instance().record(QStringLiteral("[RichBody] image not stored: ") + outcome.error);
    done(markdown);
}

// The titles of the vault's notes, then the aliases, that contain the query (any case).
QStringList noteTitlesMatching(EncryptedRepo *store, const QString &query) {
    // A blank query leaves an empty needle, which every text contains, so all the titles and
    // aliases are offered.
    const QString needle = query.trimmed();
    QStringList titles;
    QStringList aliases;
    // Holds lower-case spellings, so "Plan" and "plan" are offered once, as the first record
    // spells it. Aliases are collected without a check and compared with the set only after all
    // titles are in it; a title therefore wins over an equal alias, whichever note comes first in
    // the index.
    QSet<QString> seen;
    // A child window has no library of its own to offer.
    if (!store)
        return titles;
    for (const IndexRecord &record : store->index().items()) {
        if (record.trashed)
            continue;
        if (!record.title.isEmpty() && record.title.contains(needle, Qt::CaseInsensitive) && !seen.contains(record.title.toLower())) {
            seen.insert(record.title.toLower());
            titles << record.title;
        }
        for (const QString &alias : record.aliases)
            if (!alias.isEmpty() && alias.contains(needle, Qt::CaseInsensitive))
                aliases << alias;
    }
    // The two lists are sorted apart and not merged afterwards: for the titles "Beta" and "Zoo"
    // and the alias "Alpha" the answer is Beta, Zoo, Alpha.
    titles.sort(Qt::CaseInsensitive);
    aliases.sort(Qt::CaseInsensitive);
    for (const QString &alias : aliases)
        if (!seen.contains(alias.toLower())) {
            seen.insert(alias.toLower());
            titles << alias;
        }
    return titles;
}

// The blocks of the stored note of that title, for heading and block links; none when no
// note has the title or it cannot be read.
// The clipboard host of a note: reads and imports go to the vault's encrypted attachments of
// that note; nothing here refers to the editor.
ClipboardHost makeClipboardHost(const QString &noteId, const PaneAttachmentAccess &access) {
    ClipboardHost host;
    host.noteId = [noteId] { return noteId; };
    // Each request makes a reader with its own copies of the note id and the access, so a reader
    // that is kept longer than this host still works.
    host.resourceReader = [noteId, access]() -> InternalRichClipboard::ResourceReader {
        return [noteId, access](const QString &reference) { return readNoteAttachment(access, noteId, reference); };
    };
    host.importResourceBytes = [noteId, access](const QByteArray &bytes, const QString &fileName) -> std::optional<QString> {
        return importNow(access, noteId, bytes, fileName, QStringLiteral("[RichBody] attachment import failed: "));
    };
    host.showToast = [](const QString &message, int) { AppToast::instance().show(message); };
    host.localeName = [] { return QLocale().name(); };
    return host;
}

// The paste handlers of images, files and attachment references, on the editor once it is
// built; without an editor (not yet built, or gone) they take nothing.
struct MediaPasteHolder {
    // Becomes null by itself when the editor is deleted, which is why the handlers test it at
    // every call instead of once.
    QPointer<RichDocEditor> editor;
    // The two differ in one point: `leading` is built without the insertion of parsed nodes, and
    // `mixed`, which handles text that comes together with resources, keeps it.
    std::unique_ptr<MediaPaste> leading;
    std::unique_ptr<MediaPaste> mixed;
};

using RichBodyImageCompression = std::function<std::optional<ImageInsertionCompression>()>;

// An image block's new picture (a replacement, an edit, a recovered copy), stored from
// memory; none when it could not be stored (logged with the reason).
QCoro::Task<std::optional<QString>> importImageBlockBytes(PaneAttachmentAccess access, QString noteId, QByteArray bytes,
                                                          QString fileName) {
    QCoro::Task<Outcome<QString>> importing = guardedImport(access, noteId, std::move(bytes), std::move(fileName));
    const Outcome<QString> outcome = co_await importing;
    if (!outcome.value)
        qWarning().noquote() << QStringLiteral("[RichBody] image block picture not stored: ") + outcome.error;
    // A failure leaves as an empty answer and not as an exception, so the code that awaits it
    // needs no handler of its own for a failed import.
    co_return outcome.value;
}

// The same, telling `stored` once the picture is stored.
QCoro::Task<std::optional<QString>> importImageBlockBytesAndTell(PaneAttachmentAccess access, QString noteId, QByteArray bytes,
                                                                 QString fileName, std::function<void(const QString &)> stored) {
    QCoro::Task<std::optional<QString>> importing =
        importImageBlockBytes(std::move(access), std::move(noteId), std::move(bytes), std::move(fileName));
    std::optional<QString> reference = co_await importing;
    // Told only when a reference exists, so a failed import is not announced to the pane. The text
    // tells the pane which road stored the file: "importAttachment" here, "pasteImage" for a
    // picture saved by the editor.
    if (reference && stored)
        stored(QStringLiteral("importAttachment"));
    co_return reference;
}

// The vault-wide search for a missing attachment of the note. Bytes that could not be put
// back in place are read into memory and their temporary copy removed at once, on every path.
QCoro::Task<ImageRecoveryFound> recoverImageBlockAttachment(std::function<EncryptedRepo *()> store, QString noteId,
                                                            QString resourceId) {
    ImageRecoveryFound found;
    EncryptedRepo *repo = store ? store() : nullptr;
    if (!repo || noteId.isEmpty()) {
        // `unavailable` means that no search could be made, for want of a store or a note id.
        // `notFound` below also covers a search that began and raised an error.
        found.status = AttachmentRecoveryStatus::unavailable;
        co_return found;
    }
    AttachmentRecoveryResult result;
    try {
        QCoro::Task<AttachmentRecoveryResult> recovering = recoverMissingAttachment(*repo, repo->rootPath(), noteId, resourceId);
        result = co_await recovering;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[RichBody] attachment recovery failed: ") + errorMessage(e);
        found.status = AttachmentRecoveryStatus::notFound;
        co_return found;
    }
    found.status = result.status;
    found.inPlace = result.inPlace;
    found.candidateCount = result.candidateCount;
    // Without a temporary path only the status, the in-place flag and the candidate count are
    // handed on. A copy that cannot be opened gives no bytes either, but its file name is still
    // filled in, so the name alone does not prove that there is a picture.
    if (result.tempPath) {
        QFile file(*result.tempPath);
        if (file.open(QIODevice::ReadOnly))
            found.bytes = file.readAll();
        else
            qWarning().noquote() << QStringLiteral("[RichBody] recovered copy not readable: ") + file.errorString();
        found.fileName = QFileInfo(*result.tempPath).fileName();
        // Closed before its folder is removed, because Windows does not delete a file that is
        // still open.
        file.close();
        removeRecoveryTempFolder(*result.tempPath);
    }
    co_return found;
}

// Stores a picture after the compression settings had their say: compressed (under a ".jpg"
// name), as it is, or not at all when the user closed the dialog without a choice.
void importThroughCompression(const PaneAttachmentAccess &access, const QString &noteId, const QByteArray &bytes,
                              const QString &fileName, const RichBodyImageCompression &compression,
                              const QPointer<RichDocEditor> &ed, MediaPasteHost::ReferenceDone done) {
    const QString failure = QStringLiteral("[RichBody] pasted file not imported: ");
    // The rule is asked for at every picture, so a change of the settings holds from the next one
    // on. Without a rule, or with one that does not apply to this name and size, the bytes are
    // stored unchanged and `done` is called before this function returns.
    const std::optional<ImageInsertionCompression> rule = compression ? compression() : std::nullopt;
    if (!rule || !rule->applies(fileName, bytes.size())) {
        done(importNow(access, noteId, bytes, fileName, failure));
        return;
    }
    // The preparation may wait for the user, so `done` can be called long after this function has
    // returned. The coroutine takes copies of the rule, the bytes and the names as parameters to
    // have them until then, and holds the editor only as a QPointer.
    [](ImageInsertionCompression rule, PaneAttachmentAccess access, QString noteId, QByteArray bytes, QString fileName,
       QPointer<RichDocEditor> ed, MediaPasteHost::ReferenceDone done, QString failure) -> QCoro::Task<void> {
        QCoro::Task<std::optional<PreparedImage>> preparing = rule.prepare(QPointer<QWidget>(ed.data()), fileName, bytes);
        const std::optional<PreparedImage> prepared = co_await preparing;
        // The editor may have been closed while the dialog was open. Nothing is stored then, even
        // if a choice was made, since there is no document left to take the reference. `done` is
        // still called, so the paste that waits for it comes to an end.
        if (!prepared || !ed) {
            done(std::nullopt);
            co_return;
        }
        // The dialog took the focus: the picture goes where the caret was before it opened.
        ed->state().bodyNodes().restoreSelectionIfNeeded();
        // The prepared name is used with the prepared bytes: a compressed picture has a new
        // ending, and the old name would no longer fit its content.
        done(importNow(access, noteId, prepared->bytes, prepared->fileName, failure));
    }(*rule, access, noteId, bytes, fileName, ed, std::move(done), failure);
}

MediaPasteHost makeMediaPasteHost(const QString &noteId, const PaneAttachmentAccess &access, RichDocEditor *editor,
                                  const RichBodyImageCompression &compression) {
    // The handlers below capture this guarded pointer and not `editor`, and test it when they run.
    // An import or a dialog can finish after the editor is gone, and the raw pointer would dangle
    // by then.
    const QPointer<RichDocEditor> ed(editor);
    MediaPasteHost host;
    host.mounted = [ed] { return !ed.isNull(); };
    // Stored exactly as given: the compression rule is not asked here, unlike in the two handlers
    // that follow.
    host.importAttachmentBytes = [noteId, access](const QByteArray &bytes, const QString &fileName, MediaPasteHost::ReferenceDone done) {
        done(importNow(access, noteId, bytes, fileName, QStringLiteral("[RichBody] pasted bytes not imported: ")));
    };
    // Pasted and downloaded pictures follow the compression settings, as chosen files do.
    host.importNewPicture = [noteId, access, compression, ed](const QByteArray &bytes, const QString &fileName,
                                                             MediaPasteHost::ReferenceDone done) {
        importThroughCompression(access, noteId, bytes, fileName, compression, ed, std::move(done));
    };
    // A pasted file is read into memory and stored encrypted like pasted bytes.
    host.importAttachmentFile = [noteId, access, compression, ed](const QString &path, MediaPasteHost::ReferenceDone done) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << QStringLiteral("[RichBody] pasted file not readable: ") + file.errorString();
            done(std::nullopt);
            return;
        }
        // The whole file is in memory before the import starts, so it does not matter if the
        // source is changed or removed while a compression dialog is open.
        const QByteArray bytes = file.readAll();
        importThroughCompression(access, noteId, bytes, QFileInfo(path).fileName(), compression, ed, std::move(done));
    };
    host.insertImageAtCaret = [ed](const QString &reference) {
        if (ed)
            BlockInsertion(ed->state()).insertImageNodeAtCaret(reference);
    };
    // A picture becomes an image block and its display name is dropped. Any other file becomes an
    // asset block that keeps the name, and its MIME type is guessed from that name and not from
    // the content.
    host.insertAsset = [ed](const QString &displayName, const QString &reference, bool isImage) {
        if (!ed)
            return;
        BlockInsertion insertion(ed->state());
        if (isImage)
            insertion.insertImageNodeAtCaret(reference);
        else
            insertion.insertAssetBlockNodeAtCaret(displayName, guessMimeFromName(displayName), reference, std::nullopt);
    };
    host.uniqueNid = [ed] { return ed ? ed->state().ids().uniqueNid() : QString(); };
    host.insertParsedNodesAtCaret = [ed](const NodeList &nodes) {
        if (ed && ed->clipboard())
            ed->clipboard()->insertParsedNodesAtCaret(nodes);
    };
    // The in-process rich record: the bytes it kept of a reference copied with that text.
    host.internalResourceBytes = [](const QString &clipboardText, const QString &reference) -> std::optional<QByteArray> {
        const std::optional<QHash<QString, QByteArray>> bytes = InternalRichClipboard::getResourceBytes(clipboardText);
        if (!bytes || !bytes->contains(reference))
            return std::nullopt;
        return bytes->value(reference);
    };
    host.clipboardSourceIsCurrentNote = [ed] { return ed && ed->clipboard() && ed->clipboard()->clipboardSourceIsCurrentNote(); };
    host.resourceReadableInCurrentNote = [ed](const QString &reference) {
        return ed && ed->clipboard() && ed->clipboard()->resourceReadableInCurrentNote(reference);
    };
    host.showToast = [ed](const QString &message, int icon) {
        if (ed)
            ed->state().overlays().showEditorToast(message, icon);
    };
    host.localeName = [] { return QLocale().name(); };
    // The extent is the end of the selection that moves, so for a selection over several blocks
    // this names the block where the caret stands and not the one where the selection began. None
    // without an editor, a composer or a selection.
    host.caretBlockId = [ed]() -> std::optional<QString> {
        folivane::DocumentComposer *composer = ed ? ed->state().composer() : nullptr;
        const auto selection = composer ? composer->selection() : std::nullopt;
        return selection ? std::optional<QString>(selection->extent().nodeId()) : std::nullopt;
    };
    // Also false when the editor is gone or has no document yet, so one call is enough to learn
    // whether there is still a block to work on.
    host.blockExists = [ed](const QString &nodeId) {
        auto *doc = ed ? ed->state().tryGetDocumentOrNull() : nullptr;
        return doc && doc->getNodeById(nodeId) != nullptr;
    };
    // The number it returns is the handle that dismissSnackBarIfCurrent takes back.
    host.showSnackBar = [](const QString &message, int ms) {
        ToastOptions options;
        options.durationMs = ms;
        return AppToast::instance().show(message, options);
    };
    host.dismissSnackBarIfCurrent = [](int handle) { AppToast::instance().dismissIfCurrent(handle); };
    // An image address that could not be fetched is pasted as the text it is.
    host.pasteTextFallback = [ed](const QString &text) {
        if (!ed || !ed->clipboard())
            return;
        QMimeData data;
        data.setText(text);
        // Markdown is tried first. The plain insertion runs only when that handler declines, so
        // the text is neither lost nor pasted twice.
        if (!ed->clipboard()->handleMarkdownTextPaste(data))
            ed->clipboard()->insertPlainTextAtCaret(text);
    };
    return host;
}

// The handlers that run before the text handlers. No canvas block exists in this editor:
// they get no node insertion, so the text of a copied canvas block is not taken as a block and
// goes on down the chain as the text it is.
std::unique_ptr<MediaPaste> makeLeadingMediaPaste(const QString &noteId, const PaneAttachmentAccess &access, RichDocEditor *editor,
                                                  const RichBodyImageCompression &compression) {
    MediaPasteHost host = makeMediaPasteHost(noteId, access, editor, compression);
    host.insertParsedNodesAtCaret = nullptr;
    return std::make_unique<MediaPaste>(std::move(host));
}

} // namespace

bool RichBody::insertFilesAsAttachments(const QStringList &paths, std::function<void()> inserted) {
    // m_insertFiles is set only for a body with a note id. Without one this answers false, and
    // `inserted` is dropped without being called.
    return m_insertFiles && m_insertFiles(paths, std::move(inserted));
}

bool RichBody::insertFilesAsAttachmentsAt(const QStringList &paths, QPoint global) {
    // Has to come before the import, because the files are inserted at the caret and not at a
    // point.
    if (m_editor)
        m_editor->placeCaretAt(global);
    return insertFilesAsAttachments(paths);
}

RichBody::RichBody(RichBodyParams params, QWidget *parent) : QWidget(parent), m_params(std::move(params)) {
    // Done before anything is copied out of m_params: the handlers below take their own copies of
    // the access, and a copy made earlier would lack the ways through the store.
    m_params.attachments = reachingStore(m_params.attachments, m_params.store);
    setObjectName(QStringLiteral("richBody"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RichDocEditorParams p;
    p.markdown = m_params.markdown;
    p.draftJson = m_params.draftText;
    p.draftMap = m_params.draftMap;
    p.draftFromPrimaryDocument = m_params.draftFromPrimaryDocument;
    p.forceInitialDraftEmit = m_params.forceInitialDraftEmit;
    p.noteId = m_params.noteId;
    p.noteTitle = m_params.noteTitle;
    p.fontSize = m_params.fontSize;
    p.lineHeight = m_params.text.lineHeight;
    p.fontColor = m_params.text.fontColorHex;
    p.fontFamily = m_params.text.fontFamily;
    p.bodyFontLevel = m_params.text.bodyFontLevel;
    p.ligature = m_params.text.ligature;
    p.nightPaper = m_params.text.nightPaper;
    p.smartPunctuation = m_params.text.smartPunctuation;
    p.firstLineIndent = m_params.text.firstLineIndent;
    p.orderedListStyle = m_params.text.orderedListStyle;
    p.listBreakBehavior = m_params.text.listBreakBehavior;
    p.dropCapEnabled = m_params.dropCapEnabled;
    p.blockRhythm = m_params.blockRhythm;
    p.inkLayoutLocked = m_params.inkLayoutLocked;
    p.paperColorHex = m_params.paperColorHex;
    // The document lies on the note's paper.
    p.paper = shownPaper();
    p.topPadding = m_params.topPadding;
    p.bottomPadding = m_params.bottomPadding;
    p.onWheelZoom = m_params.onWheelZoom;
    p.onLinkClick = m_params.onLinkClick;
    p.onOpenAttachment = m_params.onOpenAttachment;
    p.pageScale = m_params.pageScale;
    // The presence of a page frame alone decides the mode here, so the two cannot disagree when
    // the editor is built.
    p.fixedPageMode = m_params.pageFrame.has_value();
    p.pageFrame = m_params.pageFrame;
    p.onShiftWheel = m_params.onShiftWheel;
    p.onRevealCaretHorizontally = m_params.onCaretMoved;
    p.onFontSizeChanged = m_params.onFontSizeChanged;
    p.latexFavoriteIds = m_params.latexFavoriteIds;
    p.onLatexFavoritesChanged = m_params.onLatexFavoritesChanged;
    p.sectionOverviewHintMayShow = m_params.sectionOverviewHintMayShow;
    p.onSectionOverviewHintShown = m_params.onSectionOverviewHintShown;
    p.scrollController = m_params.scrollController;
    p.headerNode = m_params.headerNode;
    p.headerBuilder = m_params.headerBuilder;
    p.footerNode = m_params.footerNode;
    p.footerBuilder = m_params.footerBuilder;
    p.controller = m_params.controller;
    p.insertMenuActions = m_params.insertMenuActions;
    p.onTogglePenMode = m_params.onTogglePenMode;
    p.embeddedEditing = m_params.embeddedEditing;
    p.onUndoInkOrDecoration = m_params.onUndoInk;
    p.onRedoInkOrDecoration = m_params.onRedoInk;
    p.inkIoAvailable = m_params.inkIoAvailable ? m_params.inkIoAvailable
                                               : std::function<bool()>([] { return InkStrokeStore::instance().isInkIoAvailable(); });
    // The media paste needs the editor: the host's handlers reach it through a holder filled
    // once the editor is built.
    auto media = std::make_shared<MediaPasteHolder>();
    // Attachments are stored per note, so without a note id there is no place to read from or
    // write to. The clipboard host, the link lookups and the image handlers then stay unset, and
    // so does m_insertFiles further down.
    if (!m_params.noteId.isEmpty()) {
        p.clipboardHost = makeClipboardHost(m_params.noteId, m_params.attachments);
        // A child window has no vault of its own: it knows only its note's title.
        if (EncryptedRepo *store = m_params.store ? m_params.store() : nullptr) {
            // The titles are a snapshot of the index at this moment, without trashed and untitled
            // notes. The queries below ask the store anew at each call, so they also know notes
            // that were added later.
            for (const IndexRecord &record : store->index().items())
                if (!record.trashed && !record.title.isEmpty())
                    p.noteTitles.insert(record.title);
        } else if (!m_params.noteTitle.isEmpty()) {
            p.noteTitles.insert(m_params.noteTitle);
        }
        // The lookups and image handlers from here on capture copies of the getter, the note id
        // and the access instead of `this`, so they do not depend on the body being alive when
        // they are called.
        p.wikiLinkQuery = [store = m_params.store](const QString &query) {
            return noteTitlesMatching(store ? store() : nullptr, query);
        };
        p.noteBlocksLoader = [store = m_params.store](const QString &title, WikiLinkCompletion::BlocksDone done) {
            NotePreviews::fetchNoteBlocks(store ? store() : nullptr, title, std::move(done));
        };
        p.noteContentQuery = [store = m_params.store](const QString &target, std::function<void(std::optional<QString>)> done) {
            NotePreviews::queryNoteContentForPreview(store ? store() : nullptr, target, std::move(done));
        };
        p.noteEmbedContent = NotePreviews::linkedNoteLoader(m_params.store);
        p.onResolveNoteId = [store = m_params.store](const QString &title) {
            return NotePreviews::resolveNoteId(store ? store() : nullptr, title);
        };
        p.noteTagsQuery = [store = m_params.store](const QString &target, std::function<void(QStringList)> done) {
            done(NotePreviews::queryNoteTagsForPreview(store ? store() : nullptr, target));
        };
        p.tagAppearance = [](const QString &tagId) {
            const auto tag = TagService::instance().getTag(tagId);
            // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
            // It is read at each call, so the tag colours follow a change of the theme. A tag that
            // the service does not know is shown under its id.
            const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
            return std::make_pair(tag ? tag->name : tagId, tagDotColorFromService(tagId, TagService::instance(), dark));
        };
        p.linkHoverPreview = m_params.linkHoverPreview;
        p.onImageResolve = [noteId = m_params.noteId, access = m_params.attachments](const QString &reference,
                                                                                     EncryptedImageWidgetState::LoadDone done) {
            resolveImage(access, noteId, reference, std::move(done));
        };
        p.onImageSave = [noteId = m_params.noteId, access = m_params.attachments, stored = m_params.onAssetStored](
                            const QByteArray &bytes, std::function<void(std::optional<QString>)> done) {
            saveImageAttachment(access, noteId, bytes, [done = std::move(done), stored](std::optional<QString> markdown) {
                // Noted before the next line moves the text away. The pane is told last, when the
                // editor already has the reference of the stored picture.
                const bool saved = markdown.has_value();
                done(std::move(markdown));
                if (saved && stored)
                    stored(QStringLiteral("pasteImage"));
            });
        };
        p.onImportAttachmentBytes = [noteId = m_params.noteId, access = m_params.attachments, stored = m_params.onAssetStored](
                                        QByteArray bytes, QString fileName) -> QCoro::Task<std::optional<QString>> {
            return importImageBlockBytesAndTell(access, noteId, std::move(bytes), std::move(fileName), stored);
        };
        // Recovery takes the store itself and not the pane's access: it searches the whole vault,
        // while the access reaches only attachments that are known by note and resource id.
        p.onRecoverMissingAttachment = [noteId = m_params.noteId, store = m_params.store](QString resourceId) {
            return recoverImageBlockAttachment(store, noteId, std::move(resourceId));
        };
        // The handler captures the holder because the editor does not exist yet. Until the holder
        // is filled, and again once the editor is gone, it answers none and leaves the paste to
        // the next handler. The holder is owned by these handlers and points back to the editor
        // only through QPointers, so there is no cycle of ownership that would keep it alive.
        p.clipboardHost->leadingPaste = [media](const QMimeData &data) -> std::optional<QString> {
            if (!media->editor || !media->leading)
                return std::nullopt;
            return media->leading->handleLeadingPaste(data);
        };
        p.clipboardHost->mixedTextResourcePaste = [media](const QMimeData &data) {
            return media->editor && media->mixed && media->mixed->handleMixedTextResourcePaste(data);
        };
    }
    // The callback is looked up in m_params when a draft arrives; for a pane that gave none the
    // draft ends here. The payload is taken apart so that the pane does not need the editor's own
    // type.
    p.onDraftChanged = [this](const DraftPayload &payload) {
        if (m_params.onDraft)
            m_params.onDraft(payload.text, payload.deferredMap(), payload.blocks(), payload.migration);
    };
    p.onMarkdownChanged = [this](const QString &md) {
        if (m_params.onMarkdownChanged)
            m_params.onMarkdownChanged(md);
    };
    // `p` is used up by this call. From here on the editor's parameters are a second copy beside
    // m_params, and a setter that changes one must change the other.
    m_editor = new RichDocEditor(std::move(p), this);
    if (!m_params.noteId.isEmpty()) {
        media->editor = m_editor;
        media->leading = makeLeadingMediaPaste(m_params.noteId, m_params.attachments, m_editor, m_params.imageCompression);
        media->mixed = std::make_unique<MediaPaste>(
            makeMediaPasteHost(m_params.noteId, m_params.attachments, m_editor, m_params.imageCompression));
        // Chosen files take the road of pasted files.
        m_insertFiles = [media](const QStringList &paths, std::function<void()> inserted) {
            if (!media->editor || !media->leading)
                return false;
            return media->leading->importFilePaths(paths, std::move(inserted));
        };
    }
    layout->addWidget(m_editor);
    // Control+S is the pane's, seen before the editor's own key chain.
    qApp->installEventFilter(this);
}

// Removed while the body is still whole. The members and the child editor are destroyed after
// this, and events sent meanwhile must not run through eventFilter, which reads both.
RichBody::~RichBody() { qApp->removeEventFilter(this); }

namespace {

bool isPointerEvent(QEvent::Type type) {
    // Wheel events are not in the list, so in pen mode the filter lets them through and the note
    // can still be scrolled over the view.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

bool RichBody::eventFilter(QObject *watched, QEvent *event) {
    // In pen mode the editor's view absorbs no pointer input: the page ink above it takes it.
    if (isPointerEvent(event->type()) && m_params.penModeOn && m_editor && m_editor->editorView() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *view = m_editor->editorView();
        // Child widgets of the view count as well, since a press can land on a control inside it.
        // Widgets outside the view, such as toolbars, keep their pointer input in pen mode.
        if ((widget == view || view->isAncestorOf(widget)) && m_params.penModeOn()) {
            event->accept();
            return true;
        }
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Other bits, such as the keypad's, are masked off, and the rest must be exactly Control:
    // Control+Shift+S leaves two bits set and is not taken. On macOS Qt reports the Command key as
    // this modifier by default.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() != Qt::Key_S || mods != Qt::ControlModifier)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // An application-wide filter meets the same key press at several objects on its way, and
    // several bodies may be open at once. Asking for the receiver that has the focus, inside this
    // body, lets one press save once and in the right note.
    if (!widget || !(widget == this || isAncestorOf(widget)) || !widget->hasFocus())
        return false;
    // Accepting the override tells Qt that the key is wanted here, so no shortcut bound to
    // Control+S fires. The key then arrives again as a plain key press, and that one does the
    // saving.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // A key held down sends repeats. They do not save again, but they are still swallowed below,
    // as is the first press when the pane gave no callback, so none of them reaches the editor's
    // key chain.
    if (!key->isAutoRepeat() && m_params.onManualSave)
        m_params.onManualSave();
    return true;
}

void RichBody::flushDraftNow(const QString &reason) {
    // A cell being typed into reaches the document before the draft is taken.
    m_editor->state().openCellEdits().commitAll();
    m_editor->state().drafts().flushDraftNow(reason);
}

void RichBody::forceEmitDraft() {
    // The same order as in flushDraftNow, for the same reason: a draft taken first would lack the
    // text of the open cell.
    m_editor->state().openCellEdits().commitAll();
    m_editor->state().drafts().forceEmitDraft();
}

QString RichBody::exportMarkdown() const { return m_editor->state().markdownWriter().exportMarkdown(); }

void RichBody::replaceMarkdown(const QString &markdown) {
    // Committed while the old document is still in place, so that no open cell edit is left over
    // that belongs to the replaced one.
    m_editor->state().openCellEdits().commitAll();
    m_editor->state().sourceHandoff().replaceMarkdownFromSource(markdown);
}

void RichBody::replaceMarkdownWithoutView(const QString &markdown) {
    RichDocEditorState &state = m_editor->state();
    state.openCellEdits().commitAll();
    // An unmounted state asks its view for no rebuild; the draft of the new document is still
    // handed to the save chain.
    const bool mounted = state.mounted();
    state.setMounted(false);
    try {
        state.sourceHandoff().replaceMarkdownFromSource(markdown);
    } catch (...) {
        // Put back before the error travels on. An editor left unmounted would ask its view for no
        // rebuild at later changes either.
        state.setMounted(mounted);
        throw;
    }
    // The remembered state is restored instead of a plain true, so an editor that was already
    // unmounted before the call stays so.
    state.setMounted(mounted);
}

void RichBody::markMetaDirty() { m_editor->state().drafts().setMdDirty(true); }

qint64 RichBody::editGeneration() const { return m_editor->state().drafts().editCounter(); }

bool RichBody::loading() const { return m_editor->loading(); }

QString RichBody::shownText() const {
    QStringList lines;
    auto *doc = m_editor->state().tryGetDocumentOrNull();
    if (!doc)
        return QString();
    // One line for each text node. Blocks without text, such as pictures, give no line, and the
    // virtual header and footer are left out because they are not part of the body. Blank lines
    // are dropped only at the end: the texts "a", "", "b", "" give "a", an empty line and "b".
    for (const auto &n : doc->nodes())
        if (auto t = folivane::nodeAs<folivane::TextNode>(n); t && n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
            lines << t->text().text();
    while (!lines.isEmpty() && KeyHandler::isEffectivelyEmptyText(lines.last()))
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

void RichBody::focusAtEnd() {
    auto *doc = m_editor->state().tryGetDocumentOrNull();
    auto *composer = m_editor->state().composer();
    if (!doc || !composer)
        return;
    std::shared_ptr<const folivane::TextNode> last;
    // Each match replaces the one before, so the walk ends with the last text node of the body,
    // even when a picture or another block without text comes after it.
    for (const auto &n : doc->nodes())
        if (auto t = folivane::nodeAs<folivane::TextNode>(n); t && n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
            last = t;
    // The input gets the focus even when the body has no text node; the selection is then left as
    // it is.
    if (QWidget *input = inputWidget()) {
        input->activateWindow();
        input->setFocus(Qt::OtherFocusReason);
    }
    // The size of the text is the position behind its last character: a last paragraph "ab" puts
    // the caret at 2.
    if (last)
        composer->setSelectionWithReason(folivane::DocumentSelection::collapsed(
            folivane::DocumentPosition(last->id(), folivane::TextNodePosition(int(last->text().text().size())))));
}

QWidget *RichBody::inputWidget() const { return m_editor->inputWidget(); }

std::optional<double> RichBody::scrollOffset() const {
    // None means that the offset is not known yet, which a caller must keep apart from 0, the
    // offset at the top of the note.
    if (loading() || !m_editor->editorView())
        return std::nullopt;
    return m_editor->editorView()->documentScrollPosition().pixels();
}

std::optional<double> RichBody::scrollMaxExtent() const {
    if (loading() || !m_editor->editorView())
        return std::nullopt;
    const folivane::ScrollPosition &position = m_editor->editorView()->documentScrollPosition();
    if (position.viewportDimension() <= 0)
        return std::nullopt; // not laid out yet
    return position.maxScrollExtent();
}

void RichBody::jumpScroll(double offset) {
    // While the note is loading the offset is dropped and not kept for later, so a caller that
    // restores a position has to wait until loading is over.
    if (!loading() && m_editor->editorView())
        m_editor->editorView()->documentScrollPosition().jumpTo(offset);
}

void RichBody::scrollByWheel(double delta) {
    if (loading() || !m_editor->editorView())
        return;
    folivane::ScrollPosition &position = m_editor->editorView()->documentScrollPosition();
    const double scale = m_editor->editorView()->contentScale();
    // The wheel's distance is in screen units and the position in unscaled document units, hence
    // the division: at a scale of 2 a delta of 100 moves the document by 50. The clamp stops it at
    // the ends: from 980 with a furthest offset of 1000 that step ends at 1000 and not at 1030.
    position.jumpTo(std::clamp(position.pixels() + delta / scale, position.minScrollExtent(), position.maxScrollExtent()));
}

void RichBody::setPageScale(double scale) {
    m_params.pageScale = scale;
    m_editor->setPageScale(scale);
}

void RichBody::setPageFrame(std::optional<EditorPageFrame> frame) {
    m_params.pageFrame = frame;
    m_editor->setPageFrame(std::move(frame));
}

void RichBody::setPaperColorHex(const QString &hex) {
    m_params.paperColorHex = hex;
    m_editor->setPaperColorHex(hex);
}

EditorPaper RichBody::shownPaper() const {
    // Computed from m_params at each call and not kept. A setter must therefore store its new
    // value in m_params before it calls this, or it gets the old paper back.
    const BodyTextSettings &t = m_params.text;
    return documentPaper(t.paperStyle, m_params.paperColorHex, t.lineColorHex, t.lineStyle, t.lined, m_params.fontSize,
                         t.lineHeight, m_params.topPadding, m_headerHeight);
}

void RichBody::setFontSize(double size) {
    m_params.fontSize = size;
    m_editor->setFontSize(size);
    // Ruled rows follow the text's size.
    if (m_editor->params().paper != std::optional<EditorPaper>(shownPaper())) {
        RichDocEditorParams p = m_editor->params();
        p.paper = shownPaper();
        m_editor->setParams(std::move(p));
    }
}

void RichBody::setBottomPadding(double padding) {
    if (padding == m_params.bottomPadding)
        return;
    m_params.bottomPadding = padding;
    // The change is made on a copy of the editor's current parameters. Building them anew from
    // m_params would lose the handlers that the constructor set up only there, such as the
    // clipboard host.
    RichDocEditorParams p = m_editor->params();
    p.bottomPadding = padding;
    m_editor->setParams(std::move(p));
}

void RichBody::setTextSettings(const BodyTextSettings &text) {
    if (text == m_params.text)
        return;
    m_params.text = text;
    // The fields below are the ones the constructor takes from the text settings. A new setting
    // has to be added in both places, or a change of it would not show until the body is built
    // again. The paper is computed here too, as its style, lines and line height come from the
    // same settings.
    RichDocEditorParams p = m_editor->params();
    p.lineHeight = text.lineHeight;
    p.fontColor = text.fontColorHex;
    p.fontFamily = text.fontFamily;
    p.bodyFontLevel = text.bodyFontLevel;
    p.ligature = text.ligature;
    p.nightPaper = text.nightPaper;
    p.smartPunctuation = text.smartPunctuation;
    p.firstLineIndent = text.firstLineIndent;
    p.orderedListStyle = text.orderedListStyle;
    p.listBreakBehavior = text.listBreakBehavior;
    p.paper = shownPaper();
    m_editor->setParams(std::move(p));
}

void RichBody::setHeader(folivane::DocumentNodePtr node, std::shared_ptr<NoteHeaderComponentBuilder> builder) {
    m_params.headerNode = node;
    m_params.headerBuilder = builder;
    if (!m_editor)
        return;
    RichDocEditorParams p = m_editor->params();
    // Node and builder go over in a single setParams, so the editor does not get a new node
    // together with the builder of the old one.
    p.headerNode = std::move(node);
    p.headerBuilder = std::move(builder);
    m_editor->setParams(std::move(p));
}

std::optional<ReloadAnchor> RichBody::captureReloadAnchor() const {
    if (loading())
        return std::nullopt;
    std::optional<ReloadAnchor> anchor = m_editor->state().reload().captureReloadAnchor();
    if (anchor) {
        const QWidget *input = inputWidget();
        // The focus is a matter of the input widget, so it is added to the captured anchor here.
        // restoreReloadAnchor reads it to decide whether it may take the focus back.
        anchor->hadFocus = input && input->hasFocus();
    }
    return anchor;
}

std::optional<ReloadBase> RichBody::captureReloadBase(const Json *payload) const {
    // The base has to be captured before the reload, as applyReloadedDocument takes it together
    // with the new payload. None while the editor is loading, when there is no document to take it
    // from.
    if (loading())
        return std::nullopt;
    return m_editor->state().reload().captureReloadBase(payload);
}

std::optional<ReloadInPlaceResult> RichBody::applyReloadedDocument(const Json &payload, const ReloadBase &base) {
    // An empty answer here means that the payload was not applied, and it is not kept for later
    // either.
    if (loading())
        return std::nullopt;
    return m_editor->state().reload().applyReloadInPlace(payload, base);
}

bool RichBody::restoreReloadAnchor(const ReloadAnchor &anchor) {
    RichDocEditorState &state = m_editor->state();
    auto *doc = state.tryGetDocumentOrNull();
    auto *composer = state.composer();
    // False means that it is too early: the note is loading, or there is no document or composer
    // yet. True means that nothing is left to do, which does not have to mean that a selection was
    // set.
    if (loading() || !doc || !composer)
        return false;
    // A body that did not have the focus before the reload must not pull it away from where the
    // user is working now.
    if (!anchor.hadFocus)
        return true;
    // Resolved against the document as it stands after the reload, because the blocks of the old
    // selection may have changed or gone. When no place is found, focus and selection are left
    // alone.
    const std::optional<folivane::DocumentSelection> selection = resolveReloadSelection(*doc, anchor.bodyIndex, anchor.selection);
    if (!selection)
        return true;
    // Activated only when the focus is elsewhere, so an editor that kept it through the reload
    // sees no needless change of focus.
    if (QWidget *input = inputWidget(); input && !input->hasFocus()) {
        input->activateWindow();
        input->setFocus(Qt::OtherFocusReason);
    }
    composer->setSelectionWithReason(*selection);
    // Remembered as the last selection, as a selection the user made.
    state.bodyNodes().restoreSelectionIfNeeded();
    return true;
}

QStringList RichBody::linkTargetsMatching(EncryptedRepo *store, const QString &query) {
    // The same lookup that answers the editor's own link completion, so both offer the same names
    // in the same order. A null store gives an empty list.
    return noteTitlesMatching(store, query);
}

} // namespace zd
