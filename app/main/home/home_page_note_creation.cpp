// The home page's note creation: a new note is made in memory, listed first and opened at
// once, and written to the vault only then, so typing starts without waiting for the write.
#include "main/home/home_page_note_creation.h"
#include "l10n/localization_scope.h"
#include "l10n/app_localizations.h"

#include "main/home/home_page_state.h"

#include "core/tags/tag_service.h"
#include "main/library/library_chrome.h"
#include "main/library/new_note_title.h"
#include "main/vault/example_vault_open.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_resolver.h"
#include "services/notes/signal_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QTimer>

namespace zd {

HomePageNoteCreation::HomePageNoteCreation(HomePageState &state) : m_state(state) {}

QString vaultPasswordRequiredText(const QString &action, const QLocale &locale) {
    return library_chrome::textsFor(locale)->home_vault_password_required(action);
}

QCoro::Task<bool> HomePageNoteCreation::ensureUnlockedOrSnack(QString action) {
    const auto alive = m_state.m_alive;
    try {
        EncryptedRepo &repo = requireSession(m_state.session()).store();
        co_await repo.ensureUnlocked(S::current().home_enter_vault_password_to(action));
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[HomePageState] unlock for \"%1\" refused: %2").arg(action, errorMessage(e));
    }
    if (*alive)
        m_state.showToast(vaultPasswordRequiredText(action, QLocale()));
    co_return false;
}

QString HomePageNoteCreation::defaultNewNoteTitle() const {
    return dateTimeText(QDateTime::fromMSecsSinceEpoch(m_state.m_clock->nowMs()));
}

void HomePageState::updateTagsIncremental(const QStringList &tags) {
    for (const QString &tag : tags) {
        if (!m_allTags.contains(tag))
            m_allTags << tag;
        m_tagFrequencies[tag] = m_tagFrequencies.value(tag, 0) + 1;
    }
}

QCoro::Task<void> HomePageNoteCreation::newNoteFlow(std::optional<QStringList> inheritTags,
                                                    std::optional<QString> initialContent) {
    co_await newNoteFlowOptimistic(std::move(inheritTags), std::move(initialContent));
}

QCoro::Task<void> HomePageNoteCreation::newNoteFlowOptimistic(std::optional<QStringList> inheritTags,
                                                              std::optional<QString> initialContent) {
    const auto alive = m_state.m_alive;
    if (!co_await ensureUnlockedOrSnack(library_chrome::textsFor()->home_creating_note()))
        co_return;
    if (!*alive)
        co_return;
    // Raises "No vault is open" while no vault is open.
    EncryptedRepo &repo = requireSession(m_state.session()).store();
    if (!repo.isUnlocked()) {
        SignalService::instance().emitSignal(SignalType::Error,
                                             library_chrome::textsFor()->home_vault_not_unlocked());
        co_return;
    }
    const bool hasContent = initialContent && !initialContent->isEmpty();
    QString title;
    if (hasContent)
        title = titleFromContent(*initialContent).value_or(QString());
    if (title.isEmpty())
        title = defaultNewNoteTitle();
    const QStringList tagIds = requireSession(m_state.session()).tags().tagIdsForNewNote(inheritTags.value_or(QStringList()));

    NoteCreationService &creation = NoteCreationService::instance();
    // An empty master key: the store wraps the note key under its own.
    auto creating = creation.createInMemory(
        QStringLiteral("journal"), QByteArray(), tagIds, title, m_state.m_vaultFolder.value_or(repo.rootPath()));
    const NoteCreationResult result = co_await creating;
    if (!*alive)
        co_return;
    const std::shared_ptr<NoteEntry> entry = result.entry;
    if (hasContent)
        entry->setBody(*initialContent);

    m_state.rebuild([this] { m_state.m_currentNoteProtected = false; });
    NoteList listed = m_state.notes();
    listed.prepend(entry);
    m_state.setNotes(std::move(listed));
    emit m_state.newNoteListed();
    const QString noteId = m_state.noteIdFromPath(entry->file());
    NoteResolver::instance().updateNote(entry, noteId);
    m_state.updateTagsIncremental(tagIds);

    // Readers of the note wait for its write from here on.
    creation.beginOpenBeforePersist(noteId);
    std::exception_ptr error;
    try {
        co_await m_state.switchToNote(entry);
        NotePersistOptions options;
        if (hasContent)
            options.initialContent = initialContent;
        co_await creation.persistToStorage(result, std::move(options));
    } catch (...) {
        error = std::current_exception();
    }
    // A note whose write failed stays open for typing: what is typed is kept and its next
    // save writes the note first. Its editor is there before the readers waiting for the
    // write go on and find nothing stored.
    const bool open = *alive && m_state.m_currentNote == entry;
    if (error && open)
        m_state.m_host->openBlankEditor();
    creation.endOpenBeforePersist(noteId);
    if (open)
        QTimer::singleShot(0, &m_state, [this] {
            if (*m_state.m_alive)
                m_state.m_host->focusActiveEditor();
        });
    if (error)
        std::rethrow_exception(error);
    // The example vault's first own note: the question about its password comes now, without
    // holding up the note.
    if (*alive)
        runDetachedTask(offerExampleVaultPassword(m_state), QStringLiteral("[DemoVault] offering an own password"));
}

void HomePageNoteCreation::runNewNoteFlow(std::optional<QStringList> inheritTags,
                                          std::optional<QString> initialContent) {
    [](HomePageState *self, std::shared_ptr<bool> alive, std::optional<QStringList> tags,
       std::optional<QString> content) -> QCoro::Task<void> {
        try {
            co_await self->noteCreation().newNoteFlow(std::move(tags), std::move(content));
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            qWarning().noquote() << QStringLiteral("[HomePageState] new note failed: ") + message;
            if (*alive)
                self->showToast(message);
        }
    }(&m_state, m_state.m_alive, std::move(inheritTags), std::move(initialContent));
}

} // namespace zd
