// Links the open note hands to the page: a wiki-link target opens the note its title or
// alias names (or the displayed note whose id it is), and offers to create a note of that
// title when none has it.
#include "main/home/home_page.h"
#include "l10n/app_localizations.h"
#include "main/home/home_page_state.h"

#include "core/editor/wys_controller.h"
#include "core/links/link_opening.h"
#include "core/tags/tag_service.h"
#include "main/library/library_chrome.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_resolver.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "views/links/link_opener.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"

#include <QCoro/QCoroProcess>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrlQuery>

namespace zd {

namespace {

// The note id in a note's file name: without ".md.enc", ".enc" or ".md" (the first that ends it).
QString noteIdOfFile(const QString &file) {
    // The longest suffix is tried first and only one is removed: "a.md.enc" gives "a", where
    // trying ".enc" first would give "a.md".
    QString id = QFileInfo(file).fileName();
    for (const QLatin1String suffix : {QLatin1String(".md.enc"), QLatin1String(".enc"), QLatin1String(".md")})
        if (id.endsWith(suffix)) {
            id.chop(suffix.size());
            break;
        }
    return id;
}

// The kind of an error for the log: never its message, which may name the file.
QString attachmentErrorKind(const std::exception &e) {
    // The first cast that fits decides, so a class derived from another one in this list has to be
    // tested before it.
    if (dynamic_cast<const IoError *>(&e))
        return QStringLiteral("IoError");
    if (dynamic_cast<const StateError *>(&e))
        return QStringLiteral("StateError");
    if (dynamic_cast<const FormatError *>(&e))
        return QStringLiteral("FormatError");
    if (dynamic_cast<const ZdError *>(&e))
        return QStringLiteral("ZdError");
    return QStringLiteral("std::exception");
}

} // namespace

// The resolver is asked first, so a title or alias wins over a note whose id is the same text. An
// id without an entry falls through to the search, and null tells the caller to offer a new note.
std::shared_ptr<NoteEntry> HomePageState::noteForWikiLink(const QString &title) {
    NoteResolver &resolver = NoteResolver::instance();
    if (const std::optional<QString> id = resolver.resolveToId(title))
        if (std::shared_ptr<NoteEntry> entry = resolver.entryById(*id))
            return entry;
    // A note id typed as the target finds the note among those the library shows.
    for (const std::shared_ptr<NoteEntry> &entry : filtered())
        if (noteIdFromPath(entry->file()) == title)
            return entry;
    return nullptr;
}

// Creates the note in memory, lists it, stores it and then opens it. The alive flag is copied at
// the start and read after each wait, as the page state may be destroyed meanwhile.
QCoro::Task<void> HomePageState::createAndSwitchTo(QString title) {
    const auto alive = m_alive;
    // Raises "No vault is open" while no vault is open.
    EncryptedRepo &repo = requireSession(session()).store();
    if (!repo.isUnlocked()) {
        showToast(library_chrome::textsFor()->home_please_unlock_the_vault_first());
        co_return;
    }
    // The tag says where the note came from, in the interface's language.
    const QStringList tagIds =
        requireSession(session()).tags().tagIdsForNewNote({library_chrome::textsFor()->home_wikilink()});
    NoteCreationService &creation = NoteCreationService::instance();
    // The body starts empty, and the store's root stands in when the page has no vault folder.
    auto creating =
        creation.createInMemory(QStringLiteral("note"), QByteArray(), tagIds, title, m_vaultFolder.value_or(repo.rootPath()));
    const NoteCreationResult result = co_await creating;
    if (!*alive)
        co_return;
    const std::shared_ptr<NoteEntry> entry = result.entry;
    NoteList listed = notes();
    listed.prepend(entry);
    setNotes(std::move(listed));
    const QString noteId = noteIdFromPath(entry->file());
    // The resolver learns of the note before the write below is awaited, so a link followed during
    // the write can already look it up.
    NoteResolver::instance().updateNote(entry, noteId);
    updateTagsIncremental(tagIds);
    // Written before it opens: the link that named it finds it stored.
    auto persisting = creation.persistToStorage(result, {});
    co_await persisting;
    if (!*alive)
        co_return;
    co_await switchToNote(entry);
    if (!*alive)
        co_return;
    showToast(library_chrome::textsFor()->home_created_and_switched_to() +
              QLatin1Char('"') + title + QLatin1Char('"'));
}

void HomePage::openLinkFromPane(const QString &text) {
    if (text.startsWith(QLatin1String("att://"))) {
        // The page and the link are parameters, not captures: parameters are kept in the
        // coroutine's frame, while captures would vanish with the temporary lambda at the first
        // wait.
        [](HomePage *self, QPointer<HomePage> page, QString link) -> QCoro::Task<void> {
            try {
                co_await self->openAttachmentLink(std::move(link));
            } catch (const std::exception &e) {
                // openAttachmentLink reports its own failures; this is what escaped it.
                qWarning().noquote() << QStringLiteral("[Attachment] open failed: ") + errorMessage(e);
                if (page)
                    page->state().showToast(errorMessage(e));
            }
        }(this, QPointer<HomePage>(this), text);
        return;
    }
    // Web addresses are the pane's own; one that reaches the page is not a note's title.
    if (text.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return;
    [](HomePage *self, QPointer<HomePage> page, QString target) -> QCoro::Task<void> {
        try {
            co_await self->onWikiLinkTap(std::move(target));
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            qWarning().noquote() << QStringLiteral("[Links] following a wiki link failed: ") + message;
            if (page)
                page->state().showToast(message);
        }
    }(this, QPointer<HomePage>(this), text);
}

// Turns the link into a resource id and a file name, fetches the bytes, writes them to a tracked
// temporary file and hands that to another program. Without a noteId the attachment belongs to the
// open note; with neither there is nothing to do. A std::exception from these steps ends in the
// handler below.
QCoro::Task<void> HomePage::openAttachmentLink(QString link, std::optional<QString> noteId) {
    QPointer<HomePage> page(this);
    HomePageState &state = *m_state;
    const std::shared_ptr<NoteEntry> current = state.currentNote();
    if (!noteId && !current)
        co_return;
    // Declared outside the try block so that the handler can name the file; it is still empty when
    // the link itself could not be read.
    QString name;
    try {
        const QString resourceId = attachmentResourceIdFromLink(link);
        if (resourceId.isEmpty())
            co_return;
        // For a link ending in "?qx_name=a%20b.pdf#p2" the part after the question mark is cut at
        // the "#", and the decoded "a b.pdf" goes into the temporary name. A link without a
        // question mark gives an empty query.
        const int query = int(link.indexOf(QLatin1Char('?')));
        const QUrlQuery params(query < 0 ? QString() : link.mid(query + 1).section(QLatin1Char('#'), 0, 0));
        name = attachmentTempFileName(params.queryItemValue(QStringLiteral("qx_name"), QUrl::FullyDecoded), resourceId);
        if (!noteId) {
            // Taken before the question and compared after it, so an answer given for one note
            // opens nothing once the page has moved on. The entry alone would compare equal after
            // a switch away and back.
            const int generation = state.switchGeneration();
            const QColor paper = m_pane ? m_pane->paperColor() : QColor(Qt::white);
            const bool confirmed = co_await confirmExecutableOpenIfNeeded(this, name, paper);
            if (!confirmed || !page || state.currentNote() != current || state.switchGeneration() != generation)
                co_return;
        }
        QString id = noteId.value_or(QString());
        if (!noteId) {
            id = noteIdOfFile(current->file());
        }
        // An attachment that cannot be found ends the opening without a message, unlike a raised
        // error.
        const std::optional<QByteArray> bytes = co_await FileService::instance().resolveResource(id, resourceId);
        if (!bytes || !page)
            co_return;
        SecureTempManager &temp = SecureTempManager::instance();
        const QString path = co_await temp.createTrackedFile(name);
        QFile file(path);
        // A short write counts as a failure, and the flush brings out errors that buffering would
        // hide until the file is closed.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.flush())
            throw IoError(QStringLiteral("cannot write the plain copy: ") + file.errorString());
        file.close();
        co_await temp.setStrictPermissions(path);
        if (!page)
            co_return;
        // A command that has been set takes the place of xdg-open and reports failure by raising.
        if (m_openFileCommand) {
            co_await m_openFileCommand(path);
        } else {
            QProcess process;
            const QStringList arguments{path};
            // The path travels as one argument without a shell, so spaces in the name need no
            // quoting.
            co_await qCoro(process).start(QStringLiteral("xdg-open"), arguments);
            // There is no time limit, but only this coroutine waits; the event loop keeps running.
            // The process object lives in the coroutine's frame until then.
            co_await qCoro(process).waitForFinished(-1);
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                throw IoError(QStringLiteral("xdg-open ended with %1").arg(process.exitCode()));
        }
    } catch (const std::exception &e) {
        // The log gets only the kind of error, while the user sees the attachment's name.
        qWarning().noquote() << QStringLiteral("[Attachment] open failed: ") + attachmentErrorKind(e);
        if (page)
            state.showToast(library_chrome::textsFor()->home_couldnt_open() + QLatin1Char('"') +
                            name + QLatin1Char('"'));
    }
}

// Splits the target into a title and an optional anchor, then takes one of three ways: offer to
// create a missing note, scroll within the current one, or switch to another and scroll once it
// has loaded. A target without a title does nothing.
QCoro::Task<void> HomePage::onWikiLinkTap(QString target) {
    const WikiLinkTarget link = splitWikiLinkTarget(target);
    if (link.title.isEmpty())
        co_return;
    QPointer<HomePage> page(this);
    HomePageState &state = *m_state;
    const std::shared_ptr<NoteEntry> note = state.noteForWikiLink(link.title);
    if (!note) {
        LinkQuestion question;
        question.objectName = QStringLiteral("createLinkedNoteQuestion");
        question.title = library_chrome::textsFor()->home_note_does_not_exist();
        question.message = library_chrome::textsFor()->home_create_a_new_note_named() +
                           QLatin1Char('"') + link.title + QLatin1Char('"') +
                           library_chrome::textsFor()->home_text();
        question.cancel = library_chrome::textsFor()->home_cancel();
        question.accept = library_chrome::textsFor()->home_create();
        question.cancelName = QStringLiteral("createLinkedNoteCancel");
        question.acceptName = QStringLiteral("createLinkedNoteCreate");
        const bool create = co_await askLinkQuestion(this, std::move(question));
        if (!create || !page)
            co_return;
        // The link's anchor is not passed on, as the new note starts with an empty body and has no
        // such block.
        co_await state.createAndSwitchTo(link.title);
        co_return;
    }
    const std::shared_ptr<NoteEntry> current = state.currentNote();
    // Compared by file, since the entry that was found may be another object for the same note.
    const bool isCurrent = current && current->file() == note->file();
    if (isCurrent) {
        if (!link.anchor)
            state.showToast(library_chrome::textsFor()->home_already_in_current_note());
        else
            scrollToBlockId(*link.anchor);
        co_return;
    }
    // Assigned even when the link has no anchor, which clears one left by an earlier link before
    // it could be applied to this note.
    m_pendingScrollBlockId = link.anchor;
    co_await state.switchToNote(note);
    // The page is tested before the member is read, because the switch may have outlived it. With
    // 50 retries 100 ms apart, the note gets about 5 s to load.
    if (page && m_pendingScrollBlockId)
        consumePendingScroll(50);
}

// False means that the pane is missing or not loaded yet and a later try may succeed. True means
// only that the scroll was requested, not that a block with this id exists.
bool HomePage::scrollToBlockId(const QString &anchor) {
    if (!m_pane || !m_pane->loaded())
        return false;
    m_pane->header()->controller().geometry().scrollToBlockById(anchor);
    return true;
}

// Tries to scroll and, while the pane is not ready, calls itself again with one attempt fewer. A
// call with 0 left still tries once before it drops the anchor, so 50 allows 51 tries. An anchor
// already used or cleared elsewhere ends the chain.
void HomePage::consumePendingScroll(int attemptsLeft) {
    if (!m_pendingScrollBlockId)
        return;
    if (scrollToBlockId(*m_pendingScrollBlockId)) {
        m_pendingScrollBlockId.reset();
        return;
    }
    if (attemptsLeft <= 0) {
        qWarning().noquote() << QStringLiteral("[Links] the linked note did not load; its anchor is dropped");
        m_pendingScrollBlockId.reset();
        return;
    }
    // The page is the timer's context object, so its destruction cancels the pending call and the
    // captured pointer is not used afterwards.
    QTimer::singleShot(100, this, [this, attemptsLeft] { consumePendingScroll(attemptsLeft - 1); });
}

} // namespace zd
