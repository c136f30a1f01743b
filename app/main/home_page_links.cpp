// Links the open note hands to the page: a wiki-link target opens the note its title or
// alias names (or the displayed note whose id it is), and offers to create a note of that
// title when none has it.
#include "main/home_page.h"
#include "main/home_page_state.h"

#include "core/links/link_opening.h"
#include "core/tags/tag_service_v2.h"
#include "main/library_chrome.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_resolver.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "views/links/link_opener.h"

#include <QDebug>

namespace zd {

namespace {

// An error of the program's own type gives its message(); other exceptions give what(), read as
// UTF-8. The cast is made on a pointer, so a mismatch yields null instead of throwing.
QString linkActionErrorText(const std::exception &e) {
    if (const auto *z = dynamic_cast<const ZdError *>(&e))
        return z->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// Falls through to the id search both when the resolver does not know the title and when it has no
// entry for the id it returned. A null result makes onWikiLinkTap offer to create the note.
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

// Takes the title by value because the toast at the end still reads it, when the caller's string
// may be gone. Exceptions travel through onWikiLinkTap to the handler in openLinkFromPane, which
// shows them.
QCoro::Task<void> HomePageState::createAndSwitchTo(QString title) {
    // The copied pointer keeps the flag itself alive after the page state is destroyed, so it can
    // be read after a co_await before a member is touched.
    const auto alive = m_alive;
    // Raises "FileService not initialized" while no vault is open.
    EncryptedRepo &repo = FileService::instance().repo();
    if (!repo.isUnlocked()) {
        showToast(library_chrome::pick({u"Please unlock the vault first", u"请先解锁保险库", u"Bitte entsperre zuerst den Tresor"}));
        co_return;
    }
    const QStringList tagIds = TagServiceV2::instance().tagIdsForNewNote({QStringLiteral("Wikilink")});
    NoteCreationService &creation = NoteCreationService::instance();
    const NoteCreationResult result =
        co_await creation.createInMemory(QStringLiteral("note"), QByteArray(), tagIds, title, m_vaultFolder.value_or(repo.rootPath()));
    // Leaving here means the new note is neither listed nor passed to persistToStorage.
    if (!*alive)
        co_return;
    const std::shared_ptr<NoteEntry> entry = result.entry;
    // Works on a copy of the list and hands it back through setNotes, with the new note at the
    // front.
    NoteList listed = notes();
    listed.prepend(entry);
    setNotes(std::move(listed));
    const QString noteId = noteIdFromPath(entry->file());
    // Done before the next co_await, so the resolver is told of the note while its write is still
    // pending.
    NoteResolver::instance().updateNote(entry, noteId);
    updateTagsIncremental(tagIds);
    // Written before it opens: the link that named it finds it stored.
    co_await creation.persistToStorage(result, {});
    if (!*alive)
        co_return;
    co_await switchToNote(entry);
    if (!*alive)
        co_return;
    showToast(library_chrome::pick({u"Created and switched to ", u"已创建并切换到 ", u"Erstellt und gewechselt zu "}) +
              QLatin1Char('"') + title + QLatin1Char('"'));
}

void HomePage::openLinkFromPane(const QString &text) {
    if (text.startsWith(QLatin1String("att://"))) {
        qWarning().noquote() << QStringLiteral("[Links] attachment links are not opened in this build");
        return;
    }
    // Web addresses are the pane's own; one that reaches the page is not a note's title.
    if (text.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return;
    // The lambda captures nothing: a coroutine's parameters are copied into its frame, whereas
    // captures would vanish with the temporary closure at the end of this statement. Nobody awaits
    // the returned task, so an exception not caught inside it would go unnoticed.
    [](HomePage *self, QPointer<HomePage> page, QString target) -> QCoro::Task<void> {
        try {
            // self needs no check because the call starts at once, while the page exists. The
            // handler below can run after the question or the switch has outlived the page, hence
            // its QPointer.
            co_await self->onWikiLinkTap(std::move(target));
        } catch (const std::exception &e) {
            const QString message = linkActionErrorText(e);
            qWarning().noquote() << QStringLiteral("[Links] following a wiki link failed: ") + message;
            if (page)
                page->state().showToast(message);
        }
    }(this, QPointer<HomePage>(this), text);
}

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
        question.title = library_chrome::pick({u"Note Does Not Exist", u"笔记不存在", u"Notiz existiert nicht"});
        question.message = library_chrome::pick({u"Create a new note named ", u"创建名为 ", u"Neue Notiz erstellen mit dem Namen "}) +
                           QLatin1Char('"') + link.title + QLatin1Char('"') +
                           library_chrome::pick({u"?", u" 的新笔记？", u"?"});
        question.cancel = library_chrome::pick({u"Cancel", u"取消", u"Abbrechen"});
        question.accept = library_chrome::pick({u"Create", u"创建", u"Erstellen"});
        question.cancelName = QStringLiteral("createLinkedNoteCancel");
        question.acceptName = QStringLiteral("createLinkedNoteCreate");
        const bool create = co_await askLinkQuestion(this, std::move(question));
        // The page may be closed while the question is open, so it is tested before the state it
        // holds is used again.
        if (!create || !page)
            co_return;
        // Only the title part is passed on; an anchor in the link does not become part of the new
        // note's name.
        co_await state.createAndSwitchTo(link.title);
        co_return;
    }
    const std::shared_ptr<NoteEntry> current = state.currentNote();
    // Compared by file rather than by pointer, so two entry objects for one file count as the same
    // note.
    const bool isCurrent = current && current->file() == note->file();
    if (isCurrent) {
        if (!link.anchor)
            state.showToast(library_chrome::pick({u"Already in current note", u"已在当前笔记中", u"Bereits in der aktuellen Notiz"}));
        else
            qWarning().noquote() << QStringLiteral("[Links] scrolling to a block anchor is not built yet");
        co_return;
    }
    co_await state.switchToNote(note);
}

} // namespace zd
